#include "engine/core/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, std::shared_ptr<Log::ListenerFunction>>> listeners;
    int nextId = 1;
    std::shared_ptr<spdlog::logger> console;
    // Read without the lock by Wanted, on every line logged.
    std::atomic<int> consoleLevel { static_cast<int>(LogLevel::Info) };
    std::atomic<std::size_t> listenerCount { 0 };

    Registry()
    {
        console = spdlog::stderr_color_mt("songquiz");
        console->set_pattern("%H:%M:%S.%e %^%l%$ %v");
        console->set_level(spdlog::level::info);
    }
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

spdlog::level::level_enum ToSpdlog(LogLevel level)
{
    switch (level) {
    case LogLevel::Info:
        return spdlog::level::info;
    case LogLevel::Warning:
        return spdlog::level::warn;
    case LogLevel::Error:
        return spdlog::level::err;
    }
    return spdlog::level::info;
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
    if (!Wanted(level))
        return;
    registry.console->log(ToSpdlog(level), message);

    // Listeners are called over a copy so one may detach (or log) while we call it.
    std::vector<std::shared_ptr<ListenerFunction>> listeners;
    {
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
    registry.console->set_level(ToSpdlog(level));
    registry.consoleLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

void SilenceConsole()
{
    Registry& registry = GetRegistry();
    registry.console->set_level(spdlog::level::off);
    registry.consoleLevel.store(static_cast<int>(LogLevel::Error) + 1, std::memory_order_relaxed);
}

ListenerHandle::ListenerHandle(ListenerFunction function)
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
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

void LogCapture::Clear()
{
    std::lock_guard lock(shared->mutex);
    shared->lines.clear();
}
