/*
 * Runs the loading screen through its phases and checks the load window's effect on the banner.
 * The fixture builds a load manager on a bare scene, and both share one set of constants: the test
 * sets Release, and the manager sets a flag as each phase is hidden. Without Release the screen
 * closes after the config phase; with it, the screen stays up until the song phase ends. Closing
 * is final and gives the start button back.
 */
#include "engine/scene/scene.h"
#include "engine/scene/slider.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/load_window.h"
#include "game/shell/ui_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

/// The loading screen on a scene of its own, with a stand-in for the home panel's start button.
struct LoadingFixture : testing::Test {
    // The order of these members matters: Make reads templates, scene and constants, so all three
    // must be declared above loading.
    TemplateLoader templates {BuildDir() / "assets"};
    Scene scene {BuildDir() / "assets"};
    GameplayConstants::Scope constantsScope;
    GameplayConstants& constants = constantsScope.Constants();
    std::unique_ptr<LoadManager> loading = Make();
    Node& startButton = scene.Root().AddChild("startFillGame");

    std::unique_ptr<LoadManager> Make()
    {
        auto made = LoadManager::Create(templates, scene.Root(), constants);
        // This runs while the fixture is being constructed and returns a value, so an ASSERT
        // cannot be used here. GoogleTest reports the exception as a failure of the test.
        if (!made)
            throw std::runtime_error(made.GetError().message);
        return std::move(made.Value());
    }
    [[nodiscard]] std::string Status() const
    {
        return loading->Root()->Find<Text>(LoadManager::kStatusText)->GetText();
    }
};

} // namespace

TEST_F(LoadingFixture, ConfigPhaseHidesTheStartButtonUntilTheScreenCloses)
{
    EXPECT_FALSE(loading->Visible()) << "nothing shows the screen until a phase starts";
    loading->SetStartBtn(&startButton);
    loading->ShowLoadType(LoadingType::ConfigLoad);
    EXPECT_TRUE(loading->Visible());
    EXPECT_EQ(Status(), LoadManager::kResourceLoadText);
    EXPECT_FALSE(startButton.ActiveSelf());
    loading->ShowLoadProgress(0.4F);
    EXPECT_FLOAT_EQ(loading->Progress(), 0.4F);

    // Hiding a phase is what marks it as done. Release is not set here, so this one call also
    // closes the screen and shows the button again.
    loading->HideLoadType(LoadingType::ConfigLoad);
    EXPECT_TRUE(constants.isConfigLoad);
    EXPECT_FALSE(loading->Visible()) << "built-in levels need nothing more";
    EXPECT_TRUE(startButton.ActiveSelf());
    EXPECT_TRUE(loading->Closed());

    loading->ShowLoadType(LoadingType::SongLoad);
    EXPECT_FALSE(loading->Visible()) << "once closed the screen never comes back";
    // The phase is still recorded after closing; only the display stays off.
    EXPECT_EQ(loading->CurType(), LoadingType::SongLoad);
}

TEST_F(LoadingFixture, ServerLevelsKeepTheScreenUntilTheFirstSongIsReady)
{
    constants.Release = true;
    loading->ShowLoadType(LoadingType::ConfigLoad);
    // Attached after the phase has begun, the reverse of the order in the test above; both must
    // leave the button hidden.
    loading->SetStartBtn(&startButton);
    EXPECT_FALSE(startButton.ActiveSelf()) << "a button attached during the config phase is hidden at once";

    // One call on the manager and the state expected right after it.
    struct Step {
        bool show;
        LoadingType type;
        bool visible;
        std::string_view status;
    };
    // The steps share one manager, so their order counts. The status text changes only when the
    // song phase is shown, the gap between two phases keeps the screen up, and hiding a phase
    // leaves CurType at that phase.
    for (const Step& step : {Step {false, LoadingType::ConfigLoad, true, LoadManager::kResourceLoadText},
             Step {true, LoadingType::NetworkLoad, true, LoadManager::kResourceLoadText},
             Step {false, LoadingType::NetworkLoad, true, LoadManager::kResourceLoadText},
             Step {true, LoadingType::SongLoad, true, LoadManager::kSongLoadText},
             Step {false, LoadingType::SongLoad, false, LoadManager::kSongLoadText}}) {
        SCOPED_TRACE(testing::Message() << (step.show ? "show " : "hide ") << static_cast<int>(step.type));
        if (step.show)
            loading->ShowLoadType(step.type);
        else
            loading->HideLoadType(step.type);
        EXPECT_EQ(loading->Visible(), step.visible);
        EXPECT_EQ(Status(), step.status);
        EXPECT_EQ(loading->CurType(), step.type);
    }
    EXPECT_TRUE(constants.isConfigLoad);
    EXPECT_TRUE(constants.isNetworkLoad);
    EXPECT_TRUE(constants.isSongLoad);
    EXPECT_TRUE(startButton.ActiveSelf());
}

TEST(LoadWindow, HidesTheBannerWhileItIsUp)
{
    TemplateLoader templates {BuildDir() / "assets"};
    Scene scene {BuildDir() / "assets"};
    TweenManager tweens;
    UIManager windows {templates, scene.Root(), tweens};
    BannerSwitch banner;
    // The banner is captured by reference, so hooks assigned later in the test still reach the
    // window.
    windows.SetWindowClass(WindowType::LoadWindow, [&banner] { return std::make_unique<LoadWindow>(banner); });
    std::vector<std::string> calls;
    windows.ShowWindow(WindowType::LoadWindow);
    EXPECT_TRUE(windows.IsShown(WindowType::LoadWindow)) << "no banner wired yet: the window still shows";
    windows.HideWindow(WindowType::LoadWindow);

    banner.HideBanner = [&calls] { calls.emplace_back("hide"); };
    banner.ShowBanner = [&calls] { calls.emplace_back("show"); };
    windows.ShowWindow(WindowType::LoadWindow);
    EXPECT_TRUE(windows.IsShown(WindowType::LoadWindow)) << "shown at once, no pop-in";
    windows.HideWindow(WindowType::LoadWindow);
    EXPECT_FALSE(windows.IsShown(WindowType::LoadWindow)) << "hidden at once";
    // Exactly one pair: the first show and hide ran before the hooks were set and left no entry.
    EXPECT_EQ(calls, (std::vector<std::string> {"hide", "show"}));
}
