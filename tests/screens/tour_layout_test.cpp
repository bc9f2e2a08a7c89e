/*
 * Plays the whole screenshot tour inside the test and checks the texts of each screen it reports:
 * none may leave the canvas and no two of the screen's own may overlap. The tour drives the game,
 * the recorder reports a screen by name, and the callback looks up its trees with OwnTrees(),
 * measures their texts and notes the name. At the end the noted names must equal the expected
 * ones, so a screen that is skipped fails the test, and so does a new one that is not listed. The
 * callback is set before the game starts.
 */
#include "app/screenshot_recorder.h"
#include "game/ads/ad_bubble_manager.h"
#include "game/tour/screenshot_tour.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/window_type.h"
#include "tests/screens/screen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Serves twice: these screens are looked up under the Ads tree, and their names are expected at
// the end.
constexpr std::array kAdScreens {ScreenshotTour::kSplashScreen, ScreenshotTour::kBannerScreen,
    ScreenshotTour::kNativeScreen, ScreenshotTour::kVideoScreen, ScreenshotTour::kVideoEndedScreen};

/// The trees a screen of the tour draws as its own, above whatever it covers.
std::vector<std::string> OwnTrees(std::string_view screen)
{
    if (std::find(kAdScreens.begin(), kAdScreens.end(), screen) != kAdScreens.end())
        return {"Ads"};
    if (screen == ScenesManager::kHomeScene)
        return {"Panels/Home"};
    if (screen == ScenesManager::kMainScene)
        return {"Panels/MainScene/HomePanel", "TopBar"};
    if (screen == ScenesManager::kLevelPanelScreen || screen == ADBubbleManager::kScreen)
        return {"Panels/MainScene/PictureScene", "TopBar"};
    if (screen == ScenesManager::kLoadingScreen)
        return {"Loading"};
    // Has to come before the shorter prefix below, which matches these names too: RedPacketHome_zh
    // belongs to the home panel, RedPacketRecord_zh to the envelope.
    if (screen.starts_with("RedPacketHome"))
        return {"Panels/MainScene/HomePanel", "TopBar"};
    if (screen.starts_with("RedPacket"))
        return {"TopBar/RedEnvelope"};
    if (screen == ScreenshotTour::kCarouselScreen)
        return {"Panels/MainScene/HomePanel/SongHomes"};
    if (screen == ScreenshotTour::kWheelSpinScreen)
        return {"Windows/WheelWindow"};
    if (screen == ScreenshotTour::kRankListScreen)
        return {"Windows/RankWindow"};
    // Any other name is taken for a window whose node bears the same name. A new screen that lives
    // elsewhere needs a case above, or the lookup of its root fails.
    return {"Windows/" + std::string(screen)};
}

TEST(ScreenshotTour, NoTwoTextsOfAScreenOverlapAndNoneLeavesTheCanvas)
{
    TestGame::Options options;
    // Start() is called by hand further down, once the recorder and its callback are ready.
    options.runStart = false;
    options.seed = 3;
    // An account the simulated ad network knows, so the tour draws the ads too.
    options.settings.Set("adAppID", "app");
    options.settings.Set("adAppKey", "key");
    TestGame game(options);
    ScreenShooter shooter;
    // The recorder works on the shooter's own capture, so InkOf() measures with the renderer that
    // belongs to it.
    ScreenshotRecorder recorder(game.GetGame(), shooter.Capture(), {}, ScreenshotRecorder::Clock::now());
    std::set<std::string> checked;
    // Captures the locals by reference, so it may run only while this test's body does. A failed
    // ASSERT leaves just this callback and the tour goes on; as the name is noted first, the
    // comparison at the end still counts the screen.
    recorder.SetOnDrawn([&](std::string_view screen) {
        SCOPED_TRACE(std::string(screen));
        checked.emplace(screen);
        // Kept for one call only, since the nodes it points to may be gone by the next screen.
        std::vector<std::pair<const Node*, PixelBox>> inks;
        for (const std::string& tree : OwnTrees(screen)) {
            const Node* root = game.GetEngine().GetScene().Find(tree);
            ASSERT_NE(root, nullptr) << tree;
            for (const Node* text : DrawnTexts(*root)) {
                const PixelBox ink = shooter.InkOf(*text);
                EXPECT_TRUE(ink.left >= 0 && ink.top >= 0 && ink.right <= ScreenShooter::kWidth
                    && ink.bottom <= ScreenShooter::kHeight)
                    << text->Path() << " runs off the screen";
                inks.emplace_back(text, ink);
            }
        }
        // The texts of all the trees are in one list, so a home panel text is also held against
        // those of the top bar.
        for (std::size_t i = 0; i < inks.size(); ++i) {
            for (std::size_t j = i + 1; j < inks.size(); ++j)
                EXPECT_FALSE(inks[i].second.Overlaps(inks[j].second))
                    << inks[i].first->Path() << " overlaps " << inks[j].first->Path();
        }
    });
    game.GetGame().Start();
    ScreenshotTour tour(game.Host(), game.GetGame(), recorder);
    // Bounded in game time: every step of the tour has its own limit well inside this.
    for (int frame = 0; frame < 60 * 600 && !tour.Done(); ++frame)
        game.Advance(HeadlessHost::kFrameSeconds);
    // The loop also stops when its 36000 frames are used up; this tells that end from a finished
    // tour.
    ASSERT_TRUE(tour.Done());
    EXPECT_EQ(tour.Failure(), "");

    std::set<std::string> expected;
    for (std::string_view screen : {ScenesManager::kHomeScene, ScenesManager::kMainScene,
             ScenesManager::kLevelPanelScreen, ScenesManager::kSettingPopupScreen, ScenesManager::kLoadingScreen,
             ADBubbleManager::kScreen, ScreenshotTour::kCarouselScreen, ScreenshotTour::kWheelSpinScreen,
             ScreenshotTour::kRankListScreen})
        expected.emplace(screen);
    for (std::string_view window : kWindowTypeNames)
        expected.emplace(window);
    for (std::string_view ad : kAdScreens)
        expected.emplace(ad);
    // Two sets of nine names make 18, from RedPacketArrival_zh to RedPacketHome_overseas.
    for (std::string_view set : {"zh", "overseas"}) {
        for (std::string_view screen :
            {"Arrival", "WaitOpen", "Credited", "Balance", "CashTips", "FillInfo", "SubInfo", "Record", "Home"})
            expected.emplace(fmt::format("RedPacket{}_{}", screen, set));
    }
    // Both are sets, so the order of the tour and a screen drawn twice make no difference.
    EXPECT_EQ(checked, expected);
}

} // namespace
