/*
 * Sends each log line to the console, to the attached listeners, or to both, with one process-wide
 * registry holding the console threshold and the listeners. Write checks the threshold and the
 * listener count without locking, prints on the calling thread, then copies the listener list
 * under the mutex and calls it unlocked. A ListenerHandle adds its function on construction and
 * removes it by id on destruction. LogCapture builds on such a handle to collect lines in a buffer
 * with its own lock.
 */
#include "engine/core/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The mutex guards listeners and nextId. listenerCount mirrors the size of listeners and is stored
// again after each change, so that logging with nobody attached takes no lock.
struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, std::shared_ptr<Log::ListenerFunction>>> listeners;
    int nextId = 1;
    // Read without the lock by Wanted, on every line logged.
    std::atomic<int> consoleLevel { static_cast<int>(LogLevel::Info) };
    std::atomic<std::size_t> listenerCount { 0 };
};

// The registry is built on first use, so code that logs during static initialization finds it
// ready.
Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

/// Writes "12:00:00.000 info message" to the console as one write, formatted by the thread
/// that logs: threads logging at once neither wait for each other nor mix their lines. The
/// level's name is coloured when the console is a terminal.
void WriteConsoleLine(LogLevel level, std::string_view message)
{
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const auto second = time_point_cast<seconds>(now);
    // The local time of a second is worked out once per thread and second.
    thread_local std::time_t shownSecond = -1;
    thread_local std::tm parts {};
    // The starting value -1 differs from the current second, so a thread's first line fills parts;
    // later lines in the same second skip the time zone conversion.
    if (const std::time_t current = system_clock::to_time_t(second); current != shownSecond) {
        localtime_r(&current, &parts);
        shownSecond = current;
    }
    static const bool colour = ::isatty(STDERR_FILENO) == 1;
    static constexpr std::string_view kNames[] = {"info", "warning", "error"};
    static constexpr std::string_view kColours[] = {"\033[32m", "\033[33m\033[1m", "\033[31m\033[1m"};
    // Both tables are indexed by the enum's value, so their order must follow LogLevel: Info 0,
    // Warning 1, Error 2.
    const auto index = static_cast<std::size_t>(level);
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), "{:02}:{:02}:{:02}.{:03} {}{}{} ", parts.tm_hour, parts.tm_min, parts.tm_sec,
        duration_cast<milliseconds>(now - second).count(), colour ? kColours[index] : "", kNames[index],
        colour ? "\033[m" : "");
    line.append(message);
    line.push_back('\n');
    // A write may accept only part of the line, so the loop resumes after the bytes taken: 30 of
    // 50 leaves 20 for the next call. An interrupted call is retried; another failure drops the
    // rest.
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t got = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        written += static_cast<std::size_t>(got);
    }
}

} // namespace

namespace Log {

bool Wanted(LogLevel level)
{
    const Registry& registry = GetRegistry();
    return static_cast<int>(level) >= registry.consoleLevel.load(std::memory_order_relaxed)
        || registry.listenerCount.load(std::memory_order_relaxed) > 0;
}

void Write(LogLevel level, std::string_view message)
{
    Registry& registry = GetRegistry();
    // Repeated here because the forms that take a plain message call Write without asking Wanted
    // first.
    if (!Wanted(level))
        return;
    if (static_cast<int>(level) >= registry.consoleLevel.load(std::memory_order_relaxed))
        WriteConsoleLine(level, message);
    if (registry.listenerCount.load(std::memory_order_relaxed) == 0)
        return;

    // Listeners are called over a copy so one may detach (or log) while we call it.
    std::vector<std::shared_ptr<ListenerFunction>> listeners;
    {
        // The lock covers only the copying. Holding it during the calls would deadlock a listener
        // that logs or detaches, as this mutex is not recursive. The shared pointers keep a
        // function alive if its handle goes meanwhile, so it may still receive this line.
        std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.listeners)
            listeners.push_back(entry.second);
    }
    for (const auto& listener : listeners)
        (*listener)(level, message);
}

void SetConsoleLevel(LogLevel level)
{
    Registry& registry = GetRegistry();
    registry.consoleLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

void SilenceConsole()
{
    Registry& registry = GetRegistry();
    // Error is 2, so the threshold becomes 3, which none of the levels reaches.
    registry.consoleLevel.store(static_cast<int>(LogLevel::Error) + 1, std::memory_order_relaxed);
}

ListenerHandle::ListenerHandle(ListenerFunction function)
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    // Ids start at 1, which leaves 0 to mark a handle that holds nothing.
    id = registry.nextId++;
    registry.listeners.emplace_back(id, std::make_shared<ListenerFunction>(std::move(function)));
    registry.listenerCount.store(registry.listeners.size(), std::memory_order_relaxed);
}

ListenerHandle::ListenerHandle(ListenerHandle&& other) noexcept
    : id(std::exchange(other.id, 0))
{
}

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept
{
    if (this != &other) {
        // Moving the current id into a temporary detaches the old listener when this block ends.
        ListenerHandle old(std::move(*this));
        id = std::exchange(other.id, 0);
    }
    return *this;
}

ListenerHandle::~ListenerHandle()
{
    if (id == 0)
        return;
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.listeners, [this](const auto& entry) { return entry.first == id; });
    registry.listenerCount.store(registry.listeners.size(), std::memory_order_relaxed);
}

} // namespace Log

struct LogCapture::Shared {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

// The listener captures its own reference to the buffer, so a call still running on another thread
// while the capture is destroyed writes to live memory.
LogCapture::LogCapture()
    : shared(std::make_shared<Shared>())
    , listener([shared = shared](LogLevel level, std::string_view message) {
        std::lock_guard lock(shared->mutex);
        shared->lines.push_back({level, std::string(message)});
    })
{
}

std::vector<LogCapture::Line> LogCapture::Lines() const
{
    std::lock_guard lock(shared->mutex);
    return shared->lines;
}

// Matches a case-sensitive substring within a single line; an empty text matches any line of the
// level.
bool LogCapture::Contains(LogLevel level, std::string_view text) const
{
    std::lock_guard lock(shared->mutex);
    return std::any_of(shared->lines.begin(), shared->lines.end(), [&](const Line& line) {
        return line.level == level && line.message.find(text) != std::string::npos;
    });
}

std::size_t LogCapture::Count(LogLevel level) const
{
    std::lock_guard lock(shared->mutex);
    return static_cast<std::size_t>(std::count_if(shared->lines.begin(), shared->lines.end(),
        [&](const Line& line) { return line.level == level; }));
}

// Empties the buffer but leaves the listener attached, so later lines are still recorded.
void LogCapture::Clear()
{
    std::lock_guard lock(shared->mutex);
    shared->lines.clear();
}
