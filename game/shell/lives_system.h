#pragma once

#include "engine/core/clock.h"
#include "engine/core/frame_loop.h"
#include "engine/core/listener_list.h"

#include <chrono>
#include <functional>

class KeyValueStore;
struct GameplayConstants;

/// Lives of the player and the refill countdown that keeps running while the game is closed:
/// lives live in "num_lives", the moment the next one is due in "next_life_time", and a
/// countdown in memory steps towards it every frame.
class LivesSystem {
public:
    using Duration = std::chrono::duration<double>;
    /// Time left until the next life, and the lives now.
    using CountdownUpdated = std::function<void(Duration timeSpan, int lives)>;
    /// The countdown stopped; the lives now.
    using CountdownFinished = std::function<void(int lives)>;

    LivesSystem(KeyValueStore& store, const WallClock& clock, FrameLoop& loop, GameplayConstants& constants);
    LivesSystem(const LivesSystem&) = delete;
    LivesSystem& operator=(const LivesSystem&) = delete;

    /// Catches up with the lives refilled while the game was closed; only the first call acts.
    void Init();

    [[nodiscard]] int Lives() const;
    /// Whether the lives reach what the level needs ("num_level_{level}", 1 when absent).
    [[nodiscard]] bool GetCanLevelLives(int level) const;
    [[nodiscard]] bool RunningCountdown() const { return runningCountdown; }
    [[nodiscard]] Duration TimeSpan() const { return timeSpan; }

    /// One life less, never below 0; starts the refill when none runs.
    void RemoveLife();
    /// One automatic refill's lives more; keeps the countdown going below the maximum and
    /// stops it at or above.
    void AddLife();
    /// `count` lives more, capped at the maximum. False when lives are now full, also when
    /// some were added.
    bool AddLife(int count);
    /// Full lives at once; the caller pays.
    void RefillLives();

    void StartCountdown(int seconds);
    void StopCountdown();
    /// Stores the moment `seconds` from now as the one the next life is due.
    void SetTimeToNextLife(int seconds);

    /// Adds both listeners, then tells every listener the state at once: the countdown while
    /// below the maximum, finished when full. Either function may be empty.
    [[nodiscard]] Subscription Subscribe(CountdownUpdated update, CountdownFinished finish);
    void Unsubscribe(Subscription& subscription) { subscription.Reset(); }
    /// Told the new number of lives whenever it is stored, at once.
    [[nodiscard]] Subscription OnLivesChanged(std::function<void(int lives)> changed)
    {
        return livesChanged.Add(std::move(changed));
    }

private:
    struct Listener {
        CountdownUpdated update;
        CountdownFinished finish;
    };

    void InitHandler();
    void CountdownStep();
    void StoreLives(int lives);
    void NotifyUpdated() const;
    void NotifyFinished() const;
    [[nodiscard]] int MaxLives() const;
    [[nodiscard]] int RefillStep() const;

    KeyValueStore& store; // owned by the game, outlives us
    const WallClock& clock;
    GameplayConstants& constants;
    Duration timeSpan {};
    bool runningCountdown = false;
    bool init = false;
    WallClock::TimePoint actTime {}; // local time of the last countdown step
    ListenerList<Listener> listeners;
    ListenerList<std::function<void(int)>> livesChanged;
    StepHandle step;
};
