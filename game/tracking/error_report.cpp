#include "game/tracking/error_report.h"

#include "game/tracking/report_time.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

/// How many bytes the UTF-8 sequence led by this byte takes, with the range its second byte
/// must fall in (which rules out overlong forms and surrogates); 0 for a byte no sequence
/// starts with.
struct Lead {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};
Lead LeadOf(unsigned char byte)
{
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

/// The text as valid UTF-8. A character cut short (its lead and some of its bytes, then the
/// end or a byte that does not continue it), as a text shortened by bytes leaves one, is
/// dropped whole; any other byte that is not UTF-8 becomes U+FFFD.
std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Lead lead = LeadOf(static_cast<unsigned char>(text[at]));
        if (lead.length == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        std::size_t taken = 1;
        while (taken < lead.length && at + taken < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + taken]);
            const bool fits = taken == 1 ? next >= lead.secondLow && next <= lead.secondHigh : (next & 0xC0) == 0x80;
            if (!fits)
                break;
            ++taken;
        }
        if (taken == lead.length)
            out.append(text.substr(at, taken));
        else if (taken == 1 && at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80)
            out += kReplacement; // a lead followed by a byte that continues some other form
        at += taken;
    }
    return out;
}

} // namespace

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
    // The payload is UTF-8 text; a log line may quote a reply shortened by bytes.
    return fmt::format("{}\nTime:{}\nErrorCondition:{}\nErrorStackTrace{}\n", ValidUtf8(userInfo), ValidUtf8(time),
        ValidUtf8(condition), ValidUtf8(stackTrace));
}
