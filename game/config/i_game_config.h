#pragma once

#include <string>
#include <vector>

/// The switches every config record carries, as the ad facade and the trackers read them
/// without knowing the game's own record type.
class IGameConfig {
public:
    virtual ~IGameConfig() = default;

    [[nodiscard]] virtual std::string getUserLabel() const = 0;
    /// Share, in percent, of users without a stored label who are given this record.
    [[nodiscard]] virtual int getLabelRatio() const = 0;
    /// Seconds between periodic ad preloads.
    [[nodiscard]] virtual int getAdLoadInterval() const = 0;
    [[nodiscard]] virtual bool shouldPreloadAdBeforeShow() const = 0;
    [[nodiscard]] virtual bool shouldPreloadAdAfterClose() const = 0;
    [[nodiscard]] virtual bool shouldPreLoadBeforeCheck() const = 0;
    [[nodiscard]] virtual bool shouldOpenErrorReport() const = 0;
    [[nodiscard]] virtual bool shouldOpenDataTracker() const = 0;
    [[nodiscard]] virtual bool shouldOpenDataTrackerBase() const = 0;
    [[nodiscard]] virtual bool shouldOpenThinkingDataTracker() const = 0;
    [[nodiscard]] virtual bool shouldOpenADManualLoad() const = 0;
    [[nodiscard]] virtual bool getShowAtadInfoParameters() const = 0;
    [[nodiscard]] virtual std::vector<std::string> getAtadInfoParameters() const = 0;
};
