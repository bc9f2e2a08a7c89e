#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class LogLevel { Info, Warning, Error };

/// The game's log: three levels, written to the console (one whole line per write), with listeners that
/// tests and error reporting attach to.
namespace Log {

void Write(LogLevel level, std::string_view message);

/// Whether a line of this level goes anywhere: the console shows it or a listener is attached.
/// The formatting forms below format nothing when it does not.
[[nodiscard]] bool Wanted(LogLevel level);

inline void Info(std::string_view message) { Write(LogLevel::Info, message); }
inline void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
inline void Error(std::string_view message) { Write(LogLevel::Error, message); }

template <typename... Args>
void Info(fmt::format_string<Args...> format, Args&&... args)
{
    if (Wanted(LogLevel::Info))
        Write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args)
{
    if (Wanted(LogLevel::Warning))
        Write(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Error(fmt::format_string<Args...> format, Args&&... args)
{
    if (Wanted(LogLevel::Error))
        Write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}

/// Lowest level written to the console; listeners see every level.
void SetConsoleLevel(LogLevel level);
/// Nothing at all to the console (listeners still see every line), for runs that feed a parser
/// millions of bad inputs; SetConsoleLevel turns the console on again.
void SilenceConsole();

using ListenerFunction = std::function<void(LogLevel, std::string_view)>;

/// Calls a function for every line logged, from any thread, while the handle lives.
class [[nodiscard]] ListenerHandle {
public:
    ListenerHandle() = default;
    explicit ListenerHandle(ListenerFunction function);
    ListenerHandle(ListenerHandle&& other) noexcept;
    ListenerHandle& operator=(ListenerHandle&& other) noexcept;
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;
    ~ListenerHandle();

private:
    int id = 0;
};

} // namespace Log

/// Records every line logged while it lives; tests assert on what the game said.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string message;
    };

    LogCapture();

    [[nodiscard]] std::vector<Line> Lines() const;
    /// Whether a line of this level contains the text.
    [[nodiscard]] bool Contains(LogLevel level, std::string_view text) const;
    [[nodiscard]] std::size_t Count(LogLevel level) const;
    void Clear();

private:
    struct Shared;
    std::shared_ptr<Shared> shared; // shared with the listener, which may run on any thread
    Log::ListenerHandle listener;
};
