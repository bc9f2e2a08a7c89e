/*
 * Drives the game through taps and simulated time, and checks how control passes between the
 * launch scene, the home panel and the level panel. Tests that use AtLaunch begin on the launch
 * scene, while the rest begin with the main scene already entered. A tap or a call sets something
 * off, time is advanced where the effect needs frames, and the outcome is read from the scene
 * tree, the scenes manager, the toast or a recorder. Recorders and lambdas are plugged into the
 * scene flow's seams, so a test can compare what a panel asked for with an exact list.
 */
#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/slider.h"
#include "engine/scene/text.h"
#include "engine/scene/toggle.h"
#include "game/shell/background_music.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/home_scene.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/main_scene.h"
#include "game/shell/picture_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/setting_popup.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/shell/song_level.h"
#include "game/tracking/event_tracker.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

namespace {

// The paths end in a slash so that a button's name can be appended. The home panel and the level
// panel are siblings under the main scene, which is why one can cover the other.
const std::string kHome = "Panels/Home/";
const std::string kHomePanel = "Panels/MainScene/HomePanel/";
const std::string kLevelPanel = "Panels/MainScene/PictureScene/";

// Gives the text only while a toast is playing, so words left in the node by an earlier toast do
// not count. A missing node, a missing text widget and no toast all give an empty string.
std::string ToastText(TestGame& game)
{
    const Node* tips = game.GetGame().TipsLayer().FindInDescendants("Tips");
    const Text* text = tips ? tips->GetWidget<Text>() : nullptr;
    return game.GetGame().Tips().Playing() && text ? text->GetText() : std::string {};
}

// Stops at the launch scene. With default options a TestGame has entered the main scene by the
// time its constructor returns, which the tests that tap the home panel straight away rely on.
TestGame::Options AtLaunch()
{
    TestGame::Options options;
    options.enterMainScene = false;
    return options;
}

/// Stands in for the game's song level while it lives (make it after the game) and records
/// what the level panel asks of it.
class RecordingSongLevel final : public SongLevel {
public:
    /// Takes the place of the game's song level in the scene flow while it lives.
    explicit RecordingSongLevel(Game& game)
        : slot(game.Scenes().GetSeams().songLevel)
        , previous(std::exchange(slot, this))
    {
    }
    // Puts back the level that was there before. The slot lies inside the game, so this object has
    // to be destroyed first, which declaring it after the game ensures.
    ~RecordingSongLevel() override { slot = previous; }
    void Init() override { ++inits; }
    void LoadLevel(int level, bool isNew) override { loads.push_back({level, isNew}); }
    // The level number is ignored: one flag answers for all levels, and a test can flip it between
    // two taps.
    [[nodiscard]] bool HasLevelData(int) const override { return hasData; }
    void SetVolume(bool) override { }
    void SetPause(bool) override { }

    struct Load {
        int level;
        bool isNew;
        // Lets a whole list of loads be compared in one EXPECT_EQ, order and duplicates included.
        bool operator==(const Load&) const = default;
    };
    int inits = 0;
    std::vector<Load> loads;
    bool hasData = true;

private:
    // A reference to the seam's own pointer, not a copy, so writing to it changes what the scene
    // flow calls. It must stay declared above previous: members are initialised in declaration
    // order, and the initialiser of previous already writes through slot.
    SongLevel*& slot;
    SongLevel* previous;
};

class RecordingTracker final : public EventTracker {
public:
    // Keeps the names in call order and drops the parameters. The string built here owns its
    // characters, so it stays valid after the caller's view is gone.
    void trackEvent(std::string_view eventName, const Parameters&) override { events.emplace_back(eventName); }
    std::vector<std::string> events;
};

} // namespace

TEST(SceneFlow, PlayWithoutConsentOnlyShowsTheToast)
{
    TestGame game(AtLaunch());
    ScenesManager& scenes = game.GetGame().Scenes();
    ASSERT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene);
    EXPECT_FALSE(game.GetGame().TopBarLayer().ActiveSelf()) << "lives and coins belong to the main scene";

    ASSERT_TRUE(game.Tap(kHome + "Play").Ok());
    EXPECT_EQ(ToastText(game), HomeScene::kPrivacyToast);
    EXPECT_TRUE(game.GetEngine().GetScene().Find(kHome + "Play")->ActiveSelf());
    EXPECT_FALSE(game.GetEngine().GetScene().Find(kHome + "Progress")->ActiveSelf());

    // Long enough for the background load to finish without Play having been accepted, so the
    // checks below tell "loaded" apart from "active": the node exists but is switched off.
    game.Advance(3);
    EXPECT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene) << "the main scene waits for the player";
    const Node* mainScene = game.GetEngine().GetScene().Find("Panels/MainScene");
    ASSERT_NE(mainScene, nullptr) << "the main scene loads in the background all the same";
    EXPECT_FALSE(mainScene->ActiveSelf());
    EXPECT_EQ(game.GetGame().Lives().Lives(), 5);
}

TEST(SceneFlow, AMainSceneThatCannotBeBuiltIsToldAndPlayStaysUsable)
{
    // The built assets, with a main scene template that does not parse.
    TempDir assets;
    // Everything except Scenes is linked, which is cheap. Scenes has to be a real copy, because
    // writing the broken file through a link would change the built assets that other tests use.
    for (const auto& entry : std::filesystem::directory_iterator(BuildDir() / "assets")) {
        if (entry.path().filename() != "Scenes")
            std::filesystem::create_directory_symlink(entry.path(), assets / entry.path().filename());
    }
    std::filesystem::copy(BuildDir() / "assets" / "Scenes", assets / "Scenes");
    // Opening the stream empties the copied file, and the temporary closes it at the end of the
    // statement, so the cut-off JSON is on disk before the game starts.
    std::ofstream(assets / "Scenes" / "MainScene.json") << "{ \"name\": \"MainScene\", ";
    TestGame::Options options = AtLaunch();
    options.assetsDir = assets.Path();
    TestGame game(options);
    ScenesManager& scenes = game.GetGame().Scenes();
    // The load starts by itself at launch, so its failure is already recorded here, before the
    // player has tapped anything.
    game.Advance(0.5);
    EXPECT_NE(scenes.MainSceneFailure().find("MainScene.json"), std::string::npos) << scenes.MainSceneFailure();

    ASSERT_TRUE(game.Tap(kHome + "PrivacyPolicy").Ok());
    // The second press shows that a failed attempt leaves nothing behind that blocks the next one.
    // Consent is given once, before the loop, and holds for both presses.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(testing::Message() << "press " << press);
        ASSERT_TRUE(game.Tap(kHome + "Play").Ok());
        game.Advance(0.2);
        const std::string toast = ToastText(game);
        EXPECT_TRUE(toast.starts_with(HomeScene::kLoadFailedToast)) << toast;
        EXPECT_NE(toast.find("MainScene.json"), std::string::npos) << toast;
        EXPECT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene);
        EXPECT_TRUE(game.GetEngine().GetScene().Find(kHome + "Play")->ActiveSelf()) << "play is usable again";
        EXPECT_FALSE(game.GetEngine().GetScene().Find(kHome + "Progress")->ActiveSelf());
        // Waits until the first toast has faded out completely. Otherwise the second round could
        // read the text of the first press and pass without a new toast.
        game.Advance(TipsManager::kFadeOutStartSeconds + TipsManager::kFadeOutSeconds + 0.2);
    }
}

TEST(SceneFlow, ConsentAndPlayFillTheBarAndActivateTheMainScene)
{
    TestGame game(AtLaunch());
    ScenesManager& scenes = game.GetGame().Scenes();
    HomeScene* home = scenes.Home();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(game.Tap(kHome + "PrivacyPolicy").Ok());
    EXPECT_TRUE(home->PrivacyAccepted());
    ASSERT_TRUE(game.Tap(kHome + "Play").Ok());
    EXPECT_FALSE(game.GetEngine().GetScene().Find(kHome + "Play")->ActiveSelf());
    EXPECT_TRUE(game.GetEngine().GetScene().Find(kHome + "Progress")->ActiveSelf());

    std::vector<float> bar;
    // The frame limit ends the loop if the main scene never activates; the assertion after it then
    // reports the failure. The home pointer is used only while the launch scene is active, because
    // that scene is destroyed soon after the switch.
    for (int frame = 0; frame < 120 && scenes.ActiveScene() == ScenesManager::kHomeScene; ++frame) {
        // Sampled before the frame is advanced, so the last entry is the value the bar had going
        // into the frame that switched scenes.
        bar.push_back(home->BarValue());
        game.Advance(HeadlessHost::kFrameSeconds);
    }
    ASSERT_EQ(scenes.ActiveScene(), ScenesManager::kMainScene);
    // Guards the read of bar[1] below and shows that the switch took several frames.
    ASSERT_GE(bar.size(), 3U);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "the bar never goes back";
    EXPECT_GT(bar[1], 0.0F) << "the bar follows the load's progress while it builds";
    EXPECT_FLOAT_EQ(bar.back(), 1.0F) << "the scene activates only once the bar is full";

    // The launch scene may outlive the switch by a moment, so one more frame passes before the
    // test looks for its removal.
    game.Advance(HeadlessHost::kFrameSeconds);
    EXPECT_EQ(game.GetEngine().GetScene().Find("Panels/Home"), nullptr) << "the launch scene is gone";
    EXPECT_EQ(scenes.Home(), nullptr);
    EXPECT_TRUE(game.GetGame().TopBarLayer().ActiveSelf());
    Node* panel = game.GetEngine().GetScene().Find("Panels/MainScene/HomePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ActiveInHierarchy());
    EXPECT_EQ(panel->Find<Text>(MainScene::kLevel)->GetText(), "Level.1");

    // The music needs both its loaded audio and its start delay, so the loads are awaited first
    // and simulated time then goes just past the delay.
    ASSERT_TRUE(game.WaitForAudioLoads());
    game.Advance(BackgroundMusic::kStartDelay + 0.1);
    EXPECT_TRUE(game.GetGame().Music().Source().IsPlaying()) << "the music starts with the main scene";
}

TEST(SceneFlow, ALoadDoneBeforePlayStillFillsTheBarAtOneUnitASecond)
{
    TestGame game(AtLaunch());
    // Gives the load time to finish before Play, so from then on only the bar's own speed holds
    // the main scene back.
    game.Advance(1);
    ScenesManager& scenes = game.GetGame().Scenes();
    HomeScene* home = scenes.Home();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(game.Tap(kHome + "PrivacyPolicy").Ok());
    ASSERT_TRUE(game.Tap(kHome + "Play").Ok());
    game.Advance(0.5);
    // At one unit a second the bar should read 0.5 after 0.5 s; two frames of tolerance cover the
    // step on which filling starts. The later steps bring the total to 0.9 s, still short of full,
    // and then to 1.1 s, past it.
    EXPECT_NEAR(home->BarValue(), 0.5, 2 * HeadlessHost::kFrameSeconds);
    EXPECT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene);
    game.Advance(0.4);
    EXPECT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene) << "still filling after 0.9 s";
    game.Advance(0.2);
    EXPECT_EQ(scenes.ActiveScene(), ScenesManager::kMainScene);
}

TEST(SceneFlow, PrivacyLinkOpensThePolicyPageFromTheSettings)
{
    TestGame::Options options = AtLaunch();
    options.recordBridge = true;
    TestGame game(options);
    Settings& settings = game.GetEngine().GetSettings();
    settings.Set("serverHost", "http://127.0.0.1:9000");
    // The placeholder names the setting above, so the expected call holds the host followed by the
    // path. This shows that the link comes from the settings and is expanded before it reaches the
    // bridge.
    settings.Set(HomeScene::kPrivacySetting, "${serverHost}/privacy.html");
    ASSERT_TRUE(game.Tap(kHome + "PrivacyLink").Ok());
    const RecordingPlatformBridge::Call expected {"OpenWebView", {"http://127.0.0.1:9000/privacy.html", "隐私政策"}};
    // The count is checked separately, because the search below would also succeed if the page
    // were opened twice.
    EXPECT_EQ(game.RecordedBridge()->CountOf("OpenWebView"), 1);
    const auto calls = game.RecordedBridge()->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end());
}

TEST(SceneFlow, StartNeedsLivesThenOpensTheLevelPanelAndBackResumesTheMusic)
{
    TestGame game;
    ASSERT_TRUE(game.WaitForAudioLoads());
    game.Advance(BackgroundMusic::kStartDelay + 0.1);
    Game& shell = game.GetGame();
    ScenesManager& scenes = shell.Scenes();
    ASSERT_TRUE(shell.Music().Source().IsPlaying());

    // Uses up the five lives a new game starts with, so the next tap on start has none to work
    // with.
    for (int i = 0; i < 5; ++i)
        shell.Lives().RemoveLife();
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    EXPECT_TRUE(shell.Windows().IsShown(WindowType::BuyLivesWindow));
    EXPECT_FALSE(scenes.LevelPanelOpen());
    EXPECT_TRUE(scenes.GetMainScene()->StartUsable()) << "a refusal for lives leaves the button usable";
    shell.Windows().HideWindow(WindowType::BuyLivesWindow);
    // Gives the window time to go away, since a tap on a covered button returns an error, as the
    // end of this test shows.
    game.Advance(0.3);

    // A single life is enough to get in.
    shell.Lives().AddLife();
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    ASSERT_TRUE(scenes.LevelPanelOpen());
    EXPECT_FALSE(shell.Music().Source().IsPlaying()) << "the level's song plays instead";
    // The home panel is made transparent, not removed: its button can still be found, and the tap
    // below fails because something covers it.
    EXPECT_FLOAT_EQ(scenes.GetMainScene()->Root()->Alpha(), 0);
    EXPECT_FALSE(scenes.GetMainScene()->StartUsable());
    EXPECT_TRUE(game.Tap(kHomePanel + "startFillGame").GetError().message.find("covered") != std::string::npos)
        << "the hidden home panel takes no taps";

    ASSERT_TRUE(game.Tap(kLevelPanel + "Home").Ok());
    EXPECT_FALSE(scenes.LevelPanelOpen());
    EXPECT_FLOAT_EQ(scenes.GetMainScene()->Root()->Alpha(), 1);
    EXPECT_TRUE(scenes.GetMainScene()->StartUsable());
    EXPECT_TRUE(shell.Music().Source().IsPlaying()) << "the music is back with the home panel";
}

TEST(SceneFlow, LevelPanelDrivesTheSongLevelAndItsSeams)
{
    TestGame game;
    // Declared after the game so that it is destroyed first and can put the game's own level back.
    RecordingSongLevel level(game.GetGame());
    Game& shell = game.GetGame();
    ScenesManager& scenes = shell.Scenes();
    std::vector<Vec2> redPositions;
    int bubbles = 0;
    std::vector<int> categoryChanges;
    scenes.GetSeams().setRedPos = [&](Vec2 position) { redPositions.push_back(position); };
    scenes.GetSeams().showAdBubble = [&] { ++bubbles; };
    scenes.GetSeams().songChangeType = [&](int type) { categoryChanges.push_back(type); };

    // The first opening runs with a song type that differs from the current one. Before the
    // second, the two are made equal, so the list of category changes must hold just the 2.
    shell.Constants().changeSongType = 2;
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    ASSERT_TRUE(game.Tap(kLevelPanel + "Home").Ok());
    shell.Constants().changeSongType = shell.GetMain().currentSongType;
    // Set only before the second opening, so the first must show no bubble. The direct
    // StartFillingGame call that follows must add none either, which proves that the flag was used
    // up.
    shell.Constants().nextLevel = true;
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    scenes.GetPictureScene()->StartFillingGame(true);

    EXPECT_EQ(level.inits, 1) << "the song level starts once";
    // The two openings through the start button ask for level 1 with isNew false, and the direct
    // call passes its true on. The level number stays at 1 because nothing here advances it.
    const std::vector<RecordingSongLevel::Load> expected {{1, false}, {1, false}, {1, true}};
    EXPECT_EQ(level.loads, expected);
    EXPECT_EQ(bubbles, 1) << "one bubble after a passed level, the flag is cleared";
    EXPECT_EQ(categoryChanges, std::vector<int> {2});
    // Three reports for open, back and open again: opening gives the game scene's position and
    // going back gives the main scene's. The direct StartFillingGame call adds no report. The size
    // is asserted first because the next lines index into the list.
    ASSERT_EQ(redPositions.size(), 3U);
    EXPECT_EQ(redPositions[0], scenes.GameSceneRedPos()->WorldCenter());
    EXPECT_EQ(redPositions[1], scenes.MainSceneRedPos()->WorldCenter());
    EXPECT_NE(redPositions[0], redPositions[1]);
    ASSERT_NE(scenes.GetPictureScene()->LevelRoot(), nullptr);
    EXPECT_EQ(scenes.GetPictureScene()->LevelRoot()->WorldRect(), scenes.GetPictureScene()->Root()->WorldRect());
}

TEST(SceneFlow, ServerLevelsWithoutDataRefuseTheLevelPanel)
{
    TestGame game;
    RecordingSongLevel level(game.GetGame());
    level.hasData = false;
    Game& shell = game.GetGame();
    ScenesManager& scenes = shell.Scenes();
    RecordingTracker tracker;
    scenes.GetSeams().tracker = &tracker;
    int preloads = 0;
    scenes.GetSeams().preloadADIngoreReady = [&] { ++preloads; };

    // Switches to server levels, where a level's data may not have arrived yet.
    shell.Constants().Release = true;
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    EXPECT_FALSE(scenes.LevelPanelOpen());
    EXPECT_TRUE(scenes.GetMainScene()->StartUsable()) << "usable again at once";
    EXPECT_EQ(ToastText(game), ScenesManager::kLevelNotReadyToast);
    // Comparing the whole list also proves that the refusal is tracked once and that nothing else
    // was sent.
    EXPECT_EQ(tracker.events, std::vector<std::string> {"LevelDataLoadError"});

    level.hasData = true;
    game.Advance(1.5);
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    EXPECT_TRUE(scenes.LevelPanelOpen());
    // One preload for each tap on start, so the refused tap counts as well.
    EXPECT_EQ(preloads, 2);
}

TEST(SceneFlow, WithoutASongLevelThePanelStaysEmptyAndSaysSo)
{
    TestGame game;
    SongLevel*& slot = game.GetGame().Scenes().GetSeams().songLevel;
    // Empties the seam but keeps the game's level, so that it can be put back at the end.
    SongLevel* const gameLevel = std::exchange(slot, nullptr);
    // Has to exist before the tap, or the warning would be written before anything captures it.
    LogCapture log;
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    EXPECT_TRUE(game.GetGame().Scenes().LevelPanelOpen());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "no song level"));
    // The panel still opens and its level root exists; there is simply nothing beneath it.
    EXPECT_EQ(game.GetGame().Scenes().GetPictureScene()->LevelRoot()->ChildCount(), 0U);
    slot = gameLevel;
}

TEST(SceneFlow, HomePanelButtons)
{
    // Each button in a game of its own: what is set up before the tap, and what the tap did.
    struct Case {
        const char* name;
        const char* button;
        // May be left empty when a case needs no setup; the loop tests it first, because calling
        // an empty std::function throws.
        std::function<void(Game&)> before;
        std::function<void(TestGame&)> check;
    };
    int upgrades = 0;
    // Held in a shared pointer for the whole test, so the handler outlives the game that
    // subscribes it in the loop.
    const auto upgrade = std::make_shared<std::function<void(int)>>([&upgrades](int) { ++upgrades; });
    const Case cases[] = {
        {"rank before the login", "RankButton", {},
            [](TestGame& game) {
                EXPECT_EQ(ToastText(game), MainScene::kRankBeforeLoginToast);
                EXPECT_FALSE(game.GetGame().Windows().IsShown(WindowType::RankWindow));
            }},
        {"rank once logged in", "RankButton", [](Game& shell) { shell.Constants().PlayId = 42; },
            [](TestGame& game) { EXPECT_TRUE(game.GetGame().Windows().IsShown(WindowType::RankWindow)); }},
        {"fame", "FameButton", {},
            [](TestGame& game) { EXPECT_TRUE(game.GetGame().Windows().IsShown(WindowType::FameWindow)); }},
        {"pet", "PetButton", {},
            [](TestGame& game) { EXPECT_TRUE(game.GetGame().Windows().IsShown(WindowType::PetWindow)); }},
        {"upgrade", "UpgradeButton", [&upgrade](Game& shell) { shell.GetMain().SubscribeUpgrade(upgrade); },
            [&upgrades](TestGame& game) {
                // The tap runs the handler once, and calling the record's confirm runs it a second
                // time, so the count goes from 1 to 2.
                EXPECT_EQ(upgrades, 1);
                game.GetGame().Scenes().GetMainScene()->congratulationsWindowData.confirm();
                EXPECT_EQ(upgrades, 2) << "the congratulations record confirms with the upgrade";
            }},
        {"settings", "SettingBtn", [](Game& shell) { ASSERT_NE(shell.Settings(), nullptr); },
            [](TestGame& game) {
                ASSERT_NE(game.GetGame().Settings(), nullptr);
                EXPECT_TRUE(game.GetGame().Settings()->Visible());
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new game for each case, so a window opened or a login set by one cannot affect the
        // next.
        TestGame game;
        if (c.before)
            c.before(game.GetGame());
        ASSERT_TRUE(game.Tap(kHomePanel + "Buttons/" + c.button).Ok());
        c.check(game);
    }

    TestGame game;
    GameplayConstants& constants = game.GetGame().Constants();
    Node* wheel = game.GetGame().Scenes().GetMainScene()->WheelButton();
    EXPECT_FALSE(wheel->ActiveSelf()) << "the wheel is off by default";
    constants.isOpenWheel = true;
    // The button follows the flag on the frame loop and not at the moment of assignment, so a
    // frame has to pass after each change.
    game.Advance(HeadlessHost::kFrameSeconds);
    EXPECT_TRUE(wheel->ActiveSelf());
    constants.isOpenWheel = false;
    game.Advance(HeadlessHost::kFrameSeconds);
    EXPECT_FALSE(wheel->ActiveSelf());
}

TEST(SceneFlow, LevelLabelFollowsTheLevelCounters)
{
    TestGame game;
    // No frame is advanced before the check, so the label has to change from "Level.1" to
    // "Level.2" within this call.
    game.GetGame().GetMain().NextLevel();
    EXPECT_EQ(game.GetGame().Scenes().GetMainScene()->Root()->Find<Text>(MainScene::kLevel)->GetText(), "Level.2");
}

TEST(SceneFlow, OtherButtonGoesBackToTheLaunchSceneAndTheMainSceneComesBackWhole)
{
    TestGame game;
    ASSERT_TRUE(game.WaitForAudioLoads());
    Game& shell = game.GetGame();
    ScenesManager& scenes = shell.Scenes();
    shell.GetMain().NextLevel();
    // A NodeRef can report that its node is gone, whereas a plain pointer would be left dangling
    // once the scene closes.
    const NodeRef oldPanel = scenes.GetMainScene()->Root()->Ref();
    ASSERT_TRUE(game.Tap(kHomePanel + "Buttons/OtherButton").Ok());
    game.Advance(2 * HeadlessHost::kFrameSeconds);
    ASSERT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene);
    EXPECT_TRUE(oldPanel.Expired()) << "the main scene was closed";
    const Node* rebuilt = game.GetEngine().GetScene().Find("Panels/MainScene");
    // The rebuild runs in the background, so after two frames the node may or may not exist yet.
    // Both are accepted, as long as it is not active.
    EXPECT_TRUE(!rebuilt || !rebuilt->ActiveSelf()) << "a new one loads behind the launch scene";
    EXPECT_FALSE(shell.TopBarLayer().ActiveSelf());
    EXPECT_FALSE(shell.Music().Source().IsPlaying());
    EXPECT_FALSE(scenes.Home()->PrivacyAccepted()) << "a fresh launch scene";

    game.EnterMainScene();
    // The level was advanced before the old scene was destroyed, so "Level.2" shows that the
    // counter lives outside the scene and the new label reads it when it is built.
    EXPECT_EQ(scenes.GetMainScene()->Root()->Find<Text>(MainScene::kLevel)->GetText(), "Level.2");
    EXPECT_TRUE(shell.Music().Source().IsPlaying());
    ASSERT_TRUE(game.Tap(kHomePanel + "startFillGame").Ok());
    EXPECT_TRUE(scenes.LevelPanelOpen());
}
