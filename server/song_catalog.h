#pragma once

#include "engine/core/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

/// One level the game server hands out: its answer titles, which one is right, and the song
/// file (in the catalogue's song folder) it plays.
struct CatalogLevel {
    int type = 0;
    int passID = 0;
    std::vector<std::string> names;
    int index = 0;
    std::string song; // file name inside the song folder
};

/// The game server's levels, per song category: the packaged songs and, beyond them, levels
/// generated from the same songs with other answer titles, so a long run never runs out. A
/// level number past the end of a category repeats its levels from the first. A generated level
/// puts its right title at a place drawn for it, and every title is a wrong answer about as
/// often as the others, so neither the place nor a title seen before gives the answer away.
class SongCatalog {
public:
    static constexpr int kCategories = 4;
    static constexpr int kSongsPerCategory = 10;
    static constexpr int kAnswers = 3;
    static constexpr int kDefaultLevelsPerCategory = 60;

    /// Levels made from the songs "<type>_<n>.text" of songsDir and its titles.json (titles
    /// per category); the same folder always gives the same catalogue. Fails when a song file
    /// is missing.
    static Result<SongCatalog> Generate(const std::filesystem::path& songsDir,
        int levelsPerCategory = kDefaultLevelsPerCategory);
    /// A catalogue file: {"songsDir": path (relative to the file), "categories": [four names,
    /// optional], "levels": [{"type", "passID", "names", "index", "song"}]}. Fails, naming the
    /// file and the entry, on anything that does not fit (a level the game could not show
    /// included).
    static Result<SongCatalog> Load(const std::filesystem::path& file);

    /// The level of a category for a level number (repeating past the end); null for a
    /// category without levels or a number below 1.
    [[nodiscard]] const CatalogLevel* Level(int type, int passID) const;
    [[nodiscard]] std::size_t LevelCount(int type) const;
    [[nodiscard]] std::size_t TotalLevels() const;
    [[nodiscard]] const std::filesystem::path& SongsDir() const { return songsDir; }
    /// What the catalogue calls its categories; "" where it names none.
    [[nodiscard]] const std::array<std::string, kCategories>& CategoryNames() const { return categoryNames; }
    /// Every song file some level plays.
    [[nodiscard]] std::vector<std::string> SongFiles() const;

    /// The catalogue file form of Load.
    [[nodiscard]] nlohmann::ordered_json ToJson() const;

private:
    std::filesystem::path songsDir;
    std::array<std::string, kCategories> categoryNames;
    std::array<std::vector<CatalogLevel>, kCategories> levels; // level n at [n - 1]
};
