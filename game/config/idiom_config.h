#pragma once

#include "game/config/ad_config.h"
#include "game/util/field_range.h"
#include "game/config/red_packet_game_config.h"
#include "game/config/server_group.h"

#include <limits>
#include <string>
#include <vector>

/// The game's config record: the ad networks, the level-end ad rule, the feature switches,
/// the game servers and the volumes. One record per A/B bucket in the config document.
class IdiomConfig : public RedPacketGameConfig {
public:
    /// What a document may set the numeric tunables to. Lives below one would lock the player
    /// out (and more than two digits do not fit the lives badge); volumes and the ad choice are
    /// fractions; a cash threshold below zero means the same as zero; bucket shares are percent.
    /// Keys not named take any value their type holds (CommentPrompt of 0 or less is off).
    static constexpr FieldRange kRanges[] = {
        {"labelRatio", 0, 100},
        {"MaxLives", 1, 99, FieldRange::Outside::KeepDefault},
        {"thresholdInterval", 0, std::numeric_limits<float>::max()},
        {"probabilityInterval", 0, 1},
        {"backVolume", 0, 1},
        {"musicVolume", 0, 1},
    };

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        RedPacketGameConfig::Fields(self, visit);
        visit("adConfigs", self.adConfigs);
        visit("thresholdInterval", self.thresholdInterval);
        visit("probabilityInterval", self.probabilityInterval);
        visit("cpThresholdLevelIntervalMax", self.cpThresholdLevelIntervalMax);
        visit("cpThresholdLevelIntervalMin", self.cpThresholdLevelIntervalMin);
        visit("cpLevelAdBubble", self.cpLevelAdBubble);
        visit("rewardADTipsCount", self.rewardADTipsCount);
        visit("isOpenWheel", self.isOpenWheel);
        visit("isOpenOther", self.isOpenOther);
        visit("serverURL", self.serverURL);
        visit("openCommentPromptPercent", self.openCommentPromptPercent);
        visit("OpenRedTimes", self.OpenRedTimes);
        visit("MaxLives", self.MaxLives);
        visit("LevelFill", self.LevelFill);
        visit("CommentPrompt", self.CommentPrompt);
        visit("OpenPreloadADIngoreReady", self.OpenPreloadADIngoreReady);
        visit("Release", self.Release);
        visit("NoMuteAD", self.NoMuteAD);
        visit("OnApplicationFocusMute", self.OnApplicationFocusMute);
        visit("backVolume", self.backVolume);
        visit("musicVolume", self.musicVolume);
        visit("songTypeNames", self.songTypeNames);
        // Carried by documents, read by no component.
        visit("enableReenterAd", self.enableReenterAd);
        visit("everyLevelADLimit", self.everyLevelADLimit);
        visit("enableSplash", self.enableSplash);
        visit("splashAdID", self.splashAdID);
        visit("cpLevelInterval", self.cpLevelInterval);
        visit("isOpenOnline", self.isOpenOnline);
        visit("isOpenRank", self.isOpenRank);
        visit("isOpenExam", self.isOpenExam);
        visit("isOpenRedEnvelope", self.isOpenRedEnvelope);
        visit("isOpenLog", self.isOpenLog);
        visit("nativeId", self.nativeId);
        visit("successRedPacketInterval", self.successRedPacketInterval);
        visit("failedRedPacketInterval", self.failedRedPacketInterval);
        visit("MaxCashLimit", self.MaxCashLimit);
        visit("RedTipsInterval", self.RedTipsInterval);
        visit("isADSuccessCountTime", self.isADSuccessCountTime);
        visit("preloadADIngoreReady", self.preloadADIngoreReady);
        visit("firstRedPacketInterval", self.firstRedPacketInterval);
    }

    std::vector<AdConfig> adConfigs; // priority order; handed to the ad facade
    float thresholdInterval = 98; // cash balance that switches the level-end ad rule
    float probabilityInterval = 0.5F;
    int cpThresholdLevelIntervalMax = 3; // levels between level-end ads below the threshold
    int cpThresholdLevelIntervalMin = 1; // and once it is reached
    int cpLevelAdBubble = 3; // the ad bubble appears from this level start on
    int rewardADTipsCount = 5; // failed reward requests before the restart hint
    bool isOpenWheel = true;
    bool isOpenOther = false;
    std::vector<ServerGroup> serverURL; // only the first group is used
    int openCommentPromptPercent = 0; // red-packet openings before the rating prompt; 0: never
    int OpenRedTimes = 5;
    int MaxLives = 5;
    int LevelFill = 100;
    int CommentPrompt = 0;
    bool OpenPreloadADIngoreReady = false;
    bool Release = true; // levels from the game server instead of the built-in ones
    bool NoMuteAD = false;
    bool OnApplicationFocusMute = false;
    float backVolume = 0;
    float musicVolume = 0.75F;
    /// Display names of the four categories in SongType order, which say what the catalogue
    /// holds; none: the game's own names.
    std::vector<std::string> songTypeNames;

    bool enableReenterAd = true;
    int everyLevelADLimit = 5;
    bool enableSplash = true;
    std::string splashAdID; // placement ids are settings, written into the document
    int cpLevelInterval = 3;
    bool isOpenOnline = false;
    bool isOpenRank = false;
    bool isOpenExam = false;
    bool isOpenRedEnvelope = false; // the red-packet sub-record's switch is the one in force
    bool isOpenLog = false;
    std::string nativeId;
    int successRedPacketInterval = 50;
    int failedRedPacketInterval = 30;
    int MaxCashLimit = 30;
    int RedTipsInterval = 10;
    bool isADSuccessCountTime = false;
    bool preloadADIngoreReady = false;
    int firstRedPacketInterval = 15;
};
