/*
 * Measures how well each text stands out from what is drawn behind it, first on small known cases
 * and then on every screen of the screenshot tour. The contrast formula is checked against known
 * ratios, and the measurement against a card whose colours are given. The tour check then builds
 * on both: after each screen is drawn, a callback measures the scene's draw list and compares each
 * text with the ratio it needs. The tour is run twice, once with no server to answer and once with
 * the ads filled.
 */
#include "app/screenshot_recorder.h"
#include "engine/backend/headless/screen_capture.h"
#include "engine/scene/scene.h"
#include "engine/scene/template_loader.h"
#include "game/tour/screenshot_tour.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/tour_run.h"
#include "tests/support/render/text_contrast.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Two digits a channel with alpha last, so an opaque mid grey reads #777777FF.
std::string Hex(Color color) { return fmt::format("#{:02X}{:02X}{:02X}{:02X}", color.r, color.g, color.b, color.a); }

// Line breaks in the text become spaces, so a failure message stays on one line.
std::string Describe(const TextContrast& text)
{
    std::string shown = text.text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    return fmt::format("\"{}\" {} at {:.0f} px: {:.2f}:1 at nine in ten glyph pixels (median {:.2f}:1, on {}), needs "
                       "{:.1f}:1",
        shown, Hex(text.color), text.pixelSize, text.low, text.typical, Hex(text.background), text.Required());
}

std::unique_ptr<ScreenCapture> MakeCapture()
{
    auto made = ScreenCapture::Create(ScreenShooter::kWidth, ScreenShooter::kHeight);
    // Throws because the fatal assertions of GoogleTest need a function that returns void. An
    // exception that leaves a test is reported as its failure.
    if (!made)
        throw std::runtime_error(made.GetError().message);
    return std::move(made.Value());
}

TEST(TextContrast, FollowsTheRelativeLuminanceFormula)
{
    struct Case {
        Color one;
        Color other;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21
    // and equal colours give 1. The greys 0x76 and 0x77 lie on either side of 4.5. Pure red has a
    // luminance of 0.2126, hence 1.05 / 0.2626 = 4.0 against white.
    for (const Case& c : {Case {{255, 255, 255, 255}, {0, 0, 0, 255}, 21.0},
             Case {{0x76, 0x76, 0x76, 255}, {255, 255, 255, 255}, 4.54},
             Case {{0x77, 0x77, 0x77, 255}, {255, 255, 255, 255}, 4.48}, Case {{255, 0, 0, 255}, {255, 255, 255, 255}, 4.0},
             Case {{0, 0, 255, 255}, {0, 0, 0, 255}, 2.44}, Case {{40, 90, 200, 255}, {40, 90, 200, 255}, 1.0}}) {
        SCOPED_TRACE(Hex(c.one) + " against " + Hex(c.other));
        EXPECT_NEAR(ContrastRatio(RelativeLuminance(c.one), RelativeLuminance(c.other)), c.ratio, 0.005);
        // The order of the two colours must not matter. The tolerance is half a unit of the second
        // decimal, to which the ratios are given.
        EXPECT_NEAR(ContrastRatio(RelativeLuminance(c.other), RelativeLuminance(c.one)), c.ratio, 0.005);
    }
}

TEST(TextContrast, MeasuresEachTextAgainstWhatIsDrawnBehindItsGlyphs)
{
    TemplateLoader loader(SourceDir() / "tests/screens/data");
    Result<std::unique_ptr<Node>> card = loader.Instantiate("ContrastCard");
    ASSERT_TRUE(card) << card.GetError().message;
    Scene scene;
    scene.Root().AddChild(std::move(card.Value()));
    std::unique_ptr<ScreenCapture> capture = MakeCapture();
    const ContrastReport report = MeasureTextContrast(*capture, scene.BuildDrawList());

    // Returns a pointer into the report, good while the report lives, or null when the text was
    // not measured.
    const auto find = [&report](std::string_view text) -> const TextContrast* {
        const auto found = std::find_if(report.measured.begin(), report.measured.end(),
            [text](const TextContrast& measured) { return measured.text == text; });
        return found == report.measured.end() ? nullptr : &*found;
    };
    const double white = RelativeLuminance({255, 255, 255, 255});
    struct Case {
        std::string_view text;
        double ratio;
    };
    // The expected ratios come from the colours of the card through the formula tested above, so
    // this checks the finding of text and background pixels and not the arithmetic.
    for (const Case& c : {
             Case {"灰色的字", ContrastRatio(RelativeLuminance({0x77, 0x77, 0x77, 255}), white)},
             // The plate, not the page around it.
             Case {"深色底上的白字", ContrastRatio(white, RelativeLuminance({0x20, 0x20, 0x20, 255}))},
             // Text in the colour of what lies behind it is measured, not lost.
             Case {"白底白字", 1.0},
             // Half-transparent white over black shows as mid grey.
             Case {"半透明", ContrastRatio(RelativeLuminance({128, 128, 128, 255}), 0)},
             // Each colour of a text on its own.
             Case {"深色", ContrastRatio(RelativeLuminance({0x11, 0x11, 0x11, 255}), white)},
             Case {"浅色", ContrastRatio(RelativeLuminance({0xBB, 0xBB, 0xBB, 255}), white)},
             // Behind the glyphs of an outlined text lies its outline.
             Case {"描边", 21.0},
         }) {
        SCOPED_TRACE(std::string(c.text));
        const TextContrast* measured = find(c.text);
        ASSERT_NE(measured, nullptr);
        // Enough pixels that the two figures don't hang on a few edge pixels.
        EXPECT_GT(measured->glyphPixels, 100U);
        // The tolerance grows with the ratio: 0.05 at 1.0 but 1.05 at 21. Both figures must meet
        // it, since on a plain background the weak pixels differ little from the median.
        EXPECT_NEAR(measured->typical, c.ratio, 0.05 * c.ratio);
        EXPECT_NEAR(measured->low, c.ratio, 0.05 * c.ratio);
    }
    EXPECT_EQ(std::count_if(report.measured.begin(), report.measured.end(),
                  [](const TextContrast& measured) { return measured.text == "描边"; }),
        1)
        << "an outline's copies are not texts of their own";
    // A text that is covered and one that is clipped away are reported in lists of their own. The
    // first must not turn up among the measured ones as well.
    EXPECT_EQ(report.veiled, std::vector<std::string> {"被遮住"});
    EXPECT_EQ(report.unseen, std::vector<std::string> {"裁掉"});
    EXPECT_EQ(find("被遮住"), nullptr);

    // 48 canvas units are 24 pixels in a 540-pixel-wide picture: large text.
    ASSERT_NE(find("大字"), nullptr);
    ASSERT_NE(find("小字"), nullptr);
    // Large text gets by with 3:1, while smaller text needs 4.5:1.
    EXPECT_EQ(find("大字")->Required(), 3.0);
    EXPECT_EQ(find("小字")->Required(), 4.5);
}

/// Runs the screenshot tour and checks the contrast of every text of every screen it draws.
void CheckTour(TestGame::Options options)
{
    options.runStart = false;
    // A fixed seed keeps the game's random choices the same from run to run.
    options.seed = 3;
    TestGame game(options);
    ScreenShooter shooter;
    // Measuring draws into a capture of its own, apart from the one the recorder takes its
    // pictures from.
    std::unique_ptr<ScreenCapture> meter = MakeCapture();
    ScreenshotRecorder recorder(game.GetGame(), shooter.Capture(), {}, ScreenshotRecorder::Clock::now());
    std::set<std::string> drawn;
    std::set<std::string> measured;
    // The callback refers to the locals above. That holds because the tour is run to its end
    // inside this function.
    recorder.SetOnDrawn([&](std::string_view screen) {
        SCOPED_TRACE(std::string(screen));
        drawn.emplace(screen);
        const ContrastReport report = MeasureTextContrast(*meter, game.GetEngine().GetScene().BuildDrawList());
        // A screen counts as measured once it has at least one readable text, so the comparison at
        // the end catches a screen where nothing was measured and the loop below had nothing to
        // check.
        if (!report.measured.empty())
            measured.emplace(screen);
        for (const TextContrast& text : report.measured)
            EXPECT_GE(text.low, text.Required()) << screen << ": " << Describe(text);
    });
    RunTourToTheEnd(game, recorder);
    // A fatal failure inside the run ends that helper only, so it is asked for here. Comparing the
    // sets of a broken-off tour would add a misleading second failure.
    if (testing::Test::HasFatalFailure())
        return;
    // Every screen shows some text to read.
    EXPECT_EQ(measured, drawn);
}

TEST(ScreenshotTour, EveryTextStandsOutFromWhatIsDrawnBehindItWithNoServer)
{
    // As the screenshot run with its servers at an address where none answers draws it: no ad
    // loads, so the windows show their empty ad places (and the tour leaves out its ad screens).
    const ReservedPort nowhere;
    // The reserved port is a local of the test, so it outlasts the whole tour.
    TestGame::Options options;
    options.settings = TestGame::ShippedSettings(nowhere.Url());
    options.settings.Set("Release", "false");
    CheckTour(std::move(options));
}

TEST(ScreenshotTour, EveryTextStandsOutFromWhatIsDrawnBehindItWithTheAdsFilled)
{
    // Filled ads put other pictures and texts on the screens, so the same check is run over them
    // again.
    CheckTour(WithEveryAdFilled());
}

} // namespace
