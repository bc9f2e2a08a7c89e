#pragma once

#include "engine/core/log.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

/// The entry every fuzz target defines: one input, any bytes. Built with libFuzzer it is
/// called by the fuzzer; otherwise replay_main.cpp calls it once for each corpus file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

/// Once per process: the parsers log every fault they meet, which would drown the fuzzer.
inline void QuietOnce()
{
    static const bool quiet = (Log::SilenceConsole(), true);
    (void)quiet;
}

/// The input as text (any bytes, not necessarily UTF-8).
inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

/// Splits "first line\nrest" at the first newline; no newline: all of it is the first part.
inline std::pair<std::string_view, std::string_view> SplitFirstLine(std::string_view text)
{
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, end), text.substr(end + 1)};
}
