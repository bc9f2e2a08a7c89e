/*
 * An error line of the log goes from the listener to the handler, which checks level and switch,
 * then to AddError, which checks pace and repeats, and leaves as one text through the poster. Two
 * locks split the work: the gate's covers the reporter's lifetime, the member mutex its pacing
 * state. The member mutex is released before the logging and posting.
 */
#include "game/tracking/error_report.h"

#include "game/tracking/report_time.h"

#include <fmt/format.h>

ErrorReport::ErrorReport(Services services)
    : services(std::move(services))
    , poster(this->services.http, this->services.url)
{
    // Set before the listener exists, because a line that finds no owner is ignored.
    gate->owner = this;
    listener = Log::ListenerHandle([gate = gate](LogLevel level, std::string_view message) {
        if (level != LogLevel::Error)
            return;
        std::lock_guard lock(gate->mutex);
        // No stack trace is passed here, so errors from the log are told apart by message alone.
        if (gate->owner)
            gate->owner->CSLogErrorHandler(message, {}, level);
    });
    Log::Info("错误日志汇报系统初始化");
}

ErrorReport::~ErrorReport()
{
    // Unhook first, then close the gate: taking the lock waits for a report still running on
    // another thread.
    listener = Log::ListenerHandle();
    std::lock_guard lock(gate->mutex);
    gate->owner = nullptr;
}

void ErrorReport::CSLogErrorHandler(std::string_view condition, std::string_view stackTrace, LogLevel type)
{
    if (type != LogLevel::Error)
        return;
    if (!services.enabled || !services.enabled())
        return;
    AddError(condition, stackTrace);
}

void ErrorReport::AddError(std::string_view condition, std::string_view stackTrace)
{
    std::string text;
    {
        std::lock_guard lock(mutex);
        const WallClock::TimePoint now = services.clock.UtcNow();
        // Measured from the last report sent: errors that keep coming faster than the interval
        // still let one through each interval.
        const auto interval = std::chrono::duration<double>(messageUpdateSendInterval);
        // Tested before the duplicate check, so an error dropped here is not remembered and can
        // still go out later. New errors at 0.00, 0.05 and 0.12 s give posts at 0.00 and 0.12.
        if (lastPostTime && now - *lastPostTime < interval)
            return;
        std::pair<std::string, std::string> key {std::string(condition), std::string(stackTrace)};
        if (errDic.contains(key))
            return;
        lastPostTime = now;
        errDic.insert(std::move(key));
        if (!userInfo)
            userInfo = services.userInfo ? services.userInfo() : std::string();
        text = ReportText(*userInfo, ReportTimeText(services.clock), condition, stackTrace);
    }
    // Outside the lock: this line comes back to the handler (as a plain message).
    Log::Info("错误日志汇报:{}", text);
    poster.HttpPost(text);
}

std::string ErrorReport::UserInfo(std::string_view appIdentifier, std::string_view appVersion, std::string_view udid,
    std::string_view idfa, std::string_view imei)
{
    return fmt::format(
        "APPIdentifier:{}\nAppVersion:{}\nUDID:{}\nIDFA:{}\nIMEI:{}", appIdentifier, appVersion, udid, idfa, imei);
}

std::string ErrorReport::ReportText(
    std::string_view userInfo, std::string_view time, std::string_view condition, std::string_view stackTrace)
{
    return fmt::format("{}\nTime:{}\nErrorCondition:{}\nErrorStackTrace{}\n", userInfo, time, condition, stackTrace);
}
