#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// The phone side of the app that the game calls by name: device identifiers, the store-rating
/// prompt, in-app web pages and the screen size. On a desktop most of it has no counterpart:
/// identifiers are empty and the prompt is logged, which callers treat as "not available".
class PlatformBridge {
public:
    virtual ~PlatformBridge() = default;

    [[nodiscard]] virtual std::string GetAndroidID() = 0;
    [[nodiscard]] virtual std::string GetIMEI() = 0;
    [[nodiscard]] virtual std::string GetOAID() = 0;
    virtual void ShowCommentPrompt() = 0;
    virtual void OpenWebView(std::string_view url, std::string_view title) = 0;
    virtual void AVAudioSession(bool state) = 0;
};

/// How the device reaches the internet, as the game's reachability test asks it.
enum class NetworkReachability { NotReachable, ViaCarrierDataNetwork, ViaLocalAreaNetwork };

/// The device's network state; the desktop reports the local network, tests set it.
class Reachability {
public:
    [[nodiscard]] NetworkReachability Get() const { return state; }
    void Set(NetworkReachability value) { state = value; }

private:
    NetworkReachability state = NetworkReachability::ViaLocalAreaNetwork;
};

/// A desktop build: no phone identifiers; the rating prompt is logged; web pages open in the
/// user's browser (http and https addresses only).
class DesktopPlatformBridge final : public PlatformBridge {
public:
    [[nodiscard]] std::string GetAndroidID() override { return {}; }
    [[nodiscard]] std::string GetIMEI() override { return {}; }
    [[nodiscard]] std::string GetOAID() override { return {}; }
    void ShowCommentPrompt() override;
    void OpenWebView(std::string_view url, std::string_view title) override;
    void AVAudioSession(bool) override { }
};

/// Records every call so tests can check what the game asked of the phone side; identifiers
/// are whatever the test sets.
class RecordingPlatformBridge final : public PlatformBridge {
public:
    struct Call {
        std::string name;
        std::vector<std::string> arguments;
        bool operator==(const Call&) const = default;
    };

    [[nodiscard]] std::string GetAndroidID() override { return androidId; }
    [[nodiscard]] std::string GetIMEI() override { return imei; }
    [[nodiscard]] std::string GetOAID() override { return oaid; }
    void ShowCommentPrompt() override { Record({"ShowCommentPrompt", {}}); }
    void OpenWebView(std::string_view url, std::string_view title) override
    {
        Record({"OpenWebView", {std::string(url), std::string(title)}});
    }
    void AVAudioSession(bool state) override { Record({"AVAudioSession", {state ? "true" : "false"}}); }

    [[nodiscard]] std::vector<Call> Calls() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    [[nodiscard]] int CountOf(std::string_view name) const;

    std::string androidId;
    std::string imei;
    std::string oaid;

private:
    void Record(Call call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    mutable std::mutex mutex; // calls may come from SDK threads
    std::vector<Call> calls;
};
