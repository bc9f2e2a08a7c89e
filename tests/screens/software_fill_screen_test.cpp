// The game's screens drawn by the span fill match what SDL's own software triangles draw.

#include "tests/screens/screen_fixture.h"

#include "engine/backend/render/font_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

struct FillCase {
    const char* name;
    bool enterMainScene;
    std::function<void(TestGame&)> setUp;
};

// gtest finds this by argument-dependent lookup and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const FillCase& screen, std::ostream* out) { *out << screen.name; }

class SoftwareFill : public testing::TestWithParam<FillCase> {};

// Draws one resting scene twice, first through the ScreenShooter's capture and then with a
// Renderer set directly on an offscreen target, and compares the two pixel by pixel. No game time
// passes between the drawings, so a difference comes from the way of drawing and not from the
// scene.
TEST_P(SoftwareFill, ScreenMatchesSdlsTriangles)
{
    TestGame::Options options;
    options.enterMainScene = GetParam().enterMainScene;
    options.seed = 11;
    TestGame game(options);
    GetParam().setUp(game);
    game.Advance(0.6);
    game.GetEngine().NotifyFocus(false); // the rest pose, so both drawings see one moment
    game.Advance(HeadlessHost::kFrameSeconds);

    ScreenShooter shooter;
    const Picture filled = shooter.Shoot(game);

    auto target = OffscreenTarget::Create(ScreenShooter::kWidth, ScreenShooter::kHeight);
    auto fonts = FontLibrary::Find();
    ASSERT_TRUE(target && fonts);
    // The renderer is handed the target's SDL renderer and a plain pointer to the fonts. Both
    // owners are declared before it and so are destroyed after it.
    Renderer bySdl((*target)->GetRenderer(), ScreenShooter::kWidth, ScreenShooter::kHeight, fonts->get());
    bySdl.Draw(game.GetEngine().GetScene().BuildDrawList());

    int worst = 0;
    int apart = 0;
    long total = 0;
    for (int y = 0; y < filled.height; ++y) {
        for (int x = 0; x < filled.width; ++x) {
            const Color expected = (*target)->PixelAt(x, y);
            const std::uint32_t got = filled.At(x, y);
            // The distance of a pixel is its largest channel difference, with alpha left out: 100,
            // 50, 20 against 103, 49, 20 is 3 apart.
            const int distance = std::max({std::abs(expected.r - static_cast<int>(got >> 24)),
                std::abs(expected.g - static_cast<int>((got >> 16) & 255)),
                std::abs(expected.b - static_cast<int>((got >> 8) & 255))});
            worst = std::max(worst, distance);
            apart += distance > 4 ? 1 : 0;
            total += distance;
        }
    }
    // For 518400 pixels, fewer than 2592 may be more than 4 levels apart, and none more than 12.
    // The separate average catches a small shift spread over the whole picture, which neither of
    // those limits would notice.
    const int pixels = filled.width * filled.height;
    EXPECT_LE(worst, 12);
    EXPECT_LT(apart, pixels / 200);
    // Blends round a level apart from SDL's here and there; on average well under two levels.
    EXPECT_LT(static_cast<double>(total) / pixels, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Screens, SoftwareFill,
    testing::Values(FillCase {"LaunchHome", false, [](TestGame&) {}},
        FillCase {"HomePanel", true, [](TestGame&) {}},
        FillCase {"LevelPanel", true,
            [](TestGame& game) {
                // Thrown so that the test ends here; otherwise it would compare the home panel
                // under the level panel's name.
                if (Result<void> tapped = game.Tap("Panels/MainScene/HomePanel/startFillGame"); !tapped)
                    throw std::runtime_error(tapped.GetError().message);
                game.Advance(HeadlessHost::kFrameSeconds);
            }}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

} // namespace
