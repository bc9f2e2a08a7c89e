#pragma once

#include "engine/core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

enum class Container { Wav, Flac, Ogg, Mp3 };

/// A made-up song written as a real audio file: a soft held chord as introduction, then
/// verses (a new tune each time) and a louder chorus (the same tune each time) in turn.
struct TrackSpec {
    std::filesystem::path file;
    Container container = Container::Flac;
    int rate = 44100;
    int channels = 2;
    double seconds = 40;
    double introSeconds = 0;
    double partSeconds = 8; // one verse or one chorus
    float level = 0.3f; // peak of the chorus; the verses play at half of it
    std::string title; // written with TagLib when not empty
    std::string artist;
    std::uint32_t seed = 1;
};

[[nodiscard]] Result<void> MakeTrack(const TrackSpec& spec);
/// Where the choruses of such a track play: [start, end) in seconds.
[[nodiscard]] std::vector<std::pair<double, double>> ChorusSpans(const TrackSpec& spec);
/// Seconds of [start, start + seconds) that fall on a chorus.
[[nodiscard]] double ChorusOverlap(const TrackSpec& spec, double start, double seconds);
