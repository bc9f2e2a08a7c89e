#pragma once

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "game/tracking/http_report.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

class HttpClient;

/// Turns the game's error log lines into reports to the error endpoint, with who and when: each
/// distinct error (message and stack trace) once per run, and at most one report per
/// messageUpdateSendInterval, so a burst costs one post. Listens to the log while it lives;
/// lines come from any thread, so its state is locked.
class ErrorReport {
public:
    struct Services {
        HttpClient& http;
        std::string url; // the error endpoint
        const WallClock& clock;
        /// Whether reports are wanted now (the loaded remote config switches them on).
        std::function<bool()> enabled;
        /// The text that says which app and device a report comes from; asked once, at the
        /// first report, so nothing about the device is read before reporting is allowed.
        std::function<std::string()> userInfo;
    };

    static constexpr double messageUpdateSendInterval = 0.1; // seconds

    explicit ErrorReport(Services services);
    ~ErrorReport();
    ErrorReport(const ErrorReport&) = delete;
    ErrorReport& operator=(const ErrorReport&) = delete;

    void CSLogErrorHandler(std::string_view condition, std::string_view stackTrace, LogLevel type);
    void AddError(std::string_view condition, std::string_view stackTrace);

    /// "APPIdentifier:…\nAppVersion:…\nUDID:…\nIDFA:…\nIMEI:…", the head of every report.
    [[nodiscard]] static std::string UserInfo(std::string_view appIdentifier, std::string_view appVersion,
        std::string_view udid, std::string_view idfa, std::string_view imei);
    /// The text posted for one error, valid UTF-8 whatever its parts hold: a character cut
    /// short in a part is dropped, other bytes that are not UTF-8 become U+FFFD.
    [[nodiscard]] static std::string ReportText(
        std::string_view userInfo, std::string_view time, std::string_view condition, std::string_view stackTrace);

    [[nodiscard]] const HttpReport& Poster() const { return poster; }

private:
    Services services;
    HttpReport poster;
    std::mutex mutex;
    std::optional<WallClock::TimePoint> lastPostTime;
    std::set<std::pair<std::string, std::string>> errDic; // (condition, stack trace) already sent
    std::optional<std::string> userInfo;
    // The log may be calling the handler on another thread while this reporter goes: the
    // listener reaches it only through this gate, which the destructor closes.
    struct Gate {
        std::recursive_mutex mutex; // a report may log an error of its own on the same thread
        ErrorReport* owner = nullptr;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    Log::ListenerHandle listener;
};
