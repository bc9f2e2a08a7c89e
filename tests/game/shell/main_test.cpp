/*
 * Checks the entry component Main: logging in, moving to the next level, the rating prompt and the
 * reaction to focus changes. The login tests swap the game server for a scripted one and step the
 * game's clock to set times, comparing how many requests have gone out. The other tests use a
 * complete TestGame and watch one outlet of Main, such as the tracker, the platform bridge or the
 * song level. Game start is switched off except in the focus test, which needs music playing.
 */
#include "game/shell/main.h"

#include "engine/storage/key_value_store.h"
#include "game/shell/background_music.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/song_level.h"
#include "game/tracking/event_tracker.h"
#include "game/shell/scenes_manager.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

/// A game server that counts the login requests, fails them on the way while told to, and
/// answers when the test says so.
class ScriptedGameServer final : public GameServerClient {
public:
    // Logs the type and drops the request; no answer ever comes from here, only from Reply. While
    // unreachable, each send also counts as a failure.
    void SendMessage(std::unique_ptr<CGData> request) override
    {
        sent.push_back(request->TypeName());
        if (unreachable)
            ++failures;
    }
    void SetUrl(std::string_view) override { }
    Subscription AddHandler(std::string_view type, Handler handler) override
    {
        // The list for a type is created on first use, so handlers can be added in any order.
        return handlers[std::string(type)].Add(std::move(handler));
    }
    [[nodiscard]] int ConsecutiveFailures() const override { return failures; }

    void Reply(const nlohmann::json& body)
    {
        // Cleared before the handlers run, so they already see a server that answers. This is the
        // only place the count returns to zero; switching unreachable off merely stops it growing.
        failures = 0;
        handlers["GCData_Song_Get_User"].Notify(body);
    }

    std::vector<std::string> sent;
    bool unreachable = false;

private:
    int failures = 0;
    std::map<std::string, ListenerList<Handler>> handlers;
};

// The smallest valid request: the tests look at its type name and nothing else, so the body is an
// empty object.
struct LoginRequest final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Song_Get_User"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override { return nlohmann::ordered_json::object(); }
};

/// The entry component of a game whose scenes and config never start, logging in to a
/// scripted server; what the login reply starts is counted.
struct LoginFixture {
    LoginFixture()
        : game(Options())
        , main(game.GetGame().GetMain())
    {
        // A factory is passed rather than one request because sending gives up ownership, and a
        // resend needs a new object.
        main.ConnectGameServer(server, [] { return std::make_unique<LoginRequest>(); });
        main.AddAfterLogin([this] { ++afterLogin; });
    }
    static TestGame::Options Options()
    {
        TestGame::Options options;
        options.runStart = false;
        return options;
    }
    [[nodiscard]] double Now() { return game.GetEngine().Clock().Time(); }
    // Takes a moment on the game clock, not a duration: from 2.5, AdvanceTo(3.5) runs one second.
    // Times must therefore rise within a test.
    void AdvanceTo(double time) { game.Advance(time - Now()); }

    // Must stay before main, which is bound to a part of this game during construction.
    TestGame game;
    Main& main;
    ScriptedGameServer server;
    int afterLogin = 0;
};

class RecordingTracker final : public EventTracker {
public:
    void trackEvent(std::string_view name, const Parameters& parameters) override
    {
        // The name is copied into a string because the view need not outlive the call.
        events.emplace_back(std::string(name), parameters);
    }
    std::vector<std::pair<std::string, Parameters>> events;
};

/// Stands in for the song level while it lives and records the pauses asked of it.
class PauseRecordingLevel final : public SongLevel {
public:
    /// Takes the place of the game's song level in the scene flow while it lives.
    explicit PauseRecordingLevel(Game& game)
        : slot(game.Scenes().GetSeams().songLevel)
        , previous(std::exchange(slot, this))
    {
    }
    // Puts the former level back, so this object has to be destroyed before the game whose slot it
    // refers to.
    ~PauseRecordingLevel() override { slot = previous; }
    void Init() override { }
    void LoadLevel(int, bool) override { }
    [[nodiscard]] bool HasLevelData(int) const override { return true; }
    void SetVolume(bool) override { }
    void SetPause(bool paused) override { pauses.push_back(paused); }
    std::vector<bool> pauses;

private:
    // A reference to the scene flow's own pointer. It must be declared before previous, whose
    // initialiser writes this object through it and keeps the old value.
    SongLevel*& slot;
    SongLevel* previous;
};

} // namespace

// Login runs as a routine that checks the network each second, sends, and resends after 6 s
// without an answer. The first reply sets isInit, which ends the routines and makes later replies
// and starts do nothing.
TEST(Main, LoginWaitsForTheNetworkResendsEverySixSecondsAndTakesOnlyTheFirstReply)
{
    LoginFixture f;
    Engine& engine = f.game.GetEngine();
    engine.Network().Set(NetworkReachability::NotReachable);
    f.main.SendLoginHandler();
    f.main.SendLoginHandler(); // a second start before the reply runs beside the first
    f.AdvanceTo(2.5);
    EXPECT_TRUE(f.server.sent.empty()) << "nothing is sent while offline";

    // The network is checked every second: the requests go at 3 s, and again at 9 s.
    engine.Network().Set(NetworkReachability::ViaLocalAreaNetwork);
    f.AdvanceTo(3.5);
    EXPECT_EQ(f.server.sent.size(), 2U) << "each routine sends once the network is back";
    f.AdvanceTo(8.5);
    EXPECT_EQ(f.server.sent.size(), 2U);
    // Both routines sent at 3 s and resend at 9 s, which doubles the count from 2 to 4.
    f.AdvanceTo(9.5);
    EXPECT_EQ(f.server.sent.size(), 4U) << "unanswered requests are sent again after 6 s";

    // The category goes to both main and the constants but not into the store, and the after-login
    // callback runs once.
    f.server.Reply({{"userID", 77}, {"currentSongType", 2}});
    EXPECT_TRUE(f.main.isInit);
    EXPECT_EQ(f.game.GetGame().Constants().PlayId, 77);
    EXPECT_EQ(f.main.currentSongType, 2);
    EXPECT_EQ(f.game.GetGame().Constants().changeSongType, 2);
    EXPECT_FALSE(engine.Store().HasKey("currentSongType")) << "the server's category is not stored";
    EXPECT_EQ(f.afterLogin, 1);

    f.server.Reply({{"userID", 5}, {"currentSongType", 1}});
    EXPECT_EQ(f.game.GetGame().Constants().PlayId, 77) << "a second reply changes nothing";
    EXPECT_EQ(f.main.currentSongType, 2);
    EXPECT_EQ(f.afterLogin, 1) << "nor starts the pool again";
    // 13 s covers two resend periods, so a routine that was still alive would have sent again.
    f.game.Advance(13);
    EXPECT_EQ(f.server.sent.size(), 4U) << "both routines ended with the reply";
    f.main.SendLoginHandler();
    f.game.Advance(1);
    EXPECT_EQ(f.server.sent.size(), 4U) << "no login after the answer";
}

// The wait after a failed send doubles from 1 s and is capped at 30 s, so a server that is down is
// not flooded while the login never gives up.
TEST(Main, ALoginThatCannotReachTheServerIsRetriedWithGrowingWaits)
{
    LoginFixture f;
    f.server.unreachable = true;
    f.main.SendLoginHandler();
    // Sent at 0 s, then 1, 2, 4, 8, 16 and 30 s after each failure.
    struct Check {
        double time;
        std::size_t sent;
    };
    // Adding up the waits puts the sends at 0, 1, 3, 7, 15, 31, 61 and 91 s. The checks sit half a
    // second to either side of most of these, so a send that is early or late is caught.
    for (const Check& check : {Check {0.5, 1}, Check {1.5, 2}, Check {2.5, 2}, Check {3.5, 3}, Check {6.5, 3},
             Check {7.5, 4}, Check {14.5, 4}, Check {15.5, 5}, Check {30.5, 5}, Check {31.5, 6}, Check {60.5, 6},
             Check {61.5, 7}, Check {90.5, 7}, Check {91.5, 8}}) {
        f.AdvanceTo(check.time);
        EXPECT_EQ(f.server.sent.size(), check.sent) << "at " << f.Now() << " s";
    }
    // Reachable again but unanswered: back to a resend every 6 s; it keeps trying.
    f.server.unreachable = false;
    // The 30 s wait begun at 91 s still runs out first, giving the ninth send at 121 s. That one
    // does not fail, so the tenth follows 6 s later, at 127 s.
    f.AdvanceTo(121.5);
    EXPECT_EQ(f.server.sent.size(), 9U);
    f.AdvanceTo(127.7);
    EXPECT_EQ(f.server.sent.size(), 10U);
}

TEST(Main, NextLevelSavesTheLevelAndSendsItToAnalytics)
{
    TempDir data;
    TestGame::Options options = LoginFixture::Options();
    options.dataDir = data.Path();
    {
        TestGame game(options);
        // Written after this game has read its level, so it is the next game on the same directory
        // that starts from 41.
        game.GetEngine().Store().SetInt("num_Level_Id", 41);
    }
    {
        TestGame game(options);
        Main& main = game.GetGame().GetMain();
        EXPECT_EQ(main.reallevelId, 42) << "the stored level is read at start";
        RecordingTracker tracker;
        main.SetTracker(&tracker);
        std::vector<std::string> heard;
        // Records reallevelId as the listener sees it: 43 shows that the level has changed before
        // listeners are called, and the list shows they run in order of subscription.
        Subscription first = main.Subscribe([&] { heard.push_back("first:" + std::to_string(main.reallevelId)); });
        Subscription second = main.Subscribe([&] { heard.push_back("second"); });

        main.NextLevel();
        // The tracker is destroyed before the game, so it is detached first.
        main.SetTracker(nullptr);
        ASSERT_EQ(tracker.events.size(), 1U);
        EXPECT_EQ(tracker.events[0].first, "Level");
        EXPECT_EQ(tracker.events[0].second, (EventTracker::Parameters {{"levelId", "42"}})) << "the level just passed";
        EXPECT_EQ(main.reallevelId, 43);
        EXPECT_EQ(heard, (std::vector<std::string> {"first:43", "second"}));
        EXPECT_TRUE(game.GetGame().Constants().nextLevel);
    }
    TestGame restarted(options);
    EXPECT_EQ(restarted.GetGame().GetMain().levelId, 42) << "the new level is saved at once";
}

// The prompt comes at the first level end where levelId is at least CommentPrompt. With 3 due, a
// start from 0 prompts at 3, while a start from 7 is already past it and prompts at 8. Zero or a
// negative number switches it off.
TEST(Main, TheRatingPromptIsOfferedOnceWhenItsLevelIsReached)
{
    struct Case {
        int due; // the config's CommentPrompt
        int startLevel; // levels passed before
        std::vector<int> promptedAfter; // levelId after each NextLevel that prompted
    };
    for (const Case& c : {Case {0, 0, {}}, Case {-2, 0, {}}, Case {3, 0, {3}}, Case {3, 7, {8}}}) {
        SCOPED_TRACE(testing::Message() << "due " << c.due << ", from level " << c.startLevel);
        TestGame::Options options = LoginFixture::Options();
        options.recordBridge = true;
        TestGame game(options);
        Main& main = game.GetGame().GetMain();
        game.GetGame().Constants().CommentPrompt = c.due;
        main.levelId = c.startLevel;
        // Both numbers are set by hand, so the rule that reallevelId is one above levelId has to
        // be kept here.
        main.reallevelId = c.startLevel + 1;
        std::vector<int> prompted;
        for (int level = 0; level < 5; ++level) {
            // The bridge's count only grows, so comparing before and after tells which level end
            // prompted.
            const int before = game.RecordedBridge()->CountOf("ShowCommentPrompt");
            main.NextLevel();
            if (game.RecordedBridge()->CountOf("ShowCommentPrompt") > before)
                prompted.push_back(main.levelId);
        }
        EXPECT_EQ(prompted, c.promptedAfter);
        EXPECT_EQ(game.GetEngine().Store().HasKey("First_CommentPrompt"), !c.promptedAfter.empty());
    }

    // Offered already in an earlier run (or by the red-packet flow): never again.
    TestGame::Options options = LoginFixture::Options();
    options.recordBridge = true;
    TestGame game(options);
    // With CommentPrompt at 1 the next level end would prompt, so the stored key is what holds it
    // back.
    game.GetEngine().Store().SetInt("First_CommentPrompt", 1);
    game.GetGame().Constants().CommentPrompt = 1;
    game.GetGame().GetMain().NextLevel();
    EXPECT_EQ(game.RecordedBridge()->CountOf("ShowCommentPrompt"), 0);
}

TEST(Main, FocusChangesPauseAndResumeTheMusicAndWhenConfiguredTheSong)
{
    for (bool focusMute : {false, true}) {
        SCOPED_TRACE(testing::Message() << "OnApplicationFocusMute " << focusMute);
        TestGame game;
        ASSERT_TRUE(game.WaitForAudioLoads());
        // The music starts after a delay, so the test runs just past it before checking that it
        // plays.
        game.Advance(BackgroundMusic::kStartDelay + 0.1);
        // Installed once the game is running and destroyed before it, at the end of each pass.
        PauseRecordingLevel level(game.GetGame());
        game.GetGame().Switches().OnApplicationFocusMute = focusMute;
        AudioSource& music = game.GetGame().Music().Source();
        ASSERT_TRUE(music.IsPlaying());

        game.GetEngine().NotifyFocus(false);
        EXPECT_FALSE(music.IsPlaying());
        game.GetEngine().NotifyFocus(true);
        EXPECT_TRUE(music.IsPlaying());
        // Losing focus pauses the song and regaining it resumes, so two calls are expected. With
        // the switch off the song is left alone, though the music still stops and resumes.
        const std::vector<bool> expected = focusMute ? std::vector<bool> {true, false} : std::vector<bool> {};
        EXPECT_EQ(level.pauses, expected);
    }
}
