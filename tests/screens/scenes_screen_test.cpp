/*
 * Brings a headless game to one screen at a time and checks the picture: it is not blank, the
 * named texts are drawn within their rectangles, the texts of the screen's own trees fit and do
 * not overlap, and a second run gives the same pixels and the same PNG bytes. Screens() holds the
 * cases, Bring() builds a game and leaves it at rest on the screen, and the parameterised test
 * measures it through a ScreenShooter. The game must be at rest before the first shot, because the
 * later shots are compared with it pixel by pixel.
 */
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

namespace {

struct ScreenCase {
    const char* name;
    bool enterMainScene;
    // Runs on the freshly built game, before Bring() lets it settle. An empty body keeps the
    // screen the game starts on.
    std::function<void(TestGame&)> setUp;
    /// Trees that belong to this screen: their texts must fit their rectangles and not overlap.
    std::vector<std::string> ownTrees;
    /// Texts that must be drawn, inside their node's rectangle, by node path.
    std::vector<std::pair<std::string, std::string>> texts;
};

// Test names and failure messages show the screen's name.
void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

const std::string kHome = "Panels/Home/";
const std::string kHomePanel = "Panels/MainScene/HomePanel/";

// Throws when the tap fails, which ends the whole test; a fatal gtest assertion would only leave
// this function and let the set-up go on. The frame after the tap lets the game react before the
// next step looks for nodes.
void TapOrFail(TestGame& game, const std::string& path)
{
    if (Result<void> tapped = game.Tap(path); !tapped)
        throw std::runtime_error(tapped.GetError().message);
    game.Advance(HeadlessHost::kFrameSeconds);
}

const std::vector<ScreenCase>& Screens()
{
    // Built on the first call, which must come after kHome and kHomePanel are initialised, since
    // the node paths are put together here.
    static const std::vector<ScreenCase> screens {
        {"Home", false, [](TestGame&) {}, {"Panels/Home"},
            {{kHome + "Title", "<color=#FFE066>猜歌</color><color=#FFF6D8>达人</color>"},
                {kHome + "Play/Label", "开始游戏"}, {kHome + "PrivacyText", "我已阅读并同意"},
                {kHome + "PrivacyLink", "《隐私政策》"}}},
        {"Loading", false,
            [](TestGame& game) {
                game.GetGame().Loading()->ShowLoadType(LoadingType::SongLoad);
                game.GetGame().Loading()->ShowLoadProgress(0.5F);
            },
            {"Loading"}, {{"Loading/LoadManager/" + std::string(LoadManager::kStatusText), "音乐资源准备中"}}},
        {"MainScene", true, [](TestGame&) {}, {"Panels/MainScene/HomePanel", "TopBar"},
            {{kHomePanel + "LevelBadge/Level", "Level.1"}, {kHomePanel + "startFillGame/Label", "开始猜歌"},
                {kHomePanel + "Buttons/FameButton/Caption", "名人堂"}, {kHomePanel + "Buttons/OtherButton/Caption", "首页"}}},
        {"SettingPopup", true, [](TestGame& game) { TapOrFail(game, kHomePanel + "Buttons/SettingBtn"); },
            {"Windows/SettingPopup"}, {{"Windows/SettingPopup/Panel/Title", "设置"}}},
        // The panel's own parts: the song level's content follows its song, which decodes on a
        // worker thread at its own pace, so it is left out.
        {"PictureScene", true,
            [](TestGame& game) {
                TapOrFail(game, kHomePanel + "startFillGame");
                // Hidden before the settling time, so it is in neither run's picture. With both
                // lists empty, this case checks only that the picture is not blank and repeats.
                game.GetEngine().GetScene().Find("Panels/MainScene/PictureScene/LevelRoot")->SetActive(false);
            },
            {}, {}},
    };
    return screens;
}

// The order matters: build with a fixed seed, reach the screen, let it settle, drop the focus, run
// one frame. The test calls this twice and expects equal pictures, so a set-up must not depend on
// real time or on an earlier run.
std::unique_ptr<TestGame> Bring(const ScreenCase& screen)
{
    TestGame::Options options;
    options.enterMainScene = screen.enterMainScene;
    options.seed = 11;
    auto game = std::make_unique<TestGame>(options);
    screen.setUp(*game);
    game->Advance(0.6); // pop-ins and fades settle
    // Idle motion would catch each run at another moment; without the focus every screen
    // stands in its rest pose.
    game->GetEngine().NotifyFocus(false);
    // One more frame after the focus is lost, so the shot shows the rest pose and not the last
    // moment of motion.
    game->Advance(HeadlessHost::kFrameSeconds);
    return game;
}

// Counts the exact colours of the picture, which must have at least one pixel because the
// commonest entry is dereferenced. At 540 by 960 there are 518400 pixels, so that colour must stay
// below 259200.
void ExpectNotBlank(const Picture& picture)
{
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t pixel : picture.pixels)
        ++counts[pixel];
    const auto dominant = std::max_element(
        counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_GT(counts.size(), 200U) << "a screen of a few flat colours";
    EXPECT_LT(dominant->second, static_cast<int>(picture.pixels.size() / 2)) << "one colour covers half the screen";
}

class ScreenTest : public testing::TestWithParam<ScreenCase> { };

// Reads the raw bytes. A file that cannot be opened gives an empty string, so the test asserts
// both saves before it compares what was read.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace

TEST_P(ScreenTest, IsDrawnWithItsTextsInPlaceAndTheSameEveryTime)
{
    const ScreenCase& screen = GetParam();
    ScreenShooter shooter;
    auto game = Bring(screen);
    Scene& scene = game->GetEngine().GetScene();
    const Picture picture = shooter.Shoot(*game);
    ExpectNotBlank(picture);

    for (const auto& [path, expected] : screen.texts) {
        SCOPED_TRACE(path);
        Node* node = scene.Find(path);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->ActiveInHierarchy());
        ASSERT_NE(node->GetWidget<Text>(), nullptr);
        EXPECT_EQ(node->GetWidget<Text>()->GetText(), expected);
        // What the text adds to the picture lies inside its rectangle (outline and shadow
        // reach a few pixels out), and there is enough of it to be read.
        node->SetActive(false);
        // No game time passes between the two shots, so the hidden text is the only difference
        // between them.
        const Picture without = shooter.Shoot(*game);
        // Shown again at once: DrawnTexts() skips inactive nodes, and the saved file must match
        // that of an untouched second run.
        node->SetActive(true);
        const PixelBox box = shooter.ToPixels(node->WorldRect());
        // With eight pixels a side, a box from 100 to 200 counts a changed pixel at x 92 to 207 as
        // inside.
        const PixelBox reach = box.Grown(8);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (picture.At(x, y) != without.At(x, y))
                    ++(reach.Contains(x, y) ? inside : outside);
            }
        }
        EXPECT_GT(inside, 40) << "the text drew almost nothing";
        EXPECT_EQ(outside, 0) << "the text drew outside its rectangle";
    }

    std::vector<std::pair<const Node*, PixelBox>> inks;
    for (const std::string& tree : screen.ownTrees) {
        const Node* root = scene.Find(tree);
        ASSERT_NE(root, nullptr) << tree;
        for (const Node* text : DrawnTexts(*root)) {
            // Measured from the laid-out spans and not from pixels, so two texts that overlap are
            // found even where their glyphs happen to leave each other free.
            const PixelBox ink = shooter.InkOf(*text);
            const PixelBox bounds = shooter.ToPixels(text->WorldRect()).Grown(2);
            // The right and bottom edges are exclusive, so the last pixel of the ink is one less
            // than each. Two pixels of slack absorb rounding.
            EXPECT_TRUE(bounds.Contains(ink.left, ink.top) && bounds.Contains(ink.right - 1, ink.bottom - 1))
                << text->Path() << " does not fit its rectangle";
            EXPECT_TRUE(ink.left >= 0 && ink.top >= 0 && ink.right <= picture.width && ink.bottom <= picture.height)
                << text->Path() << " runs off the screen";
            inks.emplace_back(text, ink);
        }
    }
    // Starting j after i compares each pair once and no text with itself. The list spans all the
    // screen's own trees, so a text of one tree is also held against those of another.
    for (std::size_t i = 0; i < inks.size(); ++i) {
        for (std::size_t j = i + 1; j < inks.size(); ++j)
            EXPECT_FALSE(inks[i].second.Overlaps(inks[j].second))
                << inks[i].first->Path() << " overlaps " << inks[j].first->Path();
    }

    TempDir files;
    ASSERT_TRUE(shooter.Capture().Save(scene, files / "first.png").Ok());
    // A new shooter and a new game, so nothing kept by the first pair can make the second picture
    // agree.
    ScreenShooter otherShooter;
    auto again = Bring(screen);
    EXPECT_TRUE(otherShooter.Shoot(*again) == picture) << "a second run with the same seed drew another picture";
    ASSERT_TRUE(otherShooter.Capture().Save(again->GetEngine().GetScene(), files / "second.png").Ok());
    EXPECT_EQ(ReadFile(files / "first.png"), ReadFile(files / "second.png"));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, ScreenTest, testing::ValuesIn(Screens()),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });
