#pragma once

#include "engine/core/listener_list.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class GameNetWorkManager;
class LoadManager;
class Main;
struct GameplayConstants;

/// Tells the player when the game server cannot be reached at start, or answers with an error
/// status, while levels come from it and the login has not been answered: the loading screen
/// says which with the count of retries, and the listeners hear it with the server's address
/// and the status (0: no answer) once for each way of failing (the program prints where it
/// tried and the ways out). A reply puts the loading screen's text back.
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

    /// Called the first time the server is found unreachable, and again when it fails in
    /// another way: the HTTP status it answered with, 0 when it gave no answer.
    using UnreachableListener = std::function<void(std::string_view url, int httpStatus)>;
    [[nodiscard]] Subscription OnUnreachable(UnreachableListener listener)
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
    std::optional<int> toldStatus; // the status last told to the listeners
    ListenerList<UnreachableListener> unreachable;
    Subscription failedSubscription;
    Subscription recoveredSubscription;
};
