/*
 * Checks what the game does around the red-packet client: the listener that decides between a free
 * opening and a video, the starter that shows the layer, the wheel badge and the floating button.
 * In ListenerTest a tap goes to the listener, which requests the credit at once or after the video
 * seam grants its reward; the scripted server's request count tells whether a credit was asked
 * for. Counters in the store decide about the free opening, the rating prompt and the
 * registration, so the order of taps matters within a test.
 */
#include "tests/game/redpacket/cash_test_fixture.h"

#include "engine/platform/analytics_sdk.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"
#include "game/redpacket/red_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"

namespace {

/// A game recording its phone-side calls, with a listener of its own whose video seam a test
/// answers, on a client logged in with a red packet waiting.
class ListenerTest : public RedPacketTest {
protected:
    ListenerTest()
        : recorded([] {
            TestGame::Options options;
            options.recordBridge = true;
            options.recordAnalytics = true;
            return options;
        }())
    {
    }

    void SetUp() override
    {
        cash.Answer("login/v2", Login(1234, 1.0F, true));
        cash.Answer("cash/v2", Cash(0.3F, 1.3F, true));
        cash.Answer("cash/record/v2", nlohmann::ordered_json {{"uuid", ""}, {"cashNum", 0}, {"createTime", ""}});
        seams.showRewardVideo = [this](std::string_view placement, std::function<void()> onReward) {
            videos.emplace_back(placement);
            // The placement is noted before the refusal, so a failed attempt is listed as well.
            if (!videoAvailable)
                return false;
            onReward();
            return true;
        };
        config.openCommentPromptPercent = 3;
        config.OpenRedTimes = 5;
        starter().RedPackets().Init(Config(), listener.get());
        ASSERT_TRUE(recorded.AwaitWork([this] { return starter().RedPackets().IsLoginSuccess(); }));
        // Takes the login out of the request counts; the scripted answers stay, so later openings
        // are still credited.
        cash.Clear();
    }

    Game& starter() { return recorded.GetGame(); }
    KeyValueStore& Store() { return recorded.GetEngine().Store(); }
    /// A tap on open, and its credit (if any) answered.
    void Open()
    {
        listener->onOpen();
        // Waits for two things: no request under way, and no reply left unhandled in the
        // transport's buffer. It also returns when the tap sent nothing.
        ASSERT_TRUE(recorded.AwaitWork([this] {
            return starter().Http().Pending() == 0 && !starter().RedPackets().Client().Transport().HasBufferedMessage();
        }));
    }

    // A game besides the fixture's own, since the recording options are given at construction. It
    // must be declared before the listener, whose initializer reads it and which is destroyed
    // first.
    TestGame recorded;
    IdiomConfig config;
    RedPacketSeams seams;
    std::vector<std::string> videos;
    bool videoAvailable = true;
    // SetUp fills seams after this object exists, so the video seam takes effect only if the
    // listener looks at the fixture's object and not at a copy made here. config comes through a
    // function, so changes made by a test are seen at the next call.
    std::unique_ptr<RedManagerListener> listener = std::make_unique<RedManagerListener>(
        RedManagerListener::Services {recorded.GetGame().RedPackets(), recorded.GetEngine().Store(),
            recorded.GetGame().Constants(), recorded.GetGame().GetMain(), recorded.GetEngine().Bridge(),
            recorded.GetEngine().Analytics(), nullptr, nullptr, [this] { return config; }},
        seams);
};

TEST_F(ListenerTest, TheFirstRedPacketOpensAtOnceAndEveryLaterOneAfterAVideo)
{
    Open();
    EXPECT_TRUE(Store().HasKey("First_Red_Open"));
    EXPECT_TRUE(videos.empty());
    EXPECT_EQ(cash.Count("cash/v2"), 1);

    Open();
    EXPECT_EQ(videos, std::vector<std::string> {"OpenRed"});
    EXPECT_EQ(cash.Count("cash/v2"), 2);
    // Counts the openings by video; the free one is left out, so two openings make 1.
    EXPECT_EQ(Store().GetInt("Red_Times"), 1);

    videoAvailable = false;
    Open();
    EXPECT_EQ(cash.Count("cash/v2"), 2) << "no video, no credit: the popup stays up";
    EXPECT_EQ(Store().GetInt("Red_Times"), 1);
    EXPECT_EQ(Store().GetInt("OpenRedTimes"), 3) << "every tap that reached the listener";
}

TEST_F(ListenerTest, OpeningCountsStopAtTheLargestInt)
{
    constexpr int kMax = 2147483647;
    // With this key present the free opening is used up, so both openings below go through a video
    // and reach Red_Times.
    Store().SetInt("First_Red_Open", 1);
    Store().SetInt("OpenRedTimes", kMax);
    Store().SetInt("Red_Times", kMax - 1);
    // Two rounds are needed: the first takes Red_Times from kMax - 1 to kMax, the second finds it
    // there and must leave it.
    for (int open = 0; open < 2; ++open)
        Open();
    EXPECT_EQ(Store().GetInt("OpenRedTimes"), kMax);
    EXPECT_EQ(Store().GetInt("Red_Times"), kMax);
    EXPECT_EQ(cash.Count("cash/v2"), 2) << "each opening still credits";
}

TEST_F(ListenerTest, VideoOpeningsBringTheRatingPromptAndTheAttributionRegistrationOnce)
{
    Open(); // the free one: tap 1
    const auto prompts = [this] { return recorded.RecordedBridge()->CountOf("ShowCommentPrompt"); };
    const auto registrations = [this] {
        return recorded.RecordedAnalytics()->CallsOf(AnalyticsSdkKind::AdAttribution, "register");
    };
    starter().Constants().PlayId = 777;
    // The two counts run one apart, the free opening being tap 1. Tap 4 is the third video opening
    // and brings the prompt, matching the 3 set in SetUp; tap 5 brings the registration, matching
    // OpenRedTimes, which includes the free tap.
    for (int tap = 2; tap <= 7; ++tap) {
        SCOPED_TRACE(tap);
        Open();
        const int videoOpenings = tap - 1;
        EXPECT_EQ(prompts(), videoOpenings >= 3 ? 1 : 0) << "after the third video opening, once";
        EXPECT_EQ(registrations().size(), tap >= 5 ? 1U : 0U) << "at the first video opening from tap 5 on, once";
    }
    ASSERT_EQ(registrations().size(), 1U);
    EXPECT_EQ(registrations().front().arguments, (std::vector<std::string> {"777", "777"}));
}

TEST_F(ListenerTest, TheCashLoginFillsTheGlobalsButTheGameServersIdWins)
{
    GCLogin login;
    login.id = 1234;
    login.surplusTurntableNum = 4;
    GameplayConstants& constants = starter().Constants();
    // With -1 the cash login's id is taken over; once 10001 is there, the same login leaves it
    // alone.
    constants.PlayId = -1;
    listener->onInitSuccess(login);
    EXPECT_EQ(constants.PlayId, 1234) << "stands in until the game server answers";
    EXPECT_EQ(starter().GetMain().wheelCount, 4);
    constants.PlayId = 10'001; // the game server's login
    listener->onInitSuccess(login);
    EXPECT_EQ(constants.PlayId, 10'001);
}

TEST_F(ListenerTest, TheStarterShowsTheLayerAndStartsTheMarqueeOnceAndStartsNothingWhileOff)
{
    RedEnvelopeManager& redPackets = starter().RedPackets();
    int marquees = 0;
    RedManager starterOf(RedManager::Services {redPackets, Store(), starter().Constants(), starter().GetMain(),
                             recorded.GetEngine().Bridge(), recorded.GetEngine().Analytics(), nullptr, nullptr,
                             [this] { return config; }},
        recorded.GetEngine().Loop());
    starterOf.GetSeams().startMarquee = [&marquees] { ++marquees; };

    config.redPacketConfig = Config();
    config.redPacketConfig.isOpenRedEnvelope = false;
    // Set to the opposite first, so the false read after Step must come from the record.
    starter().Constants().isOpenRedEnvelope = true;
    starterOf.Step();
    EXPECT_FALSE(starter().Constants().isOpenRedEnvelope) << "the switch is taken";
    EXPECT_FALSE(starterOf.Loaded());

    config.redPacketConfig.isOpenRedEnvelope = true;
    // Different intervals tell the two calls apart: the second Init brings the settings to 55
    // without starting the marquee again.
    config.redPacketConfig.getRedPacketFailInterval = 44;
    starterOf.Init(config);
    config.redPacketConfig.getRedPacketFailInterval = 55;
    starterOf.Init(config);
    EXPECT_TRUE(starterOf.Loaded());
    EXPECT_EQ(marquees, 1);
    EXPECT_TRUE(redPackets.Screens()->Root()->ActiveSelf()) << "the layer is shown";
    EXPECT_EQ(redPackets.Config().getRedPacketFailInterval, 55) << "every record refreshes the settings";
    // Gives a second login, if one were sent, time to reach the server before the count is read.
    recorded.AwaitWork([this] { return starter().Http().Pending() == 0; });
    EXPECT_EQ(cash.Count("login/v2"), 0) << "the client was started already: no second login";
}

TEST_F(RedPacketTest, TheWheelBadgeFollowsTheSpinsLeft)
{
    Node& badge = game.GetGame().TopBarLayer().AddChild("Badge");
    Main& main = game.GetGame().GetMain();
    Redtips tips(badge, Redtips::RedTipsType::Wheel, main, game.GetEngine().Loop());
    main.wheelCount = 2;
    // The badge follows the count from the game loop, so time has to advance after a change before
    // it is read.
    game.Advance(0.02);
    EXPECT_TRUE(badge.ActiveSelf());
    main.wheelCount = 0;
    game.Advance(0.02);
    EXPECT_FALSE(badge.ActiveSelf());
}

} // namespace

namespace {

TEST_F(RedPacketTest, TheFloatingButtonSitsOnTheAnchorOfThePanelOnScreen)
{
    Start(Config());
    Manager().Show(); // as the starter does
    ScenesManager& scenes = game.GetGame().Scenes();
    Node* button = Screens().At(RedEnvelopeScreens::kGetCash);
    ASSERT_TRUE(button && button->ActiveInHierarchy());
    // Centres may differ by less than one unit on either axis, which absorbs rounding in the
    // layout.
    const auto near = [](Vec2 a, Vec2 b) { return std::abs(a.x - b.x) < 1 && std::abs(a.y - b.y) < 1; };
    ASSERT_TRUE(game.Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
    // The button's anchor belongs to the panel on screen, so the comparison waits until the change
    // of panels has had half a second.
    game.Advance(0.5);
    ASSERT_TRUE(scenes.LevelPanelOpen());
    EXPECT_TRUE(near(button->WorldCenter(), scenes.GameSceneRedPos()->WorldCenter()));
    scenes.CloseFillGameScene();
    game.Advance(0.5);
    EXPECT_TRUE(near(button->WorldCenter(), scenes.MainSceneRedPos()->WorldCenter()));
}

} // namespace
