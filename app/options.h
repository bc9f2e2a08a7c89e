#pragma once

#include "engine/core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// The command line of the game.
struct Options {
    std::filesystem::path dataDir;
    std::filesystem::path assetsDir;
    std::vector<std::string> settings; // key=value, applied over Settings.json in order
    std::optional<std::uint64_t> seed;
    std::string logLevel = "info";
    bool headless = false;
    bool fast = false;
    std::optional<int> autoplay; // levels for the bot to play
    std::filesystem::path screenshots;
    int windowWidth = 540;
    int windowHeight = 960;
    bool fullscreen = false;
    bool help = false;
    bool version = false;

    /// Parses argv; an unknown flag or a bad value is an error whose message says which. With
    /// --help (-h) or --version the other flags are not checked against each other.
    static Result<Options> Parse(const std::vector<std::string>& arguments);
    [[nodiscard]] static std::string Usage();
};
