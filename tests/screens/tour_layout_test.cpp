#include "app/screenshot_recorder.h"
#include "engine/scene/button.h"
#include "game/ads/ad_bubble_manager.h"
#include "game/tour/screenshot_tour.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/window_type.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/tour_run.h"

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
    if (screen.starts_with("RedPacketHome"))
        return {"Panels/MainScene/HomePanel", "TopBar"};
    if (screen.starts_with("RedPacket"))
        return {"TopBar/RedEnvelope"};
    if (screen == ScreenshotTour::kCarouselScreen)
        return {"Panels/MainScene/HomePanel/SongHomes"};
    if (screen == ScreenshotTour::kWheelSpinScreen || screen == ScreenshotTour::kWheelPrizeScreen)
        return {"Windows/WheelWindow"};
    if (screen == ScreenshotTour::kRankListScreen)
        return {"Windows/RankWindow"};
    return {"Windows/" + std::string(screen)};
}

/// The trees a screen of the tour draws beneath the ads and the toast, besides its own: the
/// banner's picture is the home panel with the banner over it.
std::vector<std::string> TreesBeneath(std::string_view screen)
{
    if (screen == ScreenshotTour::kBannerScreen)
        return {"Panels/MainScene/HomePanel", "TopBar"};
    return {};
}

/// What lies over a screen without being part of it and must leave its buttons and texts
/// free: the banner and the native block (the full-screen ad covers everything by design),
/// the toast, and the red packet's floating buttons.
const std::array<std::string_view, 5> kCoverPaths {"Ads/AdBanner", "Ads/AdNative", "Tips/TipsManager/TipsFather",
    "TopBar/RedEnvelope/getAD", "TopBar/RedEnvelope/getCash"};

bool Shown(const Node& node)
{
    return node.ActiveInHierarchy() && !node.Destroyed() && node.AlphaInHierarchy() > 0;
}

bool Within(const Node& node, const Node& ancestor)
{
    for (const Node* at = &node; at; at = at->Parent()) {
        if (at == &ancestor)
            return true;
    }
    return false;
}

/// The place a window keeps for the native block, which the block is meant to cover.
bool InNativePlace(const Node& node)
{
    for (const Node* at = &node; at; at = at->Parent()) {
        if (at->Name() == "native")
            return true;
    }
    return false;
}

/// Every node of the scene by drawing order: later ones are drawn over earlier ones.
std::map<const Node*, int> DrawOrder(const Node& root)
{
    std::map<const Node*, int> order;
    const auto walk = [&order](const Node& node, const auto& self) -> void {
        order.emplace(&node, static_cast<int>(order.size()));
        for (const auto& child : node.Children())
            self(*child, self);
    };
    walk(root, walk);
    return order;
}

/// Every button that draws under the root, except the ones that take taps over the whole
/// screen (a window's backdrop, the red packet's mask): they lie under their own content.
std::vector<const Node*> DrawnButtons(const Node& root, const ScreenShooter& shooter)
{
    std::vector<const Node*> buttons;
    const auto collect = [&](const Node& node, const auto& self) -> void {
        if (!node.ActiveSelf() || node.Destroyed() || node.AlphaInHierarchy() <= 0)
            return;
        if (node.GetWidget<Button>()) {
            const PixelBox box = shooter.ToPixels(node.WorldRect());
            if ((box.right - box.left) * (box.bottom - box.top) < ScreenShooter::kWidth * ScreenShooter::kHeight / 2)
                buttons.push_back(&node);
        }
        for (const auto& child : node.Children())
            self(*child, self);
    };
    if (root.ActiveInHierarchy())
        collect(root, collect);
    return buttons;
}

TEST(ScreenshotTour, TextsStayApartAndOnTheCanvasAndNothingLaidOverAScreenCoversItsButtonsOrTexts)
{
    TestGame::Options options;
    options.runStart = false;
    options.seed = 3;
    // The ads drawn too, the launch splash among them.
    TestGame game(WithEveryAdFilled(std::move(options)));
    ScreenShooter shooter;
    ScreenshotRecorder recorder(game.GetGame(), shooter.Capture(), {}, ScreenshotRecorder::Clock::now());
    std::set<std::string> checked;
    recorder.SetOnDrawn([&](std::string_view screen) {
        SCOPED_TRACE(std::string(screen));
        checked.emplace(screen);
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
        for (std::size_t i = 0; i < inks.size(); ++i) {
            for (std::size_t j = i + 1; j < inks.size(); ++j)
                EXPECT_FALSE(inks[i].second.Overlaps(inks[j].second))
                    << inks[i].first->Path() << " overlaps " << inks[j].first->Path();
        }

        // The ads, the toast and the floating buttons over the screen leave its buttons and
        // texts free.
        Scene& scene = game.GetEngine().GetScene();
        const std::map<const Node*, int> order = DrawOrder(scene.Root());
        std::vector<std::pair<const Node*, PixelBox>> parts;
        std::vector<std::string> trees = OwnTrees(screen);
        for (const std::string& tree : TreesBeneath(screen))
            trees.push_back(tree);
        for (const std::string& tree : trees) {
            const Node* root = scene.Find(tree);
            ASSERT_NE(root, nullptr) << tree;
            for (const Node* button : DrawnButtons(*root, shooter))
                parts.emplace_back(button, shooter.ToPixels(button->WorldRect()));
            for (const Node* text : DrawnTexts(*root))
                parts.emplace_back(text, shooter.InkOf(*text));
        }
        for (std::string_view path : kCoverPaths) {
            const Node* cover = scene.Find(path);
            if (!cover || !Shown(*cover))
                continue;
            const PixelBox box = shooter.ToPixels(cover->WorldRect());
            const bool native = path == "Ads/AdNative";
            for (const auto& [part, partBox] : parts) {
                if (Within(*part, *cover) || order.at(part) > order.at(cover) || (native && InNativePlace(*part)))
                    continue;
                EXPECT_FALSE(box.Overlaps(partBox)) << path << " covers " << part->Path();
            }
        }
    });
    RunTourToTheEnd(game, recorder);
    if (testing::Test::HasFatalFailure())
        return;

    std::set<std::string> expected;
    for (std::string_view screen : {ScenesManager::kHomeScene, ScenesManager::kMainScene,
             ScenesManager::kLevelPanelScreen, ScenesManager::kSettingPopupScreen, ScenesManager::kLoadingScreen,
             ADBubbleManager::kScreen, ScreenshotTour::kCarouselScreen, ScreenshotTour::kWheelSpinScreen,
             ScreenshotTour::kWheelPrizeScreen, ScreenshotTour::kRankListScreen})
        expected.emplace(screen);
    for (std::string_view window : kWindowTypeNames)
        expected.emplace(window);
    for (std::string_view ad : kAdScreens)
        expected.emplace(ad);
    for (std::string_view set : {"zh", "overseas"}) {
        for (std::string_view screen :
            {"Arrival", "WaitOpen", "Credited", "Balance", "CashTips", "FillInfo", "SubInfo", "Record", "Home"})
            expected.emplace(fmt::format("RedPacket{}_{}", screen, set));
    }
    EXPECT_EQ(checked, expected);
}

} // namespace
