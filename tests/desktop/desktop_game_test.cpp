/*
 * Plays the desktop game through its real window, with pushed mouse, keyboard and focus events,
 * and checks the game's state afterwards. The fixture builds a window host and a game on its
 * engine, and takes them down in the opposite order. Input is queued, so a test runs frames after
 * each event before it looks at the result. Work done on other threads is awaited against the real
 * clock, while movement is given a fixed number of frames. One test also compares the window's
 * picture with the one the headless renderer draws.
 */
#include "app/windowed_run.h"
#include "engine/backend/headless/screen_capture.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/core/log.h"
#include "game/shell/background_music.h"
#include "game/shell/home_scene.h"
#include "game/shell/lives_system.h"
#include "game/shell/main_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/sound_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_manager.h"
#include "tests/desktop/window_test.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <SDL_image.h>

#include <cstdlib>

namespace {

/// The whole game in a window on the virtual display, with the built assets and a data folder
/// of its own, its keys bound as the desktop game binds them.
class DesktopGameTest : public WindowTest {
protected:
    // The game is built on the host's engine, and the keys are bound before it starts.
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base class only returns from the base class's SetUp, so it has to be
        // checked here too.
        if (IsSkipped())
            return;
        WindowHost::Options options;
        options.paths = Paths(dataDir.Path(), BuildDir() / "assets");
        options.settings.Set("Release", "false"); // no game server beside these tests
        host = OpenWindow(std::move(options));
        ASSERT_TRUE(host);
        game = std::make_unique<Game>(host->GetEngine());
        BindGameKeys(*host, *game);
        game->Start();
    }

    // GoogleTest calls this even when SetUp skipped or failed, so the host may be null.
    void TearDown() override
    {
        // The bindings were made with the game, so they are removed while it still exists; the
        // game then goes before the host whose engine it uses.
        if (host)
            UnbindGameKeys(*host);
        game.reset();
        host.reset();
        WindowTest::TearDown();
    }

    /// Frames of 1/60 s with a little real time between them, for the work of other threads
    /// (decoding, loopback requests), until the condition holds; false after timeoutSeconds.
    bool RunUntil(const std::function<bool()>& condition, double timeoutSeconds)
    {
        // The deadline is real time, not game time: 2.5 seconds become 2500 milliseconds, however
        // many frames run meanwhile.
        const Uint64 deadline = SDL_GetTicks64() + static_cast<Uint64>(timeoutSeconds * 1000);
        // The condition is tested before the deadline, so one that already holds needs no frame,
        // and one met by the last frame still counts.
        while (!condition()) {
            if (SDL_GetTicks64() >= deadline)
                return false;
            RunFrames(*host, 1);
            // Gives other threads a moment to run; without it the frames could use up game time
            // much faster than the work finishes.
            SDL_Delay(1);
        }
        return true;
    }

    /// Clicks the middle of the node at path, as a player would.
    void ClickNode(std::string_view path)
    {
        // Failed assertions here return from this function only, not from the test that called it.
        Node* node = host->GetEngine().GetScene().Find(path);
        ASSERT_NE(node, nullptr) << path;
        ASSERT_TRUE(node->ActiveInHierarchy()) << path;
        Click(*host, node->WorldCenter());
    }

    /// Through the launch scene with the mouse: the privacy box, then play, then the home panel.
    void EnterHomePanel()
    {
        const std::string launch = "Panels/" + std::string(ScenesManager::kHomeScene) + "/";
        // Lets the launch scene come up before its nodes are looked for.
        RunFrames(*host, 2);
        ClickNode(launch + std::string(HomeScene::kPrivacyPolicy));
        // The click needs a frame to be handled before its effect can be checked.
        RunFrames(*host, 1);
        ASSERT_TRUE(game->Scenes().Home()->PrivacyAccepted()) << "the click ticked the privacy box";
        ClickNode(launch + std::string(HomeScene::kPlay));
        // The change of scene is awaited rather than given a number of frames, as it may depend on
        // work on other threads.
        ASSERT_TRUE(RunUntil([this] { return game->Scenes().ActiveScene() == ScenesManager::kMainScene; }, kRealWaitSeconds))
            << "the play button leads to the home panel";
    }

    // Declared first so that it is destroyed last, after the host and game that use the folder.
    TempDir dataDir;
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<Game> game;
};

/// How far apart two pictures of one screen are.
struct PictureDifference {
    double meanChannelDifference = 0; // 0..255
    double shareOfDifferentPixels = 0; // pixels whose largest channel difference is over 48
};

// Walks the window's size and reads the same positions in the other picture, so the caller must
// make sure both sizes match and are not zero.
PictureDifference Compare(const SDL_Surface& window, const SDL_Surface& headless)
{
    PictureDifference result;
    std::uint64_t sum = 0;
    std::uint64_t different = 0;
    for (int y = 0; y < window.h; ++y) {
        for (int x = 0; x < window.w; ++x) {
            const Color a = PixelOf(window, x, y);
            const Color b = PixelOf(headless, x, y);
            const int dr = std::abs(a.r - b.r);
            const int dg = std::abs(a.g - b.g);
            const int db = std::abs(a.b - b.b);
            // The two measures catch different faults. A pixel off by 50, 10 and 0 adds 60 to the
            // sum and counts as different, since 50 is over 48; one off by 48 in all three
            // channels adds 144 but does not count. A slight tint shows in the mean, a misplaced
            // shape in the share.
            sum += static_cast<std::uint64_t>(dr + dg + db);
            if (std::max({dr, dg, db}) > 48)
                ++different;
        }
    }
    const double pixels = static_cast<double>(window.w) * window.h;
    // Three channels for each pixel, which puts the mean on the 0 to 255 scale of one channel.
    result.meanChannelDifference = static_cast<double>(sum) / (pixels * 3);
    result.shareOfDifferentPixels = static_cast<double>(different) / pixels;
    return result;
}

/// Where a test keeps the pictures it compared, for a person to look at.
std::filesystem::path PictureFolder()
{
    std::filesystem::path folder = BuildDir() / "test-output" / "desktop";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST_F(DesktopGameTest, TheWindowShowsTheLaunchSceneAsTheHeadlessGameDraws)
{
    // Half a second of game time. Both games must be at the same moment, or anything that moves
    // would differ.
    RunFrames(*host, 30);
    Result<SdlSurface> window = host->Capture();
    ASSERT_TRUE(window.Ok()) << window.GetError().message;

    TestGame::Options headlessOptions;
    // Keeps the headless game on the launch scene, where the windowed one is too.
    headlessOptions.enterMainScene = false;
    TestGame headless(headlessOptions);
    headless.Advance(29.0 / 60); // with the frame after Start(): 30 frames, as above
    Result<std::unique_ptr<ScreenCapture>> capture = ScreenCapture::Create(540, 960);
    ASSERT_TRUE(capture.Ok()) << capture.GetError().message;
    (*capture)->Draw(headless.GetEngine().GetScene());
    const SDL_Surface& offscreen = (*capture)->Target().Pixels();

    // Compare relies on equal sizes, so a mismatch ends the test here.
    ASSERT_EQ(window.Value()->w, offscreen.w);
    ASSERT_EQ(window.Value()->h, offscreen.h);
    const std::filesystem::path folder = PictureFolder();
    // Saved before the checks, so the pictures are there when one fails.
    IMG_SavePNG(window.Value().get(), (folder / "launch_window.png").c_str());
    (void)(*capture)->Target().SavePng(folder / "launch_headless.png");

    const PictureDifference difference = Compare(*window.Value(), offscreen);
    Log::Info("window ({}) against headless: mean channel difference {:.3f}, {:.3f}% of pixels differ",
        host->RendererName(), difference.meanChannelDifference, difference.shareOfDifferentPixels * 100);
    SCOPED_TRACE(testing::Message() << "pictures in " << folder << " on the " << host->RendererName() << " renderer");
    // The limits leave room for two renderers that smooth edges differently. At 540 by 960 there
    // are 518400 pixels, so fewer than 5184 may differ strongly.
    EXPECT_LT(difference.meanChannelDifference, 4.0);
    EXPECT_LT(difference.shareOfDifferentPixels, 0.01);
    // The same layout, not two blank pictures alike: the launch scene draws more than its
    // background.
    EXPECT_NE(PixelOf(*window.Value(), 270, 480), PixelOf(*window.Value(), 5, 5));
}

TEST_F(DesktopGameTest, ClicksPassTheLaunchSceneAndOpenAWindowThatEscapeCloses)
{
    EnterHomePanel();
    // A fatal failure inside EnterHomePanel ends only that helper; this line ends the test as
    // well, before it goes on from the wrong scene.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    game->Lives().RemoveLife();
    RunFrames(*host, 1);
    Node* buy = game->TopBarLayer().FindInDescendants("BuyBtn");
    ASSERT_NE(buy, nullptr);
    // The loading screen may still cover the panel while the config arrives.
    ASSERT_TRUE(RunUntil([&] { return host->GetEngine().GetScene().HitTest(buy->WorldCenter()) == buy; }, kRealWaitSeconds));
    // Sent only once a hit test at this point finds the button itself; earlier, whatever covers it
    // would take the click.
    Click(*host, buy->WorldCenter());
    // Forty frames are two thirds of a second, time for the window to open; the same wait follows
    // the key that closes it.
    RunFrames(*host, 40);
    ASSERT_TRUE(game->Windows().IsShown(WindowType::BuyLivesWindow)) << "the click reached the lives bar";

    PushKey(*host, SDLK_ESCAPE);
    RunFrames(*host, 40);
    EXPECT_FALSE(game->Windows().IsShown(WindowType::BuyLivesWindow)) << "Escape closed the window in front";
    PushKey(*host, SDLK_ESCAPE); // nothing left to close: no harm
    RunFrames(*host, 2);
    EXPECT_EQ(game->Scenes().ActiveScene(), ScenesManager::kMainScene);
}

TEST_F(DesktopGameTest, LosingFocusPausesTheMusicAndRegainingItResumes)
{
    EnterHomePanel();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    BackgroundMusic& music = game->Music();
    // Both conditions are needed: the music is loaded in the background, and a finished load alone
    // does not show that it plays.
    ASSERT_TRUE(RunUntil([&] { return music.PendingLoads() == 0 && music.Source().IsPlaying(); }, kRealWaitSeconds))
        << "the home panel's music plays";

    PushWindowEvent(*host, SDL_WINDOWEVENT_FOCUS_LOST);
    RunFrames(*host, 1);
    EXPECT_TRUE(music.Source().IsPaused());
    EXPECT_FALSE(music.Source().IsPlaying());
    // Read after the pause took effect. Half a second of frames follows, which would move the time
    // on if the source were still playing.
    const double heldAt = music.Source().Time();
    RunFrames(*host, 30);
    EXPECT_DOUBLE_EQ(music.Source().Time(), heldAt) << "paused music holds its place";

    PushWindowEvent(*host, SDL_WINDOWEVENT_FOCUS_GAINED);
    RunFrames(*host, 1);
    EXPECT_TRUE(music.Source().IsPlaying());
}

TEST_F(DesktopGameTest, SpacePausesTheSongAndEscapeLeavesTheLevelPanel)
{
    EnterHomePanel();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Node* start = host->GetEngine().GetScene().Find("Panels/MainScene/HomePanel/startFillGame");
    ASSERT_NE(start, nullptr);
    // Waits until nothing lies over the start button, so that the click reaches it.
    ASSERT_TRUE(RunUntil([&] { return host->GetEngine().GetScene().HitTest(start->WorldCenter()) == start; }, kRealWaitSeconds));
    Click(*host, start->WorldCenter());
    RunFrames(*host, 2);
    ASSERT_TRUE(game->Scenes().LevelPanelOpen()) << "the click on the start button opened the level";

    SongManager* level = &game->Songs();
    Node* pausedIcon = level->View()->FindInDescendants("PauseSprite0");
    ASSERT_NE(pausedIcon, nullptr);
    // Looks the pointer up and reads its rotation at each call, so every check sees the current
    // angle.
    const auto arm = [&] { return level->View()->FindInDescendants("Pointer")->Rotation(); };
    PushKey(*host, SDLK_SPACE);
    // Time for the arm to finish its turn, since the checks below compare its angle with the end
    // position and not with one on the way.
    RunFrames(*host, 40);
    EXPECT_TRUE(level->IsPaused());
    EXPECT_TRUE(pausedIcon->ActiveSelf()) << "the button shows the paused icon, as when it is pressed";
    EXPECT_FLOAT_EQ(arm(), SongManager::PointerStart) << "the tone arm lifted off the record";
    // The same key resumes, and the arm must come back to the playing position. Checking both
    // directions shows that the key toggles instead of only pausing.
    PushKey(*host, SDLK_SPACE);
    RunFrames(*host, 40);
    EXPECT_FALSE(level->IsPaused()) << "each press turns the pause over";
    EXPECT_FALSE(pausedIcon->ActiveSelf());
    EXPECT_FLOAT_EQ(arm(), SongManager::PointerEnd);

    // With no window in front, Escape acts on the level panel; in the earlier test it closed a
    // window and left the scene alone.
    PushKey(*host, SDLK_ESCAPE);
    RunFrames(*host, 2);
    EXPECT_FALSE(game->Scenes().LevelPanelOpen()) << "Escape went back to the home panel";
    EXPECT_TRUE(game->Scenes().GetMainScene()->StartUsable());
}
