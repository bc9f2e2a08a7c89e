#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// The analytics SDKs the game reports to, each by its kind.
enum class AnalyticsSdkKind { UsageAnalytics, AdAttribution, InstallAttribution, EventAnalytics, AppLog };

[[nodiscard]] std::string_view AnalyticsSdkName(AnalyticsSdkKind kind);

/// The phone side's analytics SDKs, reached by method name with text arguments, as the
/// phone's bridges take them. The game never learns whether a call arrived.
class AnalyticsSdk {
public:
    virtual ~AnalyticsSdk() = default;
    virtual void Call(AnalyticsSdkKind sdk, std::string_view method, std::vector<std::string> arguments) = 0;
};

/// A desktop build has none of the SDKs: each call is one log line with its name and arguments.
class DesktopAnalyticsSdk final : public AnalyticsSdk {
public:
    void Call(AnalyticsSdkKind sdk, std::string_view method, std::vector<std::string> arguments) override;
};

/// Records every call so tests can check what reached each SDK.
class RecordingAnalyticsSdk final : public AnalyticsSdk {
public:
    struct Record {
        AnalyticsSdkKind sdk;
        std::string method;
        std::vector<std::string> arguments;
        bool operator==(const Record&) const = default;
    };

    void Call(AnalyticsSdkKind sdk, std::string_view method, std::vector<std::string> arguments) override;
    [[nodiscard]] std::vector<Record> Calls() const;
    /// The calls of one SDK and method, in order.
    [[nodiscard]] std::vector<Record> CallsOf(AnalyticsSdkKind sdk, std::string_view method) const;
    void Clear();

private:
    mutable std::mutex mutex; // SDK calls may come from any thread
    std::vector<Record> calls;
};
