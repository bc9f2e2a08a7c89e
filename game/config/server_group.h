#pragma once

#include <string>
#include <vector>

/// Equivalent base URLs of the game server; the game talks to one of them.
struct ServerGroup {
    using IsFieldRecord = void;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("urls", self.urls);
    }

    std::vector<std::string> urls;
};
