/*
 * Tests SpanFill, which fills indexed triangles straight into an SDL surface's pixels. One test
 * compares whole pictures with those of SDL's own software triangles and allows small rounding
 * differences; the others fill small surfaces and check coverage, colour and clipping pixel by
 * pixel. Fill takes the vertices, then indices in threes, then whether to blend by alpha or
 * overwrite. A clip is set beforehand with SetClip and limits the Fill that follows.
 */
#include "engine/backend/render/span_fill.h"

#include "tests/engine/render/render_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Owns an SDL surface and frees it once, which is why copying is deleted. It starts opaque white,
// so that pixels no fill has touched can be recognised.
struct Surface {
    explicit Surface(int width, int height, Uint32 format = SDL_PIXELFORMAT_ARGB8888)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format))
    {
        if (!surface)
            throw std::runtime_error(SDL_GetError());
        SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 255, 255, 255, 255));
    }
    ~Surface() { SDL_FreeSurface(surface); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    [[nodiscard]] Color At(int x, int y) const
    {
        // The pitch counts bytes, so the row is found through a byte pointer before it is read as
        // pixels. Reading Uint32 suits formats of four bytes a pixel; the RGB565 surface in the
        // last test is passed only to Supports.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        Color color;
        SDL_GetRGBA(reinterpret_cast<const Uint32*>(row)[x], surface->format, &color.r, &color.g, &color.b, &color.a);
        return color;
    }

    SDL_Surface* surface;
};

SDL_Vertex Vertex(float x, float y, SDL_Color color) { return { { x, y }, color, { 0, 0 } }; }

ShapeCommand Shape(ShapeKind kind, Rect rect, Color color)
{
    ShapeCommand shape;
    shape.kind = kind;
    shape.rect = rect;
    shape.color = color;
    return shape;
}

/// Shapes of every kind and the ways they blend: what the game's screens are made of.
DrawList Composition()
{
    DrawList list;
    ShapeCommand background = Shape(ShapeKind::RoundedRectangle, { 30, 30, 1020, 1860 }, { 88, 60, 190, 255 });
    background.gradient = true;
    background.gradientEnd = { 30, 20, 70, 255 };
    background.gradientAngle = 20;
    background.cornerRadius = 60;
    list.Add(background);
    ShapeCommand glow = Shape(ShapeKind::Circle, { 240, 300, 600, 600 }, { 255, 200, 120, 140 });
    glow.feather = 60;
    list.Add(glow);
    ShapeCommand ring = Shape(ShapeKind::Ring, { 200, 260, 680, 680 }, { 120, 230, 255, 255 });
    ring.thickness = 16;
    ring.startAngle = 30;
    ring.sweepAngle = 250;
    list.Add(ring);
    ShapeCommand beam = Shape(ShapeKind::Sector, { 100, 100, 880, 880 }, { 255, 255, 255, 50 });
    beam.startAngle = 300;
    beam.sweepAngle = 50;
    list.Add(beam);
    ShapeCommand card = Shape(ShapeKind::RoundedRectangle, { 120, 1100, 840, 300 }, { 255, 255, 255, 70 });
    card.cornerRadius = 40;
    card.rotation = -7;
    list.Add(card);
    ShapeCommand button = Shape(ShapeKind::RoundedRectangle, { 190, 1500, 700, 170 }, { 255, 190, 70, 255 });
    button.gradient = true;
    button.gradientEnd = { 245, 120, 40, 200 };
    button.cornerRadius = 85;
    list.Add(button);
    for (int i = 0; i < 12; ++i) {
        const float at = static_cast<float>(i);
        // At the last step green is 20 * 11 = 220 and alpha 60 + 15 * 11 = 225, so both still fit
        // in a byte.
        list.Add(Shape(ShapeKind::Circle, { 60 + at * 80, 1750 + at * 3, 9 + at * 3, 9 + at * 3 },
            { 255, static_cast<std::uint8_t>(20 * i), 90, static_cast<std::uint8_t>(60 + 15 * i) }));
    }
    return list;
}

} // namespace

TEST(SpanFill, DrawsWhatSdlsSoftwareTrianglesDraw)
{
    // The same composition through SDL's own triangles and through the span fill, at the
    // phone size and at a size that does not divide the canvas evenly.
    for (const auto& [width, height] : std::array<std::pair<int, int>, 2> { { { 540, 960 }, { 397, 611 } } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        auto sdl = RenderFixture::MakeTarget(width, height);
        auto direct = RenderFixture::MakeTarget(width, height);
        // Without a softwareTarget this renderer goes through SDL's triangles and serves as the
        // reference.
        Renderer bySdl(sdl->GetRenderer(), width, height, nullptr);
        RendererOptions options;
        options.softwareTarget = direct->DrawSurface();
        Renderer byFill(direct->GetRenderer(), width, height, nullptr, options);
        const DrawList list = Composition();
        bySdl.Draw(list);
        byFill.Draw(list);

        int apart = 0;
        int worst = 0;
        int inked = 0;
        long total = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Color expected = sdl->PixelAt(x, y);
                const int distance = Distance(expected, direct->PixelAt(x, y));
                worst = std::max(worst, distance);
                apart += distance > 4 ? 1 : 0;
                total += distance;
                // Counts the reference pixels that are not opaque black, so that two black
                // pictures cannot pass as equal.
                inked += Distance(expected, { 0, 0, 0, 255 }) > 0 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, width * height / 2) << "the composition covers the screen";
        // No pixel may be more than 6 apart, and fewer than one in a thousand more than 4: at 540
        // by 960 that means under 518 pixels.
        EXPECT_LE(worst, 6);
        // Blends round a level or two apart from SDL's; no pixel may be visibly off.
        EXPECT_LT(apart, width * height / 1000);
        // The mean catches a slight shift over the whole picture, which could stay within both
        // limits above.
        EXPECT_LT(static_cast<double>(total) / (width * height), 0.75);
    }
}

TEST(SpanFill, TrianglesSharingAnEdgeCoverItsPixelsOnce)
{
    // A translucent square of two triangles and a fan of four round a centre: a pixel blended
    // twice would show darker along the shared edges.
    Surface target(64, 64);
    SpanFill fill(*target.surface);
    const SDL_Color red { 255, 0, 0, 128 };
    const std::vector<SDL_Vertex> square
        = { Vertex(2, 2, red), Vertex(30, 2, red), Vertex(30, 30, red), Vertex(2, 30, red) };
    fill.Fill(square, std::vector<int> { 0, 1, 2, 0, 2, 3 }, true);
    // The centre at 47 is half a pixel off the middle of 34 to 61, so two of the shared edges do
    // not run at 45 degrees. The last triangle returns to vertex 1 and closes the fan.
    const std::vector<SDL_Vertex> fan = { Vertex(47, 47, red), Vertex(34, 34, red), Vertex(61, 34, red),
        Vertex(61, 61, red), Vertex(34, 61, red) };
    fill.Fill(fan, std::vector<int> { 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1 }, true);

    // This pixel lies away from the square's diagonal, where x equals y, so only one triangle
    // covers it. Red at alpha 128 leaves 127 of the white's 255 in green, and the colour found
    // here is then the measure for the other covered pixels.
    const Color once = target.At(10, 20);
    EXPECT_NEAR(once.r, 255, 1);
    EXPECT_NEAR(once.g, 127, 2);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Right and bottom edges are exclusive: a square from 2 to 30 covers pixels 2 to 29.
            const bool inSquare = x >= 2 && x < 30 && y >= 2 && y < 30;
            const bool inFan = x >= 34 && x < 61 && y >= 34 && y < 61;
            const Color expected = inSquare || inFan ? once : Color { 255, 255, 255, 255 };
            ASSERT_EQ(target.At(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST(SpanFill, ColoursRunBetweenTheVerticesAndOpaqueFillsOverwrite)
{
    Surface target(101, 20);
    SpanFill fill(*target.surface);
    const SDL_Color black { 0, 0, 0, 255 };
    const SDL_Color blue { 0, 0, 255, 255 };
    const std::vector<SDL_Vertex> band
        = { Vertex(0, 0, black), Vertex(100, 0, blue), Vertex(100, 20, blue), Vertex(0, 20, black) };
    fill.Fill(band, std::vector<int> { 0, 1, 2, 0, 2, 3 }, false);
    // Blue rises by 2.55 a pixel: about 1 at column 0, 128 at 50 and 253 at 99. The margins leave
    // room for rounding and for where in the pixel the colour is taken.
    EXPECT_LE(target.At(0, 10).b, 3);
    EXPECT_NEAR(target.At(50, 10).b, 128, 3);
    EXPECT_GE(target.At(99, 10).b, 250);
    EXPECT_EQ(target.At(50, 10).a, 255);

    // Blended at full alpha, the band hides what was under it (black, below every level of it)
    // and shows exactly what it writes unblended.
    Surface blended(101, 20);
    SDL_FillRect(blended.surface, nullptr, SDL_MapRGBA(blended.surface->format, 0, 0, 0, 255));
    SpanFill(*blended.surface).Fill(band, std::vector<int> { 0, 1, 2, 0, 2, 3 }, true);
    for (int y = 0; y < 20; ++y) {
        // Column 100 is left out because the band ends there: it still shows each surface's own
        // background, white in one and black in the other.
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(blended.At(x, y), target.At(x, y)) << "at " << x << "," << y;
    }

    // Alpha that runs from clear to opaque leaves the left as it was.
    const std::vector<SDL_Vertex> fade = { Vertex(0, 0, { 255, 0, 0, 0 }), Vertex(100, 0, { 255, 0, 0, 255 }),
        Vertex(100, 20, { 255, 0, 0, 255 }), Vertex(0, 20, { 255, 0, 0, 0 }) };
    // The band left red at 0 where it was drawn, so the red read below is what the fade adds,
    // about half of 255 at column 50.
    fill.Fill(fade, std::vector<int> { 0, 1, 2, 0, 2, 3 }, true);
    EXPECT_LE(target.At(0, 10).r, 3);
    EXPECT_NEAR(target.At(50, 10).r, 128, 4);
    EXPECT_GE(target.At(99, 10).r, 250);
}

TEST(SpanFill, KeepsToTheClipAndSkipsWhatItCannotDraw)
{
    Surface target(40, 40);
    SpanFill fill(*target.surface);
    const SDL_Color green { 0, 200, 0, 255 };
    const std::vector<SDL_Vertex> big
        = { Vertex(-1e9f, -1e9f, green), Vertex(1e9f, -1e9f, green), Vertex(1e9f, 1e9f, green), Vertex(-1e9f, 1e9f, green) };
    // The corners lie a billion pixels out, so the clip alone sets the result: columns 10 to 14
    // and rows 12 to 17. Coordinates that far off must neither overflow nor lose pixels.
    fill.SetClip({ 10, 12, 5, 6 });
    // Index 9 points past the four vertices. That triangle has to be skipped while the two before
    // it are still drawn.
    fill.Fill(big, std::vector<int> { 0, 1, 2, 0, 2, 3, 0, 1, 9 }, false); // the last triangle names no vertex
    int covered = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 15 && y >= 12 && y < 18;
            EXPECT_EQ(target.At(x, y).g, inside ? 200 : 255) << "at " << x << "," << y;
            covered += inside ? 1 : 0;
        }
    }
    EXPECT_EQ(covered, 30);

    // If this empty clip were taken for no clip, the triangle would cover 1, 1 and bring its green
    // down from 255 to 200.
    fill.SetClip({ 50, 50, 10, 10 }); // wholly outside: nothing changes
    const std::vector<SDL_Vertex> small = { Vertex(0, 0, green), Vertex(40, 0, green), Vertex(0, 40, green) };
    fill.Fill(small, std::vector<int> { 0, 1, 2 }, false);
    EXPECT_EQ(target.At(1, 1).g, 255);

    // RGB565 packs a pixel into two bytes and is refused. SDL's RGB888 takes four bytes with one
    // unused, so it is accepted although it has no alpha.
    Surface packed(8, 8, SDL_PIXELFORMAT_RGB565);
    EXPECT_FALSE(SpanFill::Supports(*packed.surface));
    Surface window(8, 8, SDL_PIXELFORMAT_RGB888);
    EXPECT_TRUE(SpanFill::Supports(*window.surface));
}
