/*
 * Counts the player's lives down and up and refills them over time, also across runs. The store
 * holds the lives and the moment the next one is due, and the lives are read from it anew on each
 * use. While the game runs, a frame step counts down the time left in memory and rewrites the due
 * moment; at the next start, Init() turns the time passed since that moment into lives. Listeners
 * hear of the countdown and of each stored number of lives.
 */
#include "game/shell/lives_system.h"

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/util/binary_date_time.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr const char* kLivesKey = "num_lives";
constexpr const char* kNextLifeTimeKey = "next_life_time";

std::int64_t WholeSeconds(WallClock::TimePoint::duration duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count(); // truncates towards 0
}

} // namespace

LivesSystem::LivesSystem(KeyValueStore& store, const WallClock& clock, FrameLoop& loop, GameplayConstants& constants)
    : store(store)
    , clock(clock)
    , constants(constants)
    , step(loop.AddStep(FrameOrder::kGame, [this] { CountdownStep(); }))
{
}

// Has to come before the first RemoveLife(): a countdown started earlier would overwrite the due
// moment left by the last run, and the lives gained since would be lost.
void LivesSystem::Init()
{
    if (init)
        return;
    init = true;
    InitHandler();
}

// More than the maximum can only be a damaged store; the refill never goes past it.
int LivesSystem::Lives() const { return store.GetInt(kLivesKey, {0, std::max(MaxLives(), 0)}); }

bool LivesSystem::GetCanLevelLives(int level) const
{
    // A level that asked for more than full lives could never be started.
    return Lives() >= store.GetInt(fmt::format("num_level_{}", level), {0, std::max(MaxLives(), 0)}, 1);
}

void LivesSystem::RemoveLife()
{
    const int lives = std::max(Lives() - 1, 0);
    StoreLives(lives);
    // A countdown already under way keeps its remaining time, so losing a second life does not
    // make the player wait longer for the first.
    if (lives < MaxLives() && !runningCountdown)
        StartCountdown(RefillStep());
}

void LivesSystem::AddLife()
{
    const std::int64_t lives = std::int64_t {Lives()} + constants.Life;
    StoreLives(static_cast<int>(std::min<std::int64_t>(lives, std::numeric_limits<int>::max())));
    if (lives < MaxLives()) {
        if (!runningCountdown)
            StartCountdown(RefillStep());
    } else {
        StopCountdown();
    }
}

bool LivesSystem::AddLife(int count)
{
    const std::int64_t lives = std::int64_t {Lives()} + count;
    // With 3 of 5 lives, adding 1 stores 4 and returns true; adding 2 stores 5 and returns false.
    if (lives < MaxLives()) {
        StoreLives(static_cast<int>(lives));
        if (!runningCountdown)
            StartCountdown(RefillStep());
        return true;
    }
    StoreLives(MaxLives());
    StopCountdown();
    return false;
}

void LivesSystem::RefillLives()
{
    StoreLives(MaxLives());
    StopCountdown();
}

void LivesSystem::StartCountdown(int seconds)
{
    SetTimeToNextLife(seconds);
    timeSpan = Duration(seconds);
    actTime = clock.LocalNow();
    runningCountdown = true;
    NotifyUpdated();
}

void LivesSystem::StopCountdown()
{
    // The due moment stays in the store; at full lives InitHandler() returns before reading it.
    runningCountdown = false;
    NotifyFinished();
}

void LivesSystem::SetTimeToNextLife(int seconds)
{
    // A moment is stored rather than the seconds left, so the wait goes on while the game is
    // closed.
    const WallClock::TimePoint due = clock.LocalNow() + std::chrono::seconds(seconds);
    store.SetString(kNextLifeTimeKey, BinaryDateTime::Encode(due, clock.LocalOffset()));
}

Subscription LivesSystem::Subscribe(CountdownUpdated update, CountdownFinished finish)
{
    Subscription subscription = listeners.Add(Listener {std::move(update), std::move(finish)});
    if (Lives() < MaxLives())
        NotifyUpdated();
    else
        NotifyFinished();
    // The listeners have already been called by now, before the caller holds the subscription.
    return subscription;
}

void LivesSystem::InitHandler()
{
    const int lives = Lives();
    const int max = MaxLives();
    const int refillStep = RefillStep();
    if (lives >= max || !store.HasKey(kNextLifeTimeKey))
        return;

    const std::string text = store.GetString(kNextLifeTimeKey);
    const std::optional<WallClock::TimePoint> due = BinaryDateTime::Decode(text, clock.LocalOffset());
    if (!due) {
        Log::Warning("lives: \"{}\" holds \"{}\", not a date-time; no refill is due", kNextLifeTimeKey, text);
        return;
    }

    const WallClock::TimePoint now = clock.LocalNow();
    if (*due > now) {
        // A due moment further ahead than one refill means the device clock was set back;
        // waiting for it could lock the refill for hours.
        const std::int64_t remaining = WholeSeconds(*due - now);
        StartCountdown(static_cast<int>(std::min<std::int64_t>(remaining, refillStep)));
        return;
    }

    const std::int64_t elapsed = WholeSeconds(now - *due);
    // The extra 1 is the life that fell due at the stored moment itself. With a step of 300 and
    // 650 seconds passed, 650 / 300 + 1 gives 3 lives, and the next is due in 300 - 50 = 250
    // seconds.
    const std::int64_t gained = elapsed / refillStep + 1;
    const std::int64_t newLives = lives + gained;
    StoreLives(static_cast<int>(std::min<std::int64_t>(newLives, max)));
    if (newLives < max)
        StartCountdown(static_cast<int>(refillStep - elapsed % refillStep));
}

void LivesSystem::CountdownStep()
{
    if (!runningCountdown)
        return;
    const WallClock::TimePoint now = clock.LocalNow();
    const double elapsed = std::chrono::duration_cast<Duration>(now - actTime).count();
    if (elapsed < 0) {
        // The device clock went back: count on from the new time instead of waiting for the
        // old one to come round again.
        actTime = now;
        return;
    }
    // Waiting for more than a second keeps the store and the listeners from being updated on every
    // frame.
    if (elapsed <= 1.0)
        return;

    actTime = now;
    // The measured time is taken off, not a flat second, so the fractions add up correctly: after
    // 1.25 seconds, 300 becomes 298.75 and 298 is stored.
    timeSpan -= Duration(elapsed);
    const auto wholeSeconds = static_cast<int>(timeSpan.count()); // truncates towards 0
    SetTimeToNextLife(wholeSeconds);
    NotifyUpdated();
    if (wholeSeconds <= 0) {
        // Stopping comes first because AddLife() starts the next countdown only when none runs.
        // The other way round, it would start none and the stop would end the refill below the
        // maximum.
        StopCountdown();
        AddLife();
    }
}

void LivesSystem::StoreLives(int lives)
{
    // Stored before the listeners are told, so one that calls Lives() reads the new number.
    store.SetInt(kLivesKey, lives);
    livesChanged.Notify(lives);
}

void LivesSystem::NotifyUpdated() const
{
    const int lives = Lives();
    listeners.ForEach([&](const Listener& listener) {
        if (listener.update)
            listener.update(timeSpan, lives);
    });
}

void LivesSystem::NotifyFinished() const
{
    // Read once, so each listener is given the same number even if one of them changes the lives.
    const int lives = Lives();
    listeners.ForEach([&](const Listener& listener) {
        if (listener.finish)
            listener.finish(lives);
    });
}

int LivesSystem::MaxLives() const { return constants.MaxLives; }

// The refill interval divides elapsed time; a non-positive one would make no sense, so the
// shortest refill is one second.
int LivesSystem::RefillStep() const { return std::max(constants.timeToNextLife, 1); }
