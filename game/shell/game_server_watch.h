#pragma once

#include "engine/core/listener_list.h"

#include <functional>
#include <string>
#include <string_view>

class GameNetWorkManager;
class LoadManager;
class Main;
struct GameplayConstants;

/// Tells the player when the game server cannot be reached at start, while levels come from
/// it and the login has not been answered: the loading screen says so with the count of
/// retries, and the listeners hear it once per run with the server's address (the program
/// prints where it tried and the ways out). A reply puts the loading screen's text back.
class GameServerWatch {
public:
    struct Services {
        GameNetWorkManager& server;
        const GameplayConstants& constants;
        const Main& main;
        LoadManager* loading; // null when its template failed
    };

    explicit GameServerWatch(Services services);
    GameServerWatch(const GameServerWatch&) = delete;
    GameServerWatch& operator=(const GameServerWatch&) = delete;

    /// Called the first time the server is found unreachable.
    [[nodiscard]] Subscription OnUnreachable(std::function<void(std::string_view url)> listener)
    {
        return unreachable.Add(std::move(listener));
    }
    /// The last request failed and no reply has come since.
    [[nodiscard]] bool Unreachable() const { return retries > 0; }
    [[nodiscard]] int Retries() const { return retries; }

private:
    void Failed(int failures);
    void Recovered();

    Services services;
    int retries = 0;
    bool told = false;
    ListenerList<std::function<void(std::string_view)>> unreachable;
    Subscription failedSubscription;
    Subscription recoveredSubscription;
};
