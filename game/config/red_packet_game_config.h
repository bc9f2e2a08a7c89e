#pragma once

#include "game/config/default_game_config.h"

#include <string>
#include <vector>

/// The red-packet client's settings: whether the feature is on, the cash servers and the
/// waits between availability checks.
struct RedPacketConfig {
    using IsFieldRecord = void;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("isOpenRedEnvelope", self.isOpenRedEnvelope);
        visit("isOpenPhoneWheel", self.isOpenPhoneWheel);
        visit("redPacketServerUrl", self.redPacketServerUrl);
        visit("debugOn", self.debugOn);
        visit("isForceOpenRed", self.isForceOpenRed);
        visit("isADSuccessCountTime", self.isADSuccessCountTime);
        visit("getRedPacketSuccessInterval", self.getRedPacketSuccessInterval);
        visit("getRedPacketFailInterval", self.getRedPacketFailInterval);
        visit("getRedPacketWaitInterval", self.getRedPacketWaitInterval);
        visit("firstRedPacketInterval", self.firstRedPacketInterval);
        visit("redPacketCloseEventNum", self.redPacketCloseEventNum);
        visit("redPacketOpenEventNum", self.redPacketOpenEventNum);
        visit("isAbroad", self.isAbroad);
        visit("fakerPacketName", self.fakerPacketName);
        visit("showGetEffect", self.showGetEffect);
    }

    bool isOpenRedEnvelope = false;
    bool isOpenPhoneWheel = false;
    std::vector<std::string> redPacketServerUrl; // one is drawn each time the client gets the record
    bool debugOn = false;
    bool isForceOpenRed = true;
    bool isADSuccessCountTime = false; // the check wait restarts on credit (true) or on asking (false)
    float getRedPacketSuccessInterval = 50;
    float getRedPacketFailInterval = 30;
    float getRedPacketWaitInterval = 20;
    float firstRedPacketInterval = 15; // while the balance is below 0.5; 0 counts as 15
    int redPacketCloseEventNum = 3;
    int redPacketOpenEventNum = 5;
    bool isAbroad = false;
    std::string fakerPacketName;
    bool showGetEffect = false;
};

/// A config record with the red-packet sub-record.
class RedPacketGameConfig : public DefaultGameConfig {
public:
    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        DefaultGameConfig::Fields(self, visit);
        visit("redPacketConfig", self.redPacketConfig);
    }

    RedPacketConfig redPacketConfig;
};
