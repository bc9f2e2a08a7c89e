/*
 * Keeps the common switches in public fields with their defaults, lists each one under its
 * document key, and answers the interface's getters from them. Fields is the link to the document:
 * a visitor is handed key and field together, and a field it does not write keeps the initializer
 * below. The getters compute nothing, so a change to a public field shows in the next call. A new
 * switch therefore needs a field and a visit line, plus a getter here and in the interface if it
 * is read through that.
 */
#pragma once

#include "game/config/i_game_config.h"

#include <string>
#include <vector>

/// The common part of every config record: the A/B bucket it stands for and the switches of
/// the ad facade and the trackers. Keys are the field names.
class DefaultGameConfig : public IGameConfig {
public:
    using IsFieldRecord = void;

    // Self is deduced, so one list serves const records, mutable ones and derived ones such as
    // IdiomConfig.
    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("userLabel", self.userLabel);
        // Under IdiomConfig's ranges a document value of 150 becomes 100 and -5 becomes 0.
        visit("labelRatio", self.labelRatio);
        visit("adLoadInterval", self.adLoadInterval);
        visit("preloadAdBeforeShow", self.preloadAdBeforeShow);
        visit("preloadAdAfterClose", self.preloadAdAfterClose);
        visit("preloadBeforeCheck", self.preloadBeforeCheck);
        visit("openErrorReport", self.openErrorReport);
        visit("openDataTracker", self.openDataTracker);
        visit("openDataTrackerBase", self.openDataTrackerBase);
        visit("openThinkingDataTracker", self.openThinkingDataTracker);
        visit("openManualADLoad", self.openManualADLoad);
        visit("atadInfoParameters", self.atadInfoParameters);
        visit("showAtadInfoParameters", self.showAtadInfoParameters);
    }

    [[nodiscard]] std::string getUserLabel() const override { return userLabel; }
    [[nodiscard]] int getLabelRatio() const override { return labelRatio; }
    [[nodiscard]] int getAdLoadInterval() const override { return adLoadInterval; }
    [[nodiscard]] bool shouldPreloadAdBeforeShow() const override { return preloadAdBeforeShow; }
    [[nodiscard]] bool shouldPreloadAdAfterClose() const override { return preloadAdAfterClose; }
    [[nodiscard]] bool shouldPreLoadBeforeCheck() const override { return preloadBeforeCheck; }
    [[nodiscard]] bool shouldOpenErrorReport() const override { return openErrorReport; }
    [[nodiscard]] bool shouldOpenDataTracker() const override { return openDataTracker; }
    [[nodiscard]] bool shouldOpenDataTrackerBase() const override { return openDataTrackerBase; }
    [[nodiscard]] bool shouldOpenThinkingDataTracker() const override { return openThinkingDataTracker; }
    [[nodiscard]] bool shouldOpenADManualLoad() const override { return openManualADLoad; }
    [[nodiscard]] bool getShowAtadInfoParameters() const override { return showAtadInfoParameters; }
    [[nodiscard]] std::vector<std::string> getAtadInfoParameters() const override { return atadInfoParameters; }

    // Records that leave the label out share this one, and a lookup by label returns the first of
    // them.
    std::string userLabel = "UserA";
    // A record without a ratio takes each draw left by the records before it: after one of 30,
    // draws 0..29 go there and 30..99 come here.
    int labelRatio = 100;
    int adLoadInterval = 4; // 0 or less: no periodic preloading
    bool preloadAdBeforeShow = false;
    bool preloadAdAfterClose = false;
    bool preloadBeforeCheck = false;
    bool openErrorReport = false;
    bool openDataTracker = false;
    bool openDataTrackerBase = false;
    bool openThinkingDataTracker = false;
    bool openManualADLoad = false;
    std::vector<std::string> atadInfoParameters; // ad-revenue fields copied into tracked events
    bool showAtadInfoParameters = false;
};
