#pragma once

#include <string>

/// What a login tells a server of this installation, in the order the game server and the
/// cash server both read it: a field record (see game/util/json_fields.h) the login requests
/// of both take their fields from.
struct DeviceLogin {
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("device", self.device);
        visit("deviceidfa", self.deviceidfa);
        visit("appversion", self.appversion);
        visit("deviceudid", self.deviceudid);
        visit("gamePackage", self.gamePackage);
        visit("realGamePackage", self.realGamePackage);
    }

    std::string device = "android"; // the protocol's device name
    std::string deviceidfa;
    std::string appversion;
    std::string deviceudid;
    std::string gamePackage;
    std::string realGamePackage;
};
