/*
 * Two receivers for analytics calls, each given an SDK kind, a method name and text arguments. The
 * desktop one writes the call to the log; the recording one stores it in a list that can be read
 * back, filtered or cleared. A mutex guards that list, so calls may come from several threads.
 */
#include "engine/platform/analytics_sdk.h"

#include "engine/core/log.h"

#include <fmt/format.h>

std::string_view AnalyticsSdkName(AnalyticsSdkKind kind)
{
    switch (kind) {
    case AnalyticsSdkKind::UsageAnalytics:
        return "usage-analytics";
    case AnalyticsSdkKind::AdAttribution:
        return "ad-attribution";
    case AnalyticsSdkKind::InstallAttribution:
        return "install-attribution";
    case AnalyticsSdkKind::EventAnalytics:
        return "event-analytics";
    case AnalyticsSdkKind::AppLog:
        return "app-log";
    }
    // Reached only by a value outside the listed kinds.
    return "unknown";
}

void DesktopAnalyticsSdk::Call(AnalyticsSdkKind sdk, std::string_view method, std::vector<std::string> arguments)
{
    Log::Info("analytics sdk {}.{}({})", AnalyticsSdkName(sdk), method, fmt::join(arguments, ", "));
}

void RecordingAnalyticsSdk::Call(AnalyticsSdkKind sdk, std::string_view method, std::vector<std::string> arguments)
{
    std::lock_guard lock(mutex);
    // The method name is copied, as the view may not outlive the call.
    calls.push_back({sdk, std::string(method), std::move(arguments)});
}

// Returns a copy, so the caller can go through it while new calls arrive.
std::vector<RecordingAnalyticsSdk::Record> RecordingAnalyticsSdk::Calls() const
{
    std::lock_guard lock(mutex);
    return calls;
}

std::vector<RecordingAnalyticsSdk::Record> RecordingAnalyticsSdk::CallsOf(
    AnalyticsSdkKind sdk, std::string_view method) const
{
    std::lock_guard lock(mutex);
    std::vector<Record> found;
    for (const auto& call : calls) {
        if (call.sdk == sdk && call.method == method)
            found.push_back(call);
    }
    return found;
}

void RecordingAnalyticsSdk::Clear()
{
    std::lock_guard lock(mutex);
    calls.clear();
}
