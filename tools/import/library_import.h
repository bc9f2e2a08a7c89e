#pragma once

#include "engine/core/result.h"
#include "tools/import/clip_maker.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

/// What an import is asked to do.
struct ImportOptions {
    std::filesystem::path library;
    std::filesystem::path out;
    std::filesystem::path categories; // folder-to-category mapping; empty: <library>/categories.csv when there
    int jobs = 0; // worker threads; 0: one a core
    int kilobits = 128;
    ClipSettings clip;
    /// Asked between files (Ctrl-C): when it answers true the run stops as a failed one does.
    std::function<bool()> stopRequested;
};

struct ImportedTrack {
    std::string source; // path inside the library
    std::string title; // as the answer button shows it
    std::string artist;
    int category = 0;
    std::string song; // file name in the catalogue's song folder
    bool encoded = false; // false: the clip of an earlier run was kept
    double start = 0;
    double seconds = 0;
    double loudnessBefore = 0;
    double loudnessAfter = 0;
    bool wholeTrack = false;
};

struct SkippedTrack {
    std::string source;
    std::string reason;
};

/// Names of the four categories, from the folders that hold them; "" where none is known.
using CategoryNames = std::array<std::string, 4>;

struct ImportReport {
    std::vector<ImportedTrack> imported; // in level order, category by category
    CategoryNames categoryNames;
    std::vector<SkippedTrack> skipped;
    std::vector<std::string> warnings;
    int jobs = 1;
    double seconds = 0;
};

/// Called after each file with the count done, the total, and the file.
using ImportProgress = std::function<void(std::size_t done, std::size_t total, const std::string& file)>;

/// Files used by an import beside the catalogue.
inline constexpr const char* kCatalogFile = "catalog.json";
inline constexpr const char* kSongsFolder = "songs";
inline constexpr const char* kStateFile = "import-state.json";

/// The key two titles share when they name the same song: case, spacing, punctuation and
/// bracketed or dashed version notes ("(Live)", "- 2011 Remaster") left out.
[[nodiscard]] std::string TitleKey(std::string_view title);
/// A title as an answer shows it: the tag with its bracketed or dashed version note left out.
[[nodiscard]] std::string DisplayTitle(std::string_view title);

/// Turns a music folder into a catalogue the reference server loads: one clip a track under
/// <out>/songs, <out>/catalog.json with one level a track, and <out>/import-state.json that
/// lets the next run keep the clips of unchanged files. Bad files are skipped with their
/// reason; the previous catalogue stays until the new one is whole. Fails before any work on
/// a library that is not a folder, an output folder that cannot be written or a bad mapping,
/// on an output that takes no more files (a full disk), when stopped, and at the end when
/// fewer than three titles remain. A failed run leaves the output folder as it found it: the
/// folders and clips it made are removed again.
[[nodiscard]] Result<ImportReport> ImportLibrary(const ImportOptions& options, const ImportProgress& progress = {});

/// The catalogue file of tracks with titles of their own: one level a track, category by
/// category in an order drawn from the titles, each with two wrong titles of the same category
/// (of the others when it has fewer than three). The right title sits at a place drawn for each
/// level and every title is a wrong answer about as often as the others; the draws are seeded
/// by the titles, so the same tracks give the same document. ordered gets the tracks in level
/// order. Category names, where any is known, go in as "categories" (four texts, "" for a
/// category without one).
[[nodiscard]] nlohmann::ordered_json CatalogDocument(const std::vector<ImportedTrack>& tracks, std::vector<ImportedTrack>& ordered,
    std::vector<std::string>& warnings, const CategoryNames& names = {});

/// The summary printed at the end of an import.
[[nodiscard]] std::string DescribeReport(const ImportReport& report);
