#pragma once

#include "game/tracking/data_tracker.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HttpReport;
class WallClock;

/// The maker's own analytics channel: every event becomes one JSON document (name, who the
/// user is, the parameters and chosen ad-revenue fields) posted to the event endpoint. Its
/// base events bypass the fan-out. Nothing is sent until the remote config has loaded and
/// switches it on; nothing is queued meanwhile.
class ZelvoDataTracker final : public DataTracker {
public:
    /// The two user-info maps: the full one of the init event, the short one of the others.
    struct UserInfo {
        Parameters allUserInfo;
        Parameters userInfo;
    };
    struct Services {
        HttpReport& eventReport;
        const WallClock& clock;
        /// Reads the device and app details; asked once, when the first document is built, so
        /// nothing about the device is read before sending is allowed.
        std::function<UserInfo()> readUserInfo;
    };

    static constexpr std::string_view AtadInfoKey = "callbackInfo";
    static const std::vector<std::string> defaultAtadInfoParameters;

    explicit ZelvoDataTracker(Services services);

    void init(std::string_view) override { }
    void trackEvent(std::string_view eventName, std::string_view label, const Parameters* parameters,
        const Parameters* atadInfoParameters) override;
    void trackLevel(std::string_view, std::string_view) override { }

    /// A base event (start, focus changes) with the short user info.
    void trackBase(std::string_view eventName, const Parameters* parameters);
    /// The per-frame check: the init event goes once, as soon as the remote config allows.
    void CheckInit();

    /// The document of one event: {"eventName", "userInfo", "parameters", "atadInfoParameters"}.
    [[nodiscard]] static std::string Document(std::string_view eventName, const Parameters& userInfo,
        const Parameters& parameters, const Parameters& atadFields);
    /// The ad-revenue fields an event carries: the default names, then the extra ones, each
    /// copied as text while the impression's JSON has it.
    [[nodiscard]] static Parameters AtadFields(
        const Parameters* atadInfoParameters, bool show, const std::vector<std::string>& extraNames);

    [[nodiscard]] bool IsTrackInit() const { return initSent; }

private:
    enum class Info { Full, Short };
    void track(
        std::string_view eventName, const Parameters* parameters, Info info, const Parameters* atadInfoParameters);
    Parameters& InfoMap(Info info);

    Services services;
    std::optional<UserInfo> users;
    bool initSent = false;
};
