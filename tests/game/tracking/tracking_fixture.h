/*
 * Lets a test play the part of a loaded remote config. RemoteSwitches answers the IGameConfig
 * questions from plain fields or fixed values, and PublishedSwitches hands a copy to
 * GameConfigHelper and withdraws it in its destructor. Fields are therefore set first and
 * published afterwards.
 */
#pragma once

#include "game/config/game_config_helper.h"
#include "game/config/i_game_config.h"

#include <memory>
#include <string>
#include <vector>

/// The remote switches the trackers and reporters read, published for the life of the object
/// (nothing is published before Publish, as before a remote config loads).
struct RemoteSwitches final : IGameConfig {
    // The switches a test can vary, on by default; the getters without a field return fixed
    // values.
    bool errorReport = true;
    bool dataTracker = true;
    bool dataTrackerBase = true;
    bool thinkingData = true;
    bool showAtad = true;
    std::vector<std::string> atadNames;

    [[nodiscard]] std::string getUserLabel() const override { return "A"; }
    [[nodiscard]] int getLabelRatio() const override { return 100; }
    [[nodiscard]] int getAdLoadInterval() const override { return 30; }
    [[nodiscard]] bool shouldPreloadAdBeforeShow() const override { return false; }
    [[nodiscard]] bool shouldPreloadAdAfterClose() const override { return false; }
    [[nodiscard]] bool shouldPreLoadBeforeCheck() const override { return false; }
    [[nodiscard]] bool shouldOpenErrorReport() const override { return errorReport; }
    [[nodiscard]] bool shouldOpenDataTracker() const override { return dataTracker; }
    [[nodiscard]] bool shouldOpenDataTrackerBase() const override { return dataTrackerBase; }
    [[nodiscard]] bool shouldOpenThinkingDataTracker() const override { return thinkingData; }
    [[nodiscard]] bool shouldOpenADManualLoad() const override { return false; }
    [[nodiscard]] bool getShowAtadInfoParameters() const override { return showAtad; }
    [[nodiscard]] std::vector<std::string> getAtadInfoParameters() const override { return atadNames; }
};

class PublishedSwitches {
public:
    // The object's own address is the owner given to both SetGameConfig and Withdraw, so the
    // object must stay in place between them.
    ~PublishedSwitches() { GameConfigHelper::Withdraw(this); }
    void Publish(const RemoteSwitches& switches)
    {
        // Publishes a copy: later changes to the caller's object have no effect until Publish is
        // called again.
        GameConfigHelper::SetGameConfig(std::make_shared<RemoteSwitches>(switches), this);
    }
};
