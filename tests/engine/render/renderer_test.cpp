/*
 * Draws small command lists through Renderer and judges the result by reading pixels back and by
 * comparing its counters. Shapes are given in canvas units, 1080 by 1920, while the target has its
 * own size: At takes canvas positions and PixelAt takes target pixels, so on the 540 by 960 target
 * a canvas length is halved. The Renderer keeps state between draws, such as the last frame, text
 * textures and images. Tests of caching therefore draw repeatedly, and call ForgetDrawnFrame where
 * an equal list must really be drawn again. The last test compares partial redraws with whole
 * ones.
 */
#include "engine/backend/render/renderer.h"

#include "engine/core/log.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// From kRed to kBlue the red channel falls by 200 and the blue one rises by 190, so a tenth of a
// gradient moves blue by about 19, enough for the gradient test to see at each step.
constexpr Color kRed { 220, 30, 40, 255 };
constexpr Color kBlue { 20, 60, 230, 255 };

// Sets only kind, place and colour; corner radius, thickness, angles, feather and gradient keep
// ShapeCommand's defaults until a test changes them.
ShapeCommand Shape(ShapeKind kind, Rect rect, Color color)
{
    ShapeCommand shape;
    shape.kind = kind;
    shape.rect = rect;
    shape.color = color;
    return shape;
}

// A canvas position and whether the shape must cover it. Inside expects exactly kRed and outside
// exactly kWhite, so a probe has to keep clear of the blended edge.
struct Probe {
    float x;
    float y;
    bool inside;
};

} // namespace

TEST_F(RenderFixture, FilledCircleHasItsColourInsideAndASoftEdge)
{
    DrawList list;
    list.Add(Shape(ShapeKind::Circle, { 240, 660, 600, 600 }, kRed));
    renderer.Draw(list);

    EXPECT_EQ(At(540, 960), kRed);
    EXPECT_EQ(At(245, 665), kWhite) << "the corner of the rectangle lies outside the circle";
    EXPECT_EQ(At(100, 100), kWhite);

    // Along the row through the centre the colour must pass through in-between shades at the
    // edge rather than jump from white to red.
    const int row = 480;
    int blended = 0;
    // The circle's left edge at canvas 240 falls on target column 120 and its centre at canvas 960
    // on row 480, so columns 110 to 129 take in the edge with room on both sides.
    for (int x = 110; x < 130; ++x) {
        const Color pixel = target->PixelAt(x, row);
        // A pixel counts as blended only when it is clearly apart from both end colours, so
        // rounding near white or red is not mistaken for an edge.
        if (Distance(pixel, kWhite) > 20 && Distance(pixel, kRed) > 20)
            ++blended;
    }
    EXPECT_GE(blended, 1) << "an anti-aliased edge has at least one partly covered pixel";
    EXPECT_LE(blended, 3) << "and is no wider than a pixel or two";
}

TEST_F(RenderFixture, ShapesCoverWhatTheirKindSays)
{
    struct Case {
        const char* name;
        ShapeCommand shape;
        std::vector<Probe> probes;
    };
    ShapeCommand rounded = Shape(ShapeKind::RoundedRectangle, { 100, 100, 600, 300 }, kRed);
    rounded.cornerRadius = 120;
    ShapeCommand ring = Shape(ShapeKind::Ring, { 240, 660, 600, 600 }, kRed);
    ring.thickness = 100;
    // Copied after the thickness is set, so the arc has the ring's band, 200 to 300 units from the
    // centre. Angles are degrees clockwise from 12 o'clock: a start of 90 is 3 o'clock.
    ShapeCommand arc = ring;
    arc.startAngle = 90;
    arc.sweepAngle = 90; // the band from 3 o'clock to 6 o'clock
    ShapeCommand quarter = Shape(ShapeKind::Sector, { 240, 660, 600, 600 }, kRed);
    quarter.startAngle = 0;
    quarter.sweepAngle = 90; // 12 to 3 o'clock
    ShapeCommand lower = quarter;
    lower.startAngle = 90;
    lower.sweepAngle = 180; // 3 through 6 to 9 o'clock
    ShapeCommand backwards = quarter;
    backwards.sweepAngle = -90; // 12 back to 9 o'clock
    ShapeCommand diamond = Shape(ShapeKind::Rectangle, { 340, 760, 400, 400 }, kRed);
    diamond.rotation = 45;
    ShapeCommand ellipse = Shape(ShapeKind::Circle, { 140, 860, 800, 200 }, kRed);

    // The ring and sectors are centred on 540, 960 with radius 300. A ring probe 250 units out is
    // in the middle of the band, and 177 is 250 times the sine of 45 degrees, so offsets of 177
    // test the middle of a quarter. The turned square reaches 283 units from its centre straight
    // up: a probe 270 above is inside, while 350, 770, near a corner it had before turning, is
    // not. For the ellipse, 150, 870 gives 0.95 + 0.81, above 1, and so lies outside.
    const std::vector<Case> cases {
        { "rounded rectangle", rounded,
            { { 400, 250, true }, { 110, 110, false }, { 400, 105, true }, { 105, 250, true } } },
        { "ring", ring, { { 540, 960, false }, { 540, 710, true }, { 790, 960, true }, { 250, 670, false } } },
        { "arc of a ring", arc,
            { { 540 + 177, 960 - 177, false }, { 540 + 246, 960 + 43, true }, { 540 + 177, 960 + 177, true },
                { 540 - 177, 960 + 177, false } } },
        { "quarter sector", quarter,
            { { 640, 860, true }, { 440, 860, false }, { 640, 1060, false }, { 440, 1060, false } } },
        { "lower half sector", lower, { { 540, 1100, true }, { 540, 820, false }, { 300, 980, true } } },
        { "sector swept backwards", backwards, { { 440, 860, true }, { 640, 860, false } } },
        { "rotated rectangle", diamond,
            { { 350, 770, false }, { 540, 690, true }, { 810, 960, true }, { 540, 960, true } } },
        { "ellipse", ellipse, { { 540, 960, true }, { 200, 960, true }, { 150, 870, false }, { 540, 870, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawList list;
        list.Add(c.shape);
        // The cases share one target, so an outside probe also fails when this Draw leaves
        // something of the previous case's shape behind.
        renderer.Draw(list);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << probe.x << ", " << probe.y);
            EXPECT_EQ(At(probe.x, probe.y), probe.inside ? kRed : kWhite);
        }
    }
}

TEST_F(RenderFixture, GradientRunsAlongItsAxisAndTurnsWithTheShape)
{
    struct Case {
        float angle;
        float rotation;
        bool alongX; // on screen
        bool fromFarEnd; // red at the right or bottom
    };
    // A square as wide as the canvas covers the same pixels after a quarter turn, so one set of
    // sample positions serves all the cases.
    const Rect square { 0, 420, 1080, 1080 };
    // On screen the gradient runs at gradientAngle minus rotation, where 0 is downwards and 90 to
    // the right, because rotation turns clockwise. Angle 0 turned by 90 gives -90, to the left, so
    // red sits at the right end; angle 90 turned by 360 is back where it began.
    for (const Case& c : { Case { 90, 0, true, false }, Case { 0, 0, false, false }, Case { 90, 90, false, false },
             Case { 0, 90, true, true }, Case { 0, 180, false, true }, Case { 90, 360, true, false } }) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << ", rotation " << c.rotation);
        ShapeCommand shape = Shape(ShapeKind::Rectangle, square, kRed);
        shape.gradient = true;
        shape.gradientEnd = kBlue;
        shape.gradientAngle = c.angle;
        shape.rotation = c.rotation;
        DrawList list;
        list.Add(shape);
        renderer.Draw(list);

        // t runs from the red end (0) to the blue end (1) of the axis.
        const auto point = [&](float t, float across) {
            const float along = c.fromFarEnd ? 1 - t : t;
            return c.alongX ? At(square.x + square.width * along, square.y + square.height * across)
                            : At(square.x + square.width * across, square.y + square.height * along);
        };
        EXPECT_LE(Distance(point(0.01f, 0.5f), kRed), 8);
        EXPECT_LE(Distance(point(0.99f, 0.5f), kBlue), 8);
        // Starts below the lowest channel value, so the first sample passes and each later one
        // must be strictly bluer than the one before.
        int previousBlue = -1;
        for (float t = 0.1f; t < 0.95f; t += 0.1f) {
            const Color pixel = point(t, 0.5f);
            EXPECT_GT(pixel.b, previousBlue) << "blue grows along the axis at " << t;
            previousBlue = pixel.b;
        }
        EXPECT_LE(Distance(point(0.3f, 0.1f), point(0.3f, 0.9f)), 2) << "no change across the axis";
    }
}

TEST_F(RenderFixture, TurnedGradientShapeKeepsItsGradient)
{
    ShapeCommand shape = Shape(ShapeKind::RoundedRectangle, { 240, 660, 600, 600 }, kRed);
    shape.cornerRadius = 60;
    shape.rotation = 45;
    shape.gradient = true;
    shape.gradientEnd = kBlue;
    shape.gradientAngle = 45; // turned with the shape, it runs straight down the screen
    DrawList list;
    list.Add(shape);
    renderer.Draw(list);
    const Color upper = At(540, 760);
    const Color lower = At(540, 1160);
    EXPECT_GT(upper.r, lower.r);
    EXPECT_LT(upper.b, lower.b);
    // If the gradient stayed at 45 degrees instead of turning with the shape, 440 and 640 would
    // lie at different points along it and differ in colour.
    EXPECT_LE(Distance(At(440, 960), At(640, 960)), 3) << "the same colour across the screen";
}

TEST_F(RenderFixture, TranslucentShapeBlendsWithWhatIsBelow)
{
    DrawList list;
    list.Add(Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, { 0, 0, 0, 255 }));
    list.Add(Shape(ShapeKind::RoundedRectangle, { 100, 100, 800, 800 }, { 255, 255, 255, 128 }));
    renderer.Draw(list);
    const Color middle = At(500, 500);
    // White at alpha 128 over black gives 255 * 128 / 255 = 128; three levels are left for
    // rounding in the blend.
    EXPECT_NEAR(middle.r, 128, 3);
    EXPECT_EQ(At(50, 50), (Color { 0, 0, 0, 255 }));
}

TEST_F(RenderFixture, ClipsNestAndEndWhenPopped)
{
    DrawList list;
    list.Add(ClipCommand { true, { 100, 100, 400, 400 } });
    list.Add(ClipCommand { true, { 300, 300, 600, 600 } }); // only 300..500 of it is inside the first
    list.Add(Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, kRed));
    list.Add(ClipCommand { false, {} });
    // After the first pop the outer clip must hold again, not none: this full-width band may show
    // only from 100 to 500.
    list.Add(Shape(ShapeKind::Rectangle, { 0, 400, 1080, 50 }, kBlue));
    list.Add(ClipCommand { false, {} });
    list.Add(Shape(ShapeKind::Rectangle, { 0, 1500, 1080, 100 }, kBlue));
    renderer.Draw(list);

    EXPECT_EQ(At(400, 350), kRed);
    EXPECT_EQ(At(200, 200), kWhite) << "outside the inner clip";
    // This point lies in the second rectangle but not in the first, so it would turn red if the
    // inner clip replaced the outer one instead of being cut by it.
    EXPECT_EQ(At(600, 600), kWhite) << "outside the outer clip";
    EXPECT_EQ(At(200, 420), kBlue) << "inside the outer clip after the inner one was popped";
    EXPECT_EQ(At(700, 420), kWhite);
    EXPECT_EQ(At(700, 1550), kBlue) << "no clip after both were popped";
}

TEST_F(RenderFixture, DisjointClipsHideEverythingAndStrayPopsAreIgnored)
{
    LogCapture log;
    DrawList list;
    list.Add(ClipCommand { true, { 0, 0, 100, 100 } });
    list.Add(ClipCommand { true, { 500, 500, 100, 100 } });
    // The two clips share no area. An empty clip has to hide everything and must not be taken for
    // no clip at all.
    list.Add(Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, kRed));
    list.Add(ClipCommand { false, {} });
    list.Add(ClipCommand { false, {} });
    // A third pop with no push left to match it; the shape after it must be drawn unclipped.
    list.Add(ClipCommand { false, {} });
    list.Add(Shape(ShapeKind::Rectangle, { 0, 1500, 1080, 100 }, kBlue));
    renderer.Draw(list);
    // The same list again, so the single warning expected below holds across frames and not just
    // within one.
    renderer.Draw(list);

    EXPECT_EQ(At(50, 50), kWhite);
    EXPECT_EQ(At(550, 550), kWhite);
    EXPECT_EQ(At(500, 1550), kBlue);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << "the stray pop is reported once";
}

// A target as wide as it is high, unlike the canvas, so that fitting the canvas in leaves bars at
// the sides.
struct SquareTarget : RenderFixture {
    SquareTarget()
        : RenderFixture(1000, 1000)
    {
    }
};

TEST_F(SquareTarget, CanvasIsCentredBetweenBars)
{
    DrawList list;
    list.Add(Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, kRed));
    list.Add(Shape(ShapeKind::Rectangle, { 0, 0, 100, 100 }, kBlue));
    list.Add(Shape(ShapeKind::Rectangle, { -500, 800, 3000, 100 }, kBlue)); // reaches into the bars
    renderer.Draw(list);

    // 1000 / 1920 scales the canvas to 562.5 x 1000, leaving bars of 218.75 on each side.
    EXPECT_NEAR(renderer.Transform().scale, 1000.0f / 1920, 1e-6);
    EXPECT_NEAR(renderer.Transform().offsetX, 218.75f, 1e-3);
    EXPECT_EQ(target->PixelAt(500, 200), kRed);
    EXPECT_EQ(target->PixelAt(500, 0), kRed);
    EXPECT_EQ(target->PixelAt(500, 999), kRed);
    // The canvas runs from 218.75 to 781.25 across. The probes keep off columns 218 and 781, which
    // it covers only in part.
    EXPECT_EQ(target->PixelAt(221, 200), kRed);
    EXPECT_EQ(target->PixelAt(778, 200), kRed);
    EXPECT_EQ(target->PixelAt(216, 200), kBars);
    EXPECT_EQ(target->PixelAt(782, 200), kBars);
    // Canvas rows 800 to 900 land on target rows 417 to 469, so row 440 crosses the long blue
    // rectangle, which would reach columns 10 and 990 if it were not clipped.
    EXPECT_EQ(target->PixelAt(10, 440), kBars) << "shapes are clipped to the canvas";
    EXPECT_EQ(target->PixelAt(990, 440), kBars);
    // The blue corner square is about 52 pixels wide here, from 218.75 to 270.8: column 240 falls
    // in it and 280 beyond it.
    EXPECT_EQ(target->PixelAt(240, 25), kBlue) << "the canvas origin sits at the left bar's edge";
    EXPECT_EQ(target->PixelAt(280, 25), kRed);
}

TEST_F(RenderFixture, ImagesAreTintedAndAMissingOneIsReportedOnce)
{
    TempDir folder;
    const std::string path = (folder / "tile.png").string();
    {
        // A tile of a single colour keeps that colour when it is scaled up, so the pixels can be
        // compared exactly. The scope frees the surface, and the renderer is given only the file's
        // path.
        SdlSurface tile = MakeSurface(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
        SDL_FillRect(tile.get(), nullptr, SDL_MapRGBA(tile->format, 255, 200, 100, 255));
        ASSERT_EQ(IMG_SavePNG(tile.get(), path.c_str()), 0) << IMG_GetError();
    }

    LogCapture log;
    DrawList list;
    list.Add(ImageCommand { path, { 100, 100, 400, 400 }, { 255, 255, 255, 255 }, 0 });
    // Each channel is multiplied by its tint over 255: 255, 200, 100 with the tint 0, 255, 255
    // leaves 0, 200, 100.
    list.Add(ImageCommand { path, { 600, 100, 400, 400 }, { 0, 255, 255, 255 }, 0 });
    list.Add(ImageCommand { (folder / "absent.png").string(), { 100, 1000, 400, 400 }, { 255, 255, 255, 255 }, 0 });
    renderer.Draw(list);
    renderer.ForgetDrawnFrame(); // drawn again in full, not skipped as unchanged
    renderer.Draw(list);

    EXPECT_EQ(At(300, 300), (Color { 255, 200, 100, 255 }));
    EXPECT_EQ(At(800, 300), (Color { 0, 200, 100, 255 })) << "the tint multiplies the image";
    EXPECT_EQ(At(300, 1200), kWhite) << "a missing image draws nothing";
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "absent.png"));
    // Two entries for three commands: the two tiles share a path, and the absent file's path
    // counts as well.
    EXPECT_EQ(renderer.GetStats().cachedImages, 2u) << "each path is loaded once";
}

TEST_F(RenderFixture, TextInksInsideItsRectangleWhereItsAlignmentPutsIt)
{
    struct Case {
        TextAlign align;
        VerticalAlign vertical;
    };
    const Rect area { 140, 560, 800, 400 };
    // In target pixels the area is 400 by 200 at 70, 280. The ink is measured in target pixels
    // too, so the two can be compared directly.
    const SDL_Rect box = renderer.Transform().ToOutputPixels(area);
    for (const Case& c : { Case { TextAlign::Left, VerticalAlign::Top },
             Case { TextAlign::Center, VerticalAlign::Middle }, Case { TextAlign::Right, VerticalAlign::Bottom } }) {
        SCOPED_TRACE(testing::Message() << "align " << int(c.align) << ", vertical " << int(c.vertical));
        TextCommand text = MakeText("开始游戏", area, 80);
        text.align = c.align;
        text.verticalAlign = c.vertical;
        DrawList list;
        list.Add(text);
        renderer.Draw(list);

        const std::optional<PixelBox> ink = InkBox(kWhite);
        ASSERT_TRUE(ink.has_value()) << "the text drew something";
        EXPECT_GE(ink->left, box.x);
        EXPECT_GE(ink->top, box.y);
        EXPECT_LT(ink->right, box.x + box.w);
        EXPECT_LT(ink->bottom, box.y + box.h);
        // Four characters at 40 pixels take about 160; asking for 120 allows for the blank space
        // beside the strokes.
        EXPECT_GT(ink->Width(), 120) << "four characters of 40 px";

        // The ink's right and bottom name the last inked pixel, so the far gaps subtract one more:
        // ink ending at column 469 in the box from 70 of width 400 leaves 70 + 400 - 1 - 469 = 0.
        const int leftGap = ink->left - box.x;
        const int rightGap = box.x + box.w - 1 - ink->right;
        const int topGap = ink->top - box.y;
        const int bottomGap = box.y + box.h - 1 - ink->bottom;
        if (c.align == TextAlign::Left)
            EXPECT_LE(leftGap, 6);
        else if (c.align == TextAlign::Right)
            EXPECT_LE(rightGap, 6);
        else
            EXPECT_NEAR(leftGap, rightGap, 4);
        // The vertical limits are looser than the horizontal ones because a line's height includes
        // space above and below the glyphs.
        if (c.vertical == VerticalAlign::Top)
            EXPECT_LE(topGap, 12);
        else if (c.vertical == VerticalAlign::Bottom)
            EXPECT_LE(bottomGap, 12);
        else
            EXPECT_NEAR(topGap, bottomGap, 8);
    }
}

TEST_F(RenderFixture, LongChineseTextWrapsIntoSeveralLines)
{
    const std::string sentence = "每天听一首歌猜出它的名字就能领取金币奖励";
    // Gives the height of the ink in target pixels, or 0 when nothing was drawn. Only wrap differs
    // between the two calls, so a taller result comes from more lines.
    const auto inkHeight = [&](bool wrap) {
        TextCommand text = MakeText(sentence, { 240, 200, 600, 1200 }, 60);
        text.wrap = wrap;
        DrawList list;
        list.Add(text);
        renderer.Draw(list);
        const std::optional<PixelBox> ink = InkBox(kWhite);
        return ink ? ink->Height() : 0;
    };
    const int single = inkHeight(false);
    const int wrapped = inkHeight(true);
    // Without ink, single would be 0 and the comparison below would pass for any visible wrapped
    // text.
    ASSERT_GT(single, 0);
    // 20 characters of 60 in a width of 600 make two lines at least.
    EXPECT_GT(wrapped, single * 3 / 2);
}

TEST_F(RenderFixture, RepeatedFramesRasteriseNothingNew)
{
    DrawList list;
    list.Add(MakeText("开始游戏", { 140, 200, 800, 200 }, 80));
    TextCommand rich = MakeText("关卡 ", { 140, 600, 800, 200 }, 60);
    // A second run with its own size and colour inside the same text, so this text needs two
    // textures and the whole list three.
    rich.runs.push_back({ "12", 90, kRed, true });
    list.Add(rich);

    renderer.Draw(list);
    // A copy of the counters, which stays fixed while the renderer goes on counting.
    const Renderer::Stats first = renderer.GetStats();
    EXPECT_EQ(first.text.rasterisations, 3u) << "one texture for each differently styled span";
    for (int frame = 0; frame < 5; ++frame) {
        renderer.ForgetDrawnFrame(); // drawn again in full, not skipped as unchanged
        renderer.Draw(list);
    }
    const Renderer::Stats later = renderer.GetStats();
    EXPECT_EQ(later.text.rasterisations, first.text.rasterisations);
    EXPECT_EQ(later.text.layouts, first.text.layouts);
    EXPECT_EQ(later.text.cachedTextures, first.text.cachedTextures);

    // A fade or a colour change reuses the pixels; a new text does not.
    list.texts[0].runs[0].color = kBlue.WithAlpha(0.5f);
    renderer.Draw(list);
    EXPECT_EQ(renderer.GetStats().text.rasterisations, first.text.rasterisations);
    // Only the changed run is rasterised; the run before it keeps its texture, hence one more and
    // not two.
    list.texts[1].runs[1].text = "13";
    renderer.Draw(list);
    EXPECT_EQ(renderer.GetStats().text.rasterisations, first.text.rasterisations + 1);
}

// Builds its own Renderer instead of using the fixture's, because the bound on textures is passed
// in at construction.
TEST(Renderer, TextCacheForgetsTheLeastRecentlyDrawnBeyondItsBound)
{
    auto target = RenderFixture::MakeTarget(540, 960);
    auto fonts = RenderFixture::MakeFonts();
    RendererOptions options;
    options.textCache.maxTextures = 4;
    Renderer renderer(target->GetRenderer(), 540, 960, fonts.get(), options);
    // Draws one text of a single run and returns the running total of rasterisations, so an
    // unchanged total means the text came from the cache.
    const auto draw = [&renderer](int number) {
        DrawList list;
        list.Add(MakeText("第" + std::to_string(number) + "关", { 0, 0, 1080, 200 }));
        renderer.Draw(list);
        return renderer.GetStats().text.rasterisations;
    };
    for (int i = 0; i < 20; ++i)
        draw(i);
    EXPECT_EQ(renderer.GetStats().text.cachedTextures, 4u);

    // The four drawn last are the ones kept: drawing them again makes no texture.
    const std::size_t made = renderer.GetStats().text.rasterisations;
    // Drawing from 16 up to 19 also settles their ages: 16 ends as the oldest and 19 as the
    // newest.
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(draw(i), made) << "text " << i << " was kept";
    // Drawn again counts as recent: 16 outlives 17 when one more text comes.
    draw(16);
    // With 16 just drawn, 17 is the oldest of the four, so it is the one that makes room for 20.
    const std::size_t withTwenty = draw(20);
    EXPECT_EQ(withTwenty, made + 1);
    EXPECT_EQ(draw(16), withTwenty) << "the text drawn again stays";
    EXPECT_EQ(draw(17), withTwenty + 1) << "the least recently drawn went";
}

TEST(Renderer, DrawsShapesWithoutAFont)
{
    LogCapture log;
    auto target = RenderFixture::MakeTarget(540, 960);
    // No font library is given, so the text cannot be drawn. The circle listed after it must still
    // appear, and two draws may give only one warning.
    Renderer renderer(target->GetRenderer(), 540, 960, nullptr, {});
    DrawList list;
    list.Add(MakeText("开始游戏", { 0, 0, 1080, 200 }));
    list.Add(Shape(ShapeKind::Circle, { 0, 0, 1080, 1080 }, kRed));
    renderer.Draw(list);
    renderer.Draw(list);
    // Target pixel 270, 270 is canvas 540, 540, the centre of the circle.
    EXPECT_EQ(target->PixelAt(270, 270), kRed);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
}

namespace {

/// How far apart two targets' pictures are: the pixels that differ and the largest difference.
struct PictureDifference {
    int pixels = 0;
    int largest = 0;
};

// Walks the size of a, so b must be at least as big. Pixels that differ at all are counted, while
// the largest distance tells a rounding error from a wrong picture when a test fails.
PictureDifference Compare(const OffscreenTarget& a, const OffscreenTarget& b)
{
    PictureDifference difference;
    const SDL_Surface& first = a.Pixels();
    for (int y = 0; y < first.h; ++y) {
        for (int x = 0; x < first.w; ++x) {
            const int distance = Distance(a.PixelAt(x, y), b.PixelAt(x, y));
            difference.pixels += distance > 0;
            difference.largest = std::max(difference.largest, distance);
        }
    }
    return difference;
}

/// The colours of every pixel of a target, row by row.
std::vector<Color> PictureOf(const OffscreenTarget& target)
{
    std::vector<Color> picture;
    const SDL_Surface& pixels = target.Pixels();
    for (int y = 0; y < pixels.h; ++y) {
        for (int x = 0; x < pixels.w; ++x)
            picture.push_back(target.PixelAt(x, y));
    }
    return picture;
}

/// Pixels of the target that differ from the picture taken before, outside the area.
int ChangedOutside(const OffscreenTarget& target, const std::vector<Color>& before, const SDL_Rect& area)
{
    int outside = 0;
    const SDL_Surface& pixels = target.Pixels();
    for (int y = 0; y < pixels.h; ++y) {
        for (int x = 0; x < pixels.w; ++x) {
            const SDL_Point point { x, y };
            // The earlier picture is indexed as y * width + x, the order PictureOf writes it in,
            // so it must come from a target of the same size.
            if (!SDL_PointInRect(&point, &area) && target.PixelAt(x, y) != before[static_cast<std::size_t>(y * pixels.w + x)])
                ++outside;
        }
    }
    return outside;
}

} // namespace

// Draws each frame twice: with the long-lived renderer, which may redraw only a part, and with a
// new one that has no earlier frame to build on. The two pictures must match exactly. The changes
// pile up on one list, so their order matters, and the indices used by later ones depend on what
// earlier ones did.
TEST_F(RenderFixture, FramesDrawnAgainOnlyWhereTheyChangeMatchAWholeDraw)
{
    TempDir folder;
    const std::string image = (folder / "checks.png").string();
    {
        // Every texel its own colour, so a copy that samples another texel shows.
        SdlSurface checks = MakeSurface(SDL_CreateRGBSurfaceWithFormat(0, 7, 5, 32, SDL_PIXELFORMAT_ARGB8888));
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const SDL_Rect texel { x, y, 1, 1 };
                // Red rises by 36 a column and green by 50 a row, up to 216 and 200, so no two of
                // the 35 texels are alike and no channel overflows.
                SDL_FillRect(checks.get(), &texel, SDL_MapRGBA(checks->format, 36 * x, 50 * y, 200 - 20 * x, 255));
            }
        }
        ASSERT_EQ(IMG_SavePNG(checks.get(), image.c_str()), 0) << IMG_GetError();
    }

    // A background gradient, soft glows, a turned image, a ring, a clipped group and a text.
    DrawList list;
    // The order entries begin as background 0, glow 1, image 2, ring 3, push 4, card 5, pop 6 and
    // text 7. Among the shapes alone, the background is 0, the glow 1, the ring 2 and the card 3.
    // The changes below reach commands by these numbers, so a command put in here shifts them.
    ShapeCommand background = Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, { 40, 80, 160, 255 });
    background.gradient = true;
    background.gradientEnd = { 200, 120, 60, 255 };
    list.Add(background);
    ShapeCommand glow = Shape(ShapeKind::Circle, { 200, 300, 500, 500 }, { 255, 240, 180, 160 });
    glow.feather = 60;
    list.Add(glow);
    list.Add(ImageCommand { image, { 500, 700, 333, 211 }, { 255, 255, 255, 230 }, 17 });
    ShapeCommand ring = Shape(ShapeKind::Ring, { 300, 1100, 420, 420 }, { 20, 200, 90, 200 });
    ring.thickness = 40;
    ring.sweepAngle = 250;
    list.Add(ring);
    list.Add(ClipCommand { true, { 100, 1500, 700, 300 } });
    ShapeCommand card = Shape(ShapeKind::RoundedRectangle, { 50, 1450, 600, 260 }, { 250, 250, 240, 255 });
    card.cornerRadius = 40;
    card.rotation = 4;
    list.Add(card);
    list.Add(ClipCommand { false, {} });
    list.Add(MakeText("第 12 关", { 140, 80, 800, 160 }, 70));

    struct Change {
        const char* what;
        std::function<void(DrawList&)> apply;
        bool inPart = false; // drawn again only where it changed, never whole
    };
    // A list with the command at index taken out of its order (its data stays, unused).
    const auto without = [](std::size_t index) {
        // Erasing only the order entry leaves the shapes, images and texts where they are, so the
        // indices held by the other entries stay valid.
        return [index](DrawList& l) { l.order.erase(l.order.begin() + static_cast<std::ptrdiff_t>(index)); };
    };
    const std::vector<Change> changes {
        { "nothing", [](DrawList&) {} },
        { "a glow moves and fades", [](DrawList& l) {
             l.shapes[1].rect.x += 37.5f;
             l.shapes[1].color.a = 90;
         } },
        { "the image turns", [](DrawList& l) { l.images[0].rotation = 31; } },
        { "the ring sweeps on", [](DrawList& l) { l.shapes[2].startAngle = 45; } },
        { "the clipped card moves under its clip", [](DrawList& l) { l.shapes[3].rect.y += 120; } },
        { "the text changes", [](DrawList& l) { l.texts[0].runs[0].text = "第 13 关"; } },
        { "the text turns and moves", [](DrawList& l) {
             l.texts[0].rotation = 12;
             l.texts[0].rect.y += 300;
         } },
        { "the background under everything changes", [](DrawList& l) { l.shapes[0].gradientEnd = { 10, 160, 90, 255 }; } },
        { "the ring again", [](DrawList& l) { l.shapes[2].sweepAngle = 120; } },
        { "the glow again", [](DrawList& l) { l.shapes[1].rect.y -= 80; } },
        { "a shape is added", [](DrawList& l) { l.Add(Shape(ShapeKind::Circle, { 10, 10, 90, 90 }, kRed)); }, true },
        { "the clip moves", [](DrawList& l) { l.clips[0].rect.x = 300; } },
        { "nothing again", [](DrawList&) {} },
    };
    // Then a long run where only the text moves, and the glow once more.
    std::vector<Change> frames = changes;
    // One canvas unit a frame is half a target pixel, so the text also stops between pixels. The
    // first step sets 140, where the text already stands, and changes nothing.
    for (int frame = 0; frame < 40; ++frame)
        frames.push_back({ "only the text moves", [frame](DrawList& l) { l.texts[0].rect.x = 140.0f + frame; } });
    frames.push_back({ "the glow after the text's run", [](DrawList& l) { l.shapes[1].color.a = 200; } });
    // Then commands put in, taken away and swapped for another kind: drawn in part all the same.
    const std::vector<Change> reordered {
        { "a shape is put in under the glow", [](DrawList& l) {
             l.shapes.push_back(Shape(ShapeKind::Circle, { 250, 350, 200, 200 }, kBlue));
             // Put in just after the background, this moves the later entries up by one, so the
             // glow is next taken away at 2. That in turn brings the text from 8 back to 7 and the
             // ring from 4 back to 3.
             l.order.insert(l.order.begin() + 1, { DrawList::Kind::Shape, l.shapes.size() - 1 });
         }, true },
        { "the glow is taken away", without(2), true },
        { "the text goes", without(7), true },
        { "the ring turns into an image", [](DrawList& l) {
             l.images.push_back(ImageCommand { l.images[0].path, { 300, 1100, 420, 420 }, { 255, 255, 255, 255 }, 0 });
             l.order[3] = { DrawList::Kind::Image, l.images.size() - 1 };
         }, true },
        { "a text comes back over everything", [](DrawList& l) {
             l.Add(MakeText("第 14 关", { 140, 400, 800, 160 }, 70));
         }, true },
        { "the clipped card loses its clip", [](DrawList& l) {
             // The pop goes first: erasing the push at 4 before it would move the pop to 5, and
             // index 6 would then hit another command.
             l.order.erase(l.order.begin() + 6); // the pop
             l.order.erase(l.order.begin() + 4); // the push
         } },
    };
    frames.insert(frames.end(), reordered.begin(), reordered.end());

    // Gives the loop a first picture, so that its first change already has an earlier frame to be
    // compared with.
    renderer.Draw(list);
    std::size_t smallAreas = 0;
    for (const Change& change : frames) {
        SCOPED_TRACE(change.what);
        const std::vector<Color> before = PictureOf(*target);
        change.apply(list);
        // The counter runs over the renderer's whole life, so only its value just before this Draw
        // shows whether this frame was drawn whole.
        const std::size_t wholeBefore = renderer.GetStats().wholeFrames;
        renderer.Draw(list);
        if (change.inPart) {
            EXPECT_EQ(renderer.GetStats().wholeFrames, wholeBefore) << "drawn whole";
        }
        // What a window presents of the frame: every changed pixel must be in it.
        const std::optional<SDL_Rect> changed = renderer.ChangedArea();
        ASSERT_TRUE(changed) << "drawn straight into the target, the renderer knows where";
        EXPECT_EQ(ChangedOutside(*target, before, *changed), 0) << "pixels changed outside the area it gave";
        // Half of 540 by 960 is 259200 pixels; an area below that counts as small, an empty one
        // included.
        smallAreas += changed->w * changed->h < 540 * 960 / 2 ? 1 : 0;
        const std::unique_ptr<OffscreenTarget> fresh = MakeTarget(540, 960);
        // The reference is given the surface to draw into directly. SDL's own triangles may round
        // a few levels differently, as the span fill test allows, and the exact comparison would
        // then fail.
        Renderer whole(fresh->GetRenderer(), 540, 960, fonts.get(), { kBars, kWhite, {}, fresh->DrawSurface() });
        whole.Draw(list);
        const PictureDifference difference = Compare(*target, *fresh);
        // Stops at the first wrong frame, since later frames build on this picture and could
        // repeat the same error.
        ASSERT_EQ(difference.pixels, 0) << "largest difference " << difference.largest;
    }
    const Renderer::Stats stats = renderer.GetStats();
    // The loop draws 60 frames, 40 of them the text's run, so this fails as soon as that run is no
    // longer drawn in part.
    EXPECT_GE(stats.partFrames, 40u) << "most frames drawn only where they changed";
    EXPECT_GE(stats.underlaidFrames, 40u) << "and from the picture of their steady start";
    EXPECT_LE(stats.wholeFrames, 10u);
    EXPECT_GE(smallAreas, 40u) << "a text moving changes a small part of the picture";
}
