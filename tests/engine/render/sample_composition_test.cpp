/*
 * Builds a complete home screen from shapes, gradients and text, draws it in one frame and saves
 * it as a PNG for viewing. Small helpers fill in the commands, and their order in the list is the
 * order of painting, so shadows come before bodies and labels come last. The test then loads the
 * saved file, compares a sample pixel with the target and checks that the title is centred. A
 * second test covers how the offscreen target reports failure.
 */
#include "engine/backend/render/renderer.h"

#include "tests/engine/render/render_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cmath>
#include <string>

namespace {

ShapeCommand Shape(ShapeKind kind, Rect rect, Color color)
{
    ShapeCommand shape;
    shape.kind = kind;
    shape.rect = rect;
    shape.color = color;
    return shape;
}

// The shape's own colour is the start of the gradient. Angle 0 runs from top to bottom and 90 from
// left to right.
ShapeCommand Gradient(ShapeKind kind, Rect rect, Color from, Color to, float angle = 0)
{
    ShapeCommand shape = Shape(kind, rect, from);
    shape.gradient = true;
    shape.gradientEnd = to;
    shape.gradientAngle = angle;
    return shape;
}

TextCommand Label(std::string text, Rect rect, float size, Color color, bool bold = false)
{
    TextCommand command;
    command.runs.push_back({ std::move(text), size, color, bold });
    command.rect = rect;
    return command;
}

// Paints four layers from the bottom up: a blurred shadow 14 lower, the body, a pale shine and the
// label. Changing the order would hide one under another.
void AddButton(DrawList& list, Rect rect, Color top, Color bottom, const std::string& text)
{
    ShapeCommand shadow
        = Shape(ShapeKind::RoundedRectangle, { rect.x, rect.y + 14, rect.width, rect.height }, { 40, 10, 60, 110 });
    // A radius of half the height makes the ends full half circles.
    shadow.cornerRadius = rect.height / 2;
    shadow.feather = 24;
    list.Add(shadow);
    ShapeCommand body = Gradient(ShapeKind::RoundedRectangle, rect, top, bottom);
    body.cornerRadius = rect.height / 2;
    list.Add(body);
    ShapeCommand shine = Shape(ShapeKind::RoundedRectangle,
        { rect.x + 24, rect.y + 10, rect.width - 48, rect.height * 0.38f }, { 255, 255, 255, 60 });
    // Half of the shine's own height, which is 0.38 of the button's: for a button 170 high, the
    // shine is 64.6 high with a radius of 32.3.
    shine.cornerRadius = rect.height * 0.19f;
    list.Add(shine);
    list.Add(Label(text, rect, 64, { 255, 255, 255, 255 }, true));
}

/// A home screen made of every kind of command: the picture a person checks by eye.
DrawList HomeScreen()
{
    DrawList list;
    list.Add(Gradient(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, { 88, 60, 190, 255 }, { 30, 20, 70, 255 }));
    for (int i = 0; i < 6; ++i) {
        // The row steps right by 170 and repeats three heights, so bubble 4 is at x 740 and y 290.
        ShapeCommand bubble = Shape(ShapeKind::Circle,
            { static_cast<float>(60 + i * 170), static_cast<float>(200 + (i % 3) * 90), 90, 90 },
            { 255, 255, 255, 18 });
        list.Add(bubble);
    }

    TextCommand title = Label("猜歌达人", { 0, 150, 1080, 200 }, 130, { 255, 236, 160, 255 }, true);
    list.Add(title);
    TextCommand level = Label("", { 0, 340, 1080, 90 }, 52, { 230, 225, 255, 255 });
    // Replaces the empty run that the helper put in, since this line mixes two sizes, colours and
    // weights.
    level.runs
        = { { "当前关卡 ", 52, { 230, 225, 255, 255 }, false }, { "第 12 关", 64, { 255, 214, 90, 255 }, true } };
    list.Add(level);

    // The record: a dark disc with grooves, a coloured label and a glint.
    const Rect disc { 240, 520, 600, 600 };
    ShapeCommand discShadow
        = Shape(ShapeKind::Circle, { disc.x, disc.y + 20, disc.width, disc.height }, { 0, 0, 0, 120 });
    discShadow.feather = 40;
    list.Add(discShadow);
    list.Add(Gradient(ShapeKind::Circle, disc, { 50, 50, 60, 255 }, { 15, 15, 20, 255 }, 45));
    for (int groove = 0; groove < 5; ++groove) {
        // The insets go from 40 to 184. The innermost groove is 600 - 2 x 184 = 232 across, which
        // still clears the label of 200.
        const float inset = 40.0f + groove * 36;
        ShapeCommand ring = Shape(ShapeKind::Ring,
            { disc.x + inset, disc.y + inset, disc.width - 2 * inset, disc.height - 2 * inset }, { 255, 255, 255, 22 });
        ring.thickness = 3;
        list.Add(ring);
    }
    ShapeCommand glint = Shape(ShapeKind::Sector, disc, { 255, 255, 255, 40 });
    // From 300 to 340 degrees clockwise from the top, so the glint lies at the upper left.
    glint.startAngle = 300;
    glint.sweepAngle = 40;
    list.Add(glint);
    list.Add(Gradient(ShapeKind::Circle, { 440, 720, 200, 200 }, { 255, 120, 90, 255 }, { 230, 60, 120, 255 }, 90));
    list.Add(Shape(ShapeKind::Circle, { 525, 805, 30, 30 }, { 20, 20, 30, 255 }));

    // Progress arc round the record.
    ShapeCommand track = Shape(ShapeKind::Ring, { 210, 490, 660, 660 }, { 255, 255, 255, 40 });
    track.thickness = 14;
    list.Add(track);
    ShapeCommand progress = Shape(ShapeKind::Ring, { 210, 490, 660, 660 }, { 120, 230, 255, 255 });
    progress.thickness = 14;
    progress.startAngle = 0;
    progress.sweepAngle = 250;
    list.Add(progress);

    // A coin chip, a tilted tag and a star made of a turned square.
    ShapeCommand chip = Shape(ShapeKind::RoundedRectangle, { 700, 60, 330, 80 }, { 0, 0, 0, 90 });
    chip.cornerRadius = 40;
    list.Add(chip);
    list.Add(Gradient(ShapeKind::Circle, { 708, 68, 64, 64 }, { 255, 230, 110, 255 }, { 240, 160, 30, 255 }));
    TextCommand coins = Label("12,800", { 790, 60, 220, 80 }, 46, { 255, 255, 255, 255 }, true);
    coins.align = TextAlign::Left;
    list.Add(coins);
    ShapeCommand tag
        = Gradient(ShapeKind::RoundedRectangle, { 70, 1180, 260, 70 }, { 255, 90, 110, 255 }, { 220, 40, 90, 255 });
    tag.cornerRadius = 20;
    tag.rotation = -8;
    list.Add(tag);
    TextCommand tagText = Label("限时奖励", { 70, 1180, 260, 70 }, 40, { 255, 255, 255, 255 }, true);
    // Same rectangle and same rotation as the tag, so the text turns about the same centre and
    // stays on it.
    tagText.rotation = -8;
    list.Add(tagText);
    ShapeCommand star = Shape(ShapeKind::Rectangle, { 890, 1180, 90, 90 }, { 255, 214, 90, 255 });
    star.rotation = 45;
    list.Add(star);

    AddButton(list, { 190, 1330, 700, 170 }, { 255, 190, 70, 255 }, { 245, 120, 40, 255 }, "开始游戏");
    AddButton(list, { 290, 1560, 500, 130 }, { 110, 220, 160, 255 }, { 40, 170, 120, 255 }, "设置");

    TextCommand hint = Label(
        "每天听一首歌，猜出它的名字就能领取金币奖励。Tap to play!", { 90, 1730, 900, 160 }, 40, { 220, 215, 255, 200 });
    hint.lineSpacing = 1.3f;
    list.Add(hint);
    return list;
}

} // namespace

TEST_F(RenderFixture, SampleCompositionIsSavedAsPng)
{
    const DrawList list = HomeScreen();
    renderer.Draw(list);
    const std::filesystem::path path = BuildDir() / "render_sample.png";
    ASSERT_TRUE(target->SavePng(path).Ok());

    // Read back what was written: the file holds the frame, pixel for pixel.
    SdlSurface loaded = MakeSurface(IMG_Load(path.c_str()));
    ASSERT_TRUE(loaded) << IMG_GetError();
    EXPECT_EQ(loaded->w, 540);
    EXPECT_EQ(loaded->h, 960);
    // A loaded PNG may use another pixel layout. Converting it to 32 bits per pixel is what makes
    // the Uint32 read below valid.
    SdlSurface converted = MakeSurface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    // This pixel is canvas point (540, 1400), inside the upper button.
    const int x = 270;
    const int y = 700;
    Color saved;
    // The pitch is in bytes, so the row is found with a byte pointer before it is read as pixels.
    const auto* row = static_cast<const std::uint8_t*>(converted->pixels) + y * converted->pitch;
    SDL_GetRGBA(reinterpret_cast<const Uint32*>(row)[x], converted->format, &saved.r, &saved.g, &saved.b, &saved.a);
    EXPECT_EQ(saved, target->PixelAt(x, y));

    const std::optional<PixelBox> title = [&] {
        // Title ink is the only pale yellow near the top.
        std::optional<PixelBox> box;
        // The title's rectangle covers output rows 75 to 175; the scan starts a little above it.
        for (int py = 60; py < 190; ++py) {
            for (int px = 0; px < 540; ++px) {
                const Color pixel = target->PixelAt(px, py);
                // The title is { 255, 236, 160 }, so the limit on blue keeps white out. The limit
                // on green rejects the coin at the top right, whose lower rows reach into the
                // scan: at row 60 its green has already fallen to about 172.
                if (pixel.r > 200 && pixel.g > 180 && pixel.b < 200) {
                    if (!box)
                        box = PixelBox { px, py, px, py };
                    box->left = std::min(box->left, px);
                    box->right = std::max(box->right, px);
                    box->top = std::min(box->top, py);
                    box->bottom = std::max(box->bottom, py);
                }
            }
        }
        return box;
    }();
    ASSERT_TRUE(title.has_value()) << "the title was drawn";
    // The title's rectangle spans the whole canvas, so its middle is at 540 / 2 = 270. The
    // tolerance allows for uneven margins in the outer glyphs.
    EXPECT_NEAR((title->left + title->right) / 2.0, 270, 6) << "and centred";
}

TEST(OffscreenTarget, RefusesAnEmptySizeAndAnUnwritablePath)
{
    // A width of zero must come back as an error result and not as an unusable target.
    EXPECT_FALSE(OffscreenTarget::Create(0, 100).Ok());
    auto target = OffscreenTarget::Create(16, 16);
    ASSERT_TRUE(target.Ok());
    TempDir folder;
    // The folder in between is never created, so the write has to fail. The error must name the
    // file, so that a failed save can be traced.
    const Result<void> saved = (*target)->SavePng(folder / "missing-folder" / "shot.png");
    ASSERT_FALSE(saved.Ok());
    EXPECT_NE(saved.GetError().message.find("shot.png"), std::string::npos);
}
