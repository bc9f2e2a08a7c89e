/*
 * Times three parts of drawing a frame: rendering a whole screen into an offscreen target, turning
 * one circle into vertices, and laying out one paragraph. Small helpers build shape and text
 * commands, and the screen's draw list is put together from them back to front, so the order of
 * the Add calls matters. The frame and paragraph benchmarks need a font and report an error
 * instead of a time when none is found. The circle benchmark needs neither font nor target.
 */
#include "engine/backend/render/font_library.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"
#include "engine/backend/render/shape_mesh.h"
#include "engine/backend/render/text_layout.h"

#include <benchmark/benchmark.h>

#include <memory>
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

TextCommand Label(std::string text, Rect rect, float size)
{
    TextCommand command;
    command.runs.push_back({ std::move(text), size, { 255, 255, 255, 255 }, true });
    command.rect = rect;
    return command;
}

/// A busy screen: gradient background, a record with grooves, a progress arc, four answer
/// buttons with soft shadows and labels, a dimmed overlay and a window on top.
DrawList BusyScreen()
{
    DrawList list;
    ShapeCommand background = Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, { 88, 60, 190, 255 });
    background.gradient = true;
    background.gradientEnd = { 30, 20, 70, 255 };
    list.Add(background);
    list.Add(Shape(ShapeKind::Circle, { 240, 300, 600, 600 }, { 30, 30, 40, 255 }));
    for (int groove = 0; groove < 5; ++groove) {
        // Moving the corner in by the inset and shrinking the size by twice that keeps the rings
        // centred on the disc at (540, 600): groove 0 is 520 wide at x 280, groove 4 has inset 184
        // and is 232 wide at x 424.
        const float inset = 40.0f + groove * 36;
        ShapeCommand ring = Shape(
            ShapeKind::Ring, { 240 + inset, 300 + inset, 600 - 2 * inset, 600 - 2 * inset }, { 255, 255, 255, 22 });
        ring.thickness = 3;
        list.Add(ring);
    }
    ShapeCommand progress = Shape(ShapeKind::Ring, { 210, 270, 660, 660 }, { 120, 230, 255, 255 });
    progress.thickness = 14;
    progress.sweepAngle = 250;
    list.Add(progress);
    for (int i = 0; i < 4; ++i) {
        // Rows start at y 1000, 1200, 1400 and 1600, leaving 50 between buttons; the radius of 75
        // is half the height, so the ends are half circles.
        const Rect rect { 140, 1000 + i * 200.0f, 800, 150 };
        ShapeCommand shadow
            = Shape(ShapeKind::RoundedRectangle, { rect.x, rect.y + 12, rect.width, rect.height }, { 0, 0, 0, 100 });
        shadow.cornerRadius = 75;
        shadow.feather = 24;
        list.Add(shadow);
        ShapeCommand button = Shape(ShapeKind::RoundedRectangle, rect, { 255, 190, 70, 255 });
        button.cornerRadius = 75;
        button.gradient = true;
        button.gradientEnd = { 245, 120, 40, 255 };
        list.Add(button);
        list.Add(Label("答案选项 " + std::to_string(i + 1), rect, 60));
    }
    // Added after everything it dims and before the window and its label, which keep their full
    // colours.
    list.Add(Shape(ShapeKind::Rectangle, { 0, 0, 1080, 1920 }, { 0, 0, 0, 150 }));
    ShapeCommand window = Shape(ShapeKind::RoundedRectangle, { 90, 500, 900, 900 }, { 255, 250, 240, 255 });
    window.cornerRadius = 48;
    list.Add(window);
    list.Add(Label("恭喜过关", { 90, 540, 900, 150 }, 90));
    return list;
}

/// One frame of the busy screen on the software renderer, texts already cached: the cost of
/// a headless frame and of a screenshot.
void BM_RenderBusyScreen(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    // Multiplying first keeps the integer division exact for the registered widths: 540 gives 960
    // and 1080 gives 1920.
    const int height = width * 16 / 9;
    auto target = OffscreenTarget::Create(width, height);
    auto fonts = FontLibrary::Find();
    if (!target || !fonts) {
        // SkipWithError does not leave the function, so the return is what keeps the empty results
        // from being dereferenced below.
        state.SkipWithError("no offscreen target or no Chinese font");
        return;
    }
    Renderer renderer((*target)->GetRenderer(), width, height, fonts->get());
    const DrawList list = BusyScreen();
    // This untimed draw takes the first-use cost of the texts out of the measured loop.
    renderer.Draw(list);
    for (auto _ : state) {
        renderer.Draw(list);
        benchmark::DoNotOptimize((*target)->PixelAt(0, 0)); // flushes the queued drawing
    }
}
BENCHMARK(BM_RenderBusyScreen)->Arg(540)->Arg(1080)->Unit(benchmark::kMillisecond);

void BM_TessellateCircle(benchmark::State& state)
{
    ShapeTessellator tessellator;
    const ShapeCommand circle = Shape(ShapeKind::Circle, { 240, 300, 600, 600 }, { 30, 30, 40, 255 });
    const CanvasTransform transform = CanvasTransform::Fit(1080, 1920);
    for (auto _ : state)
        benchmark::DoNotOptimize(tessellator.Build(circle, transform).vertices.data());
}
BENCHMARK(BM_TessellateCircle);

/// Laying out a paragraph from scratch, what a text pays on the frame it changes.
void BM_LayoutParagraph(benchmark::State& state)
{
    auto fonts = FontLibrary::Find();
    if (!fonts) {
        state.SkipWithError("no Chinese font");
        return;
    }
    TextCommand text
        = Label("每天听一首歌，猜出它的名字就能领取金币奖励。Tap to play and win coins!", { 90, 1700, 900, 200 }, 40);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayoutText(text, **fonts, 0.5f).spans.data());
}
BENCHMARK(BM_LayoutParagraph)->Unit(benchmark::kMicrosecond);

} // namespace
