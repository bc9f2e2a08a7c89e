/*
 * Checks the shared gameplay constants and the decisions made through them, without a running
 * game. GameplayConstants::Scope installs a new instance for the length of a block, so each test
 * begins from the defaults. RecordingHooks stands in for sound and network and notes the calls in
 * order; LevelEndAds stands in for the ad parts and keeps the callback of the ad in progress until
 * the test ends that ad. The level-end tests call CPADCount once for each finished level and count
 * how often the game goes on.
 */
#include "game/shell/gameplay_constants.h"

#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// Hooks that record what the switches asked for.
class RecordingHooks final : public GameplayHooks {
public:
    // Both answers start as false, so a test switches on just what it needs.
    bool noMuteAD = false;
    bool reachable = false;
    std::vector<std::string> calls;

    [[nodiscard]] bool NoMuteAD() const override { return noMuteAD; }
    [[nodiscard]] bool InternetReachable() const override { return reachable; }
    void SetBackgroundMusicVolume(bool state) override { Record("music.volume", state); }
    void SetBackgroundMusicMute(bool state) override { Record("music.mute", state); }
    void SetSongVolume(bool state) override { Record("song.volume", state); }
    void SetSongPause(bool state) override { Record("song.pause", state); }
    void PlatformAVAudioSession(bool state) override { Record("platform.session", state); }

private:
    // The flag is noted as it was passed, for example "music.mute(on)" for true, whatever the name
    // of the call suggests.
    void Record(const char* name, bool state) { calls.push_back(std::string(name) + (state ? "(on)" : "(off)")); }
};

using Calls = std::vector<std::string>;

} // namespace

TEST(GameplayConstants, SongTypeNames)
{
    struct Case {
        int value;
        const char* name;
    };
    // The values 4 and -1 lie just outside the four types and give an empty name.
    for (const Case& c : {Case {0, "经典老歌"}, Case {1, "KTV热曲"}, Case {2, "热门歌曲"}, Case {3, "网络歌曲"}, Case {4, ""}, Case {-1, ""}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GameplayConstants::GetSongTypeName(static_cast<SongType>(c.value)), c.name);
    }

    // A config may name them; what it cannot mean keeps the game's own names.
    struct Given {
        std::vector<std::string> names;
        std::array<const char*, 4> shown;
        bool warned;
    };
    // An empty entry falls back alone: the second list keeps its other three names. A list of the
    // wrong length, two here, is refused as a whole with a warning. An empty list also gives the
    // built-in names, but silently, because naming nothing is allowed.
    for (const Given& g : {Given {{"经典民歌", "儿歌", "古典名曲", "节日歌曲"}, {"经典民歌", "儿歌", "古典名曲", "节日歌曲"}, false},
             Given {{"民歌", "", "古典", "节日"}, {"民歌", "KTV热曲", "古典", "节日"}, false},
             Given {{"民歌", "儿歌"}, {"经典老歌", "KTV热曲", "热门歌曲", "网络歌曲"}, true},
             Given {{}, {"经典老歌", "KTV热曲", "热门歌曲", "网络歌曲"}, false}}) {
        SCOPED_TRACE(g.names.size());
        GameplayConstants::Scope scope;
        LogCapture log;
        // Other names are in force first. This makes each given list a real change, and it shows
        // that the fallback goes to the built-in names and not to the ones set before.
        ASSERT_TRUE(scope.Constants().SetSongTypeNames({"别的", "名字", "在先", "了"}));
        EXPECT_TRUE(scope.Constants().SetSongTypeNames(g.names)) << "a change is told";
        for (int type = 0; type < 4; ++type)
            EXPECT_EQ(GameplayConstants::GetSongTypeName(static_cast<SongType>(type)), g.shown[static_cast<std::size_t>(type)]);
        EXPECT_EQ(log.Contains(LogLevel::Warning, "songTypeNames"), g.warned);
        // This holds for the refused list too: it leads to the built-in names again, and those are
        // already in force.
        EXPECT_FALSE(scope.Constants().SetSongTypeNames(g.names)) << "the same names again change nothing";
    }
}

TEST(GameplayConstants, EachScopeStartsFromTheDefaults)
{
    {
        GameplayConstants::Scope scope;
        GameplayConstants& constants = GameplayConstants::Get();
        EXPECT_EQ(&constants, &scope.Constants());
        constants.Release = true;
        constants.MaxLives = 9;
        constants.PlayId = 42;
        {
            // Scopes nest: the inner one takes over Get() and hands it back to the outer one at
            // the end of its block.
            GameplayConstants::Scope inner;
            EXPECT_EQ(&GameplayConstants::Get(), &inner.Constants());
        }
        EXPECT_EQ(&GameplayConstants::Get(), &scope.Constants()) << "the outer instance is back";
    }
    // With the last scope gone, no instance is installed any more.
    EXPECT_FALSE(GameplayConstants::Installed());

    // None of the values changed in the first block may show up here.
    GameplayConstants::Scope fresh;
    const GameplayConstants& constants = GameplayConstants::Get();
    EXPECT_FALSE(constants.Release) << "levels are built-in until a config says otherwise";
    EXPECT_EQ(constants.MaxLives, 5);
    EXPECT_EQ(constants.PlayId, -1);
    EXPECT_EQ(constants.TipsKey, "num_boosters_Tips");
}

// Switching on passes through in both cases. Switching off is dropped as a whole while NoMuteAD
// holds, so not even the platform session is told.
TEST(GameplayConstants, AudioSessionKeepsSoundWhileNoMuteAD)
{
    struct Case {
        bool state;
        bool noMuteAD;
        Calls expected;
    };
    const Case cases[] = {
        {true, false, {"music.volume(on)", "song.volume(on)", "platform.session(on)"}},
        {true, true, {"music.volume(on)", "song.volume(on)", "platform.session(on)"}},
        {false, false, {"music.volume(off)", "song.volume(off)", "platform.session(off)"}},
        {false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", NoMuteAD " << c.noMuteAD);
        GameplayConstants::Scope scope;
        RecordingHooks hooks;
        hooks.noMuteAD = c.noMuteAD;
        scope.Constants().SetHooks(&hooks);
        scope.Constants().AVAudioSession(c.state);
        EXPECT_EQ(hooks.calls, c.expected);
    }
}

TEST(GameplayConstants, SwitchesReachTheirTargets)
{
    GameplayConstants::Scope scope;
    GameplayConstants& constants = scope.Constants();
    // Without hooks (no player, no song level, no bridge) nothing happens and there is no network.
    constants.GlobalSoundState(true);
    // These calls must simply return while no hooks are set.
    constants.GlobalBackgroundMusicState(true);
    constants.GlobalSongState(true);
    constants.AVAudioSession(true);
    EXPECT_FALSE(constants.NetWorkCheck());

    RecordingHooks hooks;
    constants.SetHooks(&hooks);
    constants.GlobalBackgroundMusicState(true);
    constants.GlobalSongState(false);
    constants.GlobalSoundState(false);
    // The sound switch reaches two targets, music volume and song volume, in this order. The other
    // two switches reach one target each.
    EXPECT_EQ(hooks.calls, (Calls {"music.mute(on)", "song.pause(off)", "music.volume(off)", "song.volume(off)"}));
    EXPECT_FALSE(constants.NetWorkCheck());
    hooks.reachable = true;
    EXPECT_TRUE(constants.NetWorkCheck());
    // The hooks object is declared after the scope and so is destroyed before it; the pointer is
    // taken out first.
    constants.SetHooks(nullptr);
}

namespace {

/// Level-end ads on fake parts: which kind was asked for, whether one is ready, and the
/// callback of the ad in progress.
struct LevelEndAds {
    std::int64_t money = 0; // fen
    float draw = 0;
    bool interstitialReady = true;
    bool rewardReady = true;
    // The first number applies below the balance threshold, the second from the threshold upwards.
    GameplayAds::Intervals intervals {5, 2};
    std::vector<std::string> requests;
    std::function<void()> over;

    // The lambdas hold this, so the object has to stay in place for as long as the constants may
    // call them.
    void Install(GameplayConstants& constants)
    {
        GameplayAds ads;
        ads.GetPlayerMoney = [this] { return money; };
        ads.RandomValue = [this] { return draw; };
        ads.LevelIntervals = [this] { return intervals; };
        ads.ShowInterstitialVideo = [this](std::string_view position, std::function<void()> end) {
            return Request("interstitial", interstitialReady, position, std::move(end));
        };
        ads.ShowRewardVideo = [this](std::string_view position, std::function<void()> end) {
            return Request("reward", rewardReady, position, std::move(end));
        };
        constants.SetAds(std::move(ads));
    }

private:
    // The result tells the caller whether an ad has started. On false the callback is dropped, and
    // the caller has to let the game go on itself. The request is noted either way, which lets a
    // test tell "asked, none ready" from "not asked".
    bool Request(const std::string& kind, bool ready, std::string_view position, std::function<void()> end)
    {
        requests.push_back(kind + ":" + std::string(position) + (ready ? "" : " (none ready)"));
        if (ready)
            over = std::move(end);
        return ready;
    }
};

} // namespace

TEST(GameplayConstants, LevelEndAdFollowsTheBalanceTheIntervalAndTheDraw)
{
    struct Case {
        const char* what;
        std::int64_t money; // fen
        float probability;
        float draw;
        bool ready; // of the kind asked for
        int levelsBefore; // currCPTime
        const char* request; // "" when none is asked for
        bool goesOnAtOnce;
        int levelsAfter;
        int intervalAfter;
    };
    // The counter goes up first and is then compared with the interval, 3: from 0 it reaches 1 and
    // no ad is asked for, from 2 it reaches 3 and one is. Below 9800 fen the kind is interstitial
    // whatever the draw. From 9800 on, a draw above the probability asks for a reward ad: 0.81
    // against 0.8 does, 0.8 does not. A started ad sets the counter to 0; with none ready it keeps
    // its value, as in 4 to 5.
    const Case cases[] = {
        {"interval not reached", 50000, 0.5F, 0.9F, true, 0, "", true, 1, 3},
        {"a fen below the threshold", 9799, 0.0F, 0.9F, true, 2, "interstitial:OverLevel", false, 0, 5},
        {"below the threshold, none ready", 5000, 0.5F, 0.9F, false, 2, "interstitial:OverLevel (none ready)", true, 3, 5},
        {"at the threshold, draw above", 9800, 0.8F, 0.81F, true, 2, "reward:OverLevel", false, 0, 2},
        {"above it, draw equal", 15000, 0.8F, 0.8F, true, 2, "interstitial:OverLevel", false, 0, 2},
        {"probability 1", 15000, 1.0F, 1.0F, true, 2, "interstitial:OverLevel", false, 0, 2},
        {"probability 0, draw 0", 15000, 0.0F, 0.0F, true, 2, "interstitial:OverLevel", false, 0, 2},
        {"probability 0, draw above 0", 15000, 0.0F, 0.01F, true, 2, "reward:OverLevel", false, 0, 2},
        {"reward none ready", 15000, 0.5F, 0.9F, false, 4, "reward:OverLevel (none ready)", true, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameplayConstants::Scope scope;
        GameplayConstants& constants = scope.Constants();
        LevelEndAds ads;
        ads.money = c.money;
        ads.draw = c.draw;
        ads.interstitialReady = ads.rewardReady = c.ready;
        ads.Install(constants);
        constants.probabilityInterval = c.probability;
        constants.currCPTime = c.levelsBefore;
        // Differs from both 5 and 2, so the check below can tell whether the interval was chosen
        // anew. It is when an ad is asked for, even if none is ready.
        constants.cpLevelInterval = 3;
        int wentOn = 0;

        constants.CPADCount([&] { ++wentOn; });

        EXPECT_EQ(ads.requests, c.request[0] ? std::vector<std::string> {c.request} : std::vector<std::string> {});
        // While an ad is showing the game must wait, so the count is still 0 here.
        EXPECT_EQ(wentOn, c.goesOnAtOnce ? 1 : 0);
        // Checked before the ad is over: the counter is reset when the ad starts, not when it
        // ends.
        EXPECT_EQ(constants.currCPTime, c.levelsAfter);
        EXPECT_EQ(constants.cpLevelInterval, c.intervalAfter);
        if (!c.goesOnAtOnce) {
            ads.over();
            EXPECT_EQ(wentOn, 1) << "the game goes on when the ad is over";
        }
    }
}

TEST(GameplayConstants, LevelEndGoesOnOnceHoweverTheAdEnds)
{
    GameplayConstants::Scope scope;
    GameplayConstants& constants = scope.Constants();
    LevelEndAds ads;
    ads.Install(constants);
    int wentOn = 0;
    constants.CPADCount([&] { ++wentOn; });
    // Stops the test if no ad began, since calling an empty std::function throws.
    ASSERT_TRUE(ads.over);
    // An ad that reports both its close and a dismissal, or an error after closing.
    ads.over();
    ads.over();
    EXPECT_EQ(wentOn, 1);

    // With no ad parts at all every level end goes on at once.
    GameplayConstants::Scope bare;
    // No ads are set in the new scope, so each of the four level ends must call back by itself,
    // exactly once.
    int bareWentOn = 0;
    for (int level = 0; level < 4; ++level)
        bare.Constants().CPADCount([&] { ++bareWentOn; });
    EXPECT_EQ(bareWentOn, 4);
}

TEST(GameplayConstants, LevelEndAdsComeAtEveryIntervalAndRetryWhenNoneIsReady)
{
    GameplayConstants::Scope scope;
    GameplayConstants& constants = scope.Constants();
    LevelEndAds ads;
    ads.intervals = {3, 1};
    ads.Install(constants);
    // Takes the interval from the ads at once; with a balance of 0 that is the first number, 3.
    constants.UpdateCpLevelInterval();
    ASSERT_EQ(constants.cpLevelInterval, 3);
    std::vector<int> adsAt;
    for (int level = 1; level <= 10; ++level) {
        // No ad is ready at the 6th level end: the 7th tries again.
        ads.interstitialReady = level != 6;
        const std::size_t before = ads.requests.size();
        int wentOn = 0;
        constants.CPADCount([&] { ++wentOn; });
        // At level 6 a request is made but no ad starts, and over still holds the callback from
        // level 3. Only a started ad may be ended here.
        if (ads.requests.size() > before && ads.interstitialReady) {
            adsAt.push_back(level);
            ads.over();
        }
        EXPECT_EQ(wentOn, 1) << "level " << level;
    }
    // Levels 1 to 3 fill the interval. Levels 4 to 6 fill it again, but none is ready, so the
    // count stays at 3 and level 7 asks at once. That ad sets the count to 0, and three levels
    // later comes level 10.
    EXPECT_EQ(adsAt, (std::vector<int> {3, 7, 10}));

    // Once the balance reaches the threshold, the interval follows at the next level end.
    ads.money = 9800;
    constants.UpdateCpLevelInterval();
    // Exactly 9800 already counts as having reached the threshold, so the second number applies.
    EXPECT_EQ(constants.cpLevelInterval, 1);
}

TEST(GameplayConstants, ForcedPreloadOnlyWhileSwitchedOn)
{
    GameplayConstants::Scope scope;
    GameplayConstants& constants = scope.Constants();
    int preloads = 0;
    GameplayAds ads;
    // The count goes up before the throw, so the failing second call is counted too.
    ads.PreloadADIngoreReady = [&] {
        ++preloads;
        if (preloads == 2)
            throw std::runtime_error("adapter failed");
    };
    constants.SetAds(std::move(ads));
    // The callback is set but the switch is off by default, so nothing may be called.
    constants.preloadADIngoreReady();
    EXPECT_EQ(preloads, 0);
    constants.OpenPreloadADIngoreReady = true;
    constants.preloadADIngoreReady();
    EXPECT_EQ(preloads, 1);
    EXPECT_THROW(constants.preloadADIngoreReady(), std::runtime_error) << "a failure reaches the caller";
}
