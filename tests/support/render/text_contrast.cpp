/*
 * Scores how readable each text of a frame is, working from rendered pixels instead of the colours
 * the draw list declares. The measuring function finds which commands paint over whole areas, then
 * redraws a working copy of the list for each text: once with the text hidden, and twice per
 * colour with its glyphs white and black. Those pictures go to a per-colour step that picks out
 * the glyph pixels and ranks their contrast ratios. The working copy and the render target are
 * shared by all the passes, so each text must be put back before the next is measured.
 */
#include "tests/support/render/text_contrast.h"

#include "engine/backend/headless/screen_capture.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

/// A glyph pixel is one the glyphs cover at least this much of: the body of the strokes, not
/// the anti-aliased fringe whose colour is mostly the background's.
constexpr double kGlyphCoverage = 0.5;
/// The share of glyph pixels allowed below the low figure.
constexpr double kLowShare = 0.1;

double Linear(std::uint8_t channel)
{
    const double value = channel / 255.0;
    // The straight segment serves the darkest channels: 10 / 255 is 0.039 and is divided, 11 / 255
    // is 0.043 and takes the power curve.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

const std::array<double, 256>& LinearTable()
{
    // Built on the first call and kept, so the power function runs 256 times in total and not
    // several times per glyph pixel.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values {};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = Linear(static_cast<std::uint8_t>(i));
        return values;
    }();
    return table;
}

double Luminance(double r, double g, double b)
{
    // Blended channels are fractional; the table is read between its entries.
    const auto channel = [](double value) {
        // Clamping comes before the cast because a negative double has no valid unsigned index.
        const double clamped = std::clamp(value, 0.0, 255.0);
        const auto below = static_cast<std::size_t>(clamped);
        // At 255 the next entry would lie past the table, so the last entry serves as both
        // neighbours; the weight of the upper one is 0 there.
        const std::size_t above = std::min<std::size_t>(below + 1, 255);
        const double part = clamped - static_cast<double>(below);
        // A channel of 100.25 takes 0.75 of entry 100 and 0.25 of entry 101.
        return LinearTable()[below] * (1 - part) + LinearTable()[above] * part;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

/// The pixels of an area of the target after everything drawn so far, row by row.
std::vector<Color> ReadArea(const OffscreenTarget& target, const SDL_Rect& area)
{
    const SDL_Surface& surface = target.Pixels();
    std::vector<Color> pixels;
    pixels.reserve(static_cast<std::size_t>(area.w * area.h));
    for (int y = area.y; y < area.y + area.h; ++y) {
        // The pitch counts bytes and may include padding, so the row is found on a byte pointer
        // and only then read as 32-bit pixels. The area must lie inside the surface, as nothing
        // here checks it.
        const auto* row = static_cast<const std::uint8_t*>(surface.pixels) + static_cast<std::ptrdiff_t>(y) * surface.pitch;
        for (int x = area.x; x < area.x + area.w; ++x) {
            Color color;
            SDL_GetRGBA(reinterpret_cast<const Uint32*>(row)[x], surface.format, &color.r, &color.g, &color.b, &color.a);
            pixels.push_back(color);
        }
    }
    return pixels;
}

std::vector<Color> DrawAndRead(Renderer& renderer, const OffscreenTarget& target, const DrawList& list, const SDL_Rect& area)
{
    renderer.Draw(list);
    return ReadArea(target, area);
}

bool Contains(const SDL_Rect& outer, const SDL_Rect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w
        && inner.y + inner.h <= outer.y + outer.h;
}

/// The output area of each command in drawing order that paints over everything in it (an
/// unturned rectangle or image, not clear), inside the clips around it; empty for the rest.
std::vector<std::optional<SDL_Rect>> Covers(const DrawList& list, const CanvasTransform& transform)
{
    // One slot per entry of the order, so an index into the order is also an index here.
    std::vector<std::optional<SDL_Rect>> covers(list.order.size());
    std::vector<SDL_Rect> clips {transform.CanvasArea()};
    for (std::size_t at = 0; at < list.order.size(); ++at) {
        const DrawList::Entry& entry = list.order[at];
        std::optional<Rect> area;
        if (entry.kind == DrawList::Kind::Clip) {
            const ClipCommand& clip = list.clips[entry.index];
            if (!clip.push) {
                // The canvas area at the bottom stays, so the stack is never empty when its top is
                // read, even after a pop without a push.
                if (clips.size() > 1)
                    clips.pop_back();
                continue;
            }
            SDL_Rect pushed = transform.ToOutputPixels(clip.rect);
            SDL_Rect inside {0, 0, 0, 0};
            SDL_IntersectRect(&pushed, &clips.back(), &inside);
            // Pushed even when nothing is left of it, so that its pop finds a match; commands
            // under an empty clip then cover nothing.
            clips.push_back(inside);
            continue;
        }
        if (entry.kind == DrawList::Kind::Shape) {
            const ShapeCommand& shape = list.shapes[entry.index];
            const bool filled = shape.kind == ShapeKind::Rectangle || shape.kind == ShapeKind::RoundedRectangle;
            // Any alpha above 0 counts, so a translucent backdrop is a cover as well as an opaque
            // one. With a gradient, one visible end is enough.
            const bool seen = shape.color.a > 0 || (shape.gradient && shape.gradientEnd.a > 0);
            if (filled && seen && shape.rotation == 0)
                area = shape.rect;
        } else if (entry.kind == DrawList::Kind::Image) {
            const ImageCommand& image = list.images[entry.index];
            if (image.color.a > 0 && image.rotation == 0)
                area = image.rect;
        }
        if (!area)
            continue;
        SDL_Rect drawn = transform.ToOutputPixels(*area);
        SDL_Rect inside {0, 0, 0, 0};
        if (SDL_IntersectRect(&drawn, &clips.back(), &inside))
            covers[at] = inside;
    }
    return covers;
}

std::string Joined(const TextCommand& command)
{
    std::string text;
    for (const TextRun& run : command.runs)
        text += run.text;
    return text;
}

/// The runs of a command grouped by colour, each group as the indices of its runs.
std::vector<std::vector<std::size_t>> ColourGroups(const TextCommand& command)
{
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t run = 0; run < command.runs.size(); ++run) {
        const TextRun& at = command.runs[run];
        if (at.color.a == 0 || at.text.find_first_not_of(" \n\t") == std::string::npos)
            continue;
        // Comparing with the first run of a group is enough, since its runs share a colour. Runs
        // coloured red, white, red give the groups {0, 2} and {1}.
        const auto same = std::find_if(groups.begin(), groups.end(),
            [&](const std::vector<std::size_t>& group) { return command.runs[group.front()].color == at.color; });
        if (same == groups.end())
            groups.push_back({run});
        else
            same->push_back(run);
    }
    return groups;
}

/// Measures one colour of a text from the pictures behind it and of its glyphs in white and in
/// black; empty when no glyph pixel shows.
std::optional<TextContrast> MeasureColour(const std::vector<Color>& behind, const std::vector<Color>& white,
    const std::vector<Color>& black, const SDL_Rect& area, Color color)
{
    const double alpha = color.a / 255.0;
    std::vector<std::pair<double, Color>> ratios;
    // The box starts inside out, so the first glyph pixel sets all four sides.
    int left = area.x + area.w, top = area.y + area.h, right = area.x, bottom = area.y;
    for (std::size_t i = 0; i < behind.size(); ++i) {
        // An uncovered pixel is the same in both pictures and gives 0; a fully covered one differs
        // by 255 in each channel and gives 1. Greys of 200 and 60 give 420 / 765, about 0.55,
        // which counts. Whatever is drawn over the glyphs later shrinks the difference, down to 0
        // under an opaque cover.
        const double coverage = ((white[i].r - black[i].r) + (white[i].g - black[i].g) + (white[i].b - black[i].b)) / (3 * 255.0);
        if (coverage < kGlyphCoverage)
            continue;
        const Color& back = behind[i];
        // The glyphs were painted opaque to find coverage, so the text's own alpha comes in here:
        // white at alpha 128 over black gives 128.
        const auto blend = [alpha](std::uint8_t text, std::uint8_t under) { return alpha * text + (1 - alpha) * under; };
        const double ink = Luminance(blend(color.r, back.r), blend(color.g, back.g), blend(color.b, back.b));
        ratios.emplace_back(ContrastRatio(ink, Luminance(back.r, back.g, back.b)), back);
        // The index runs row by row, as the pixels were read: in an area 20 wide, index 45 is
        // column 5 of row 2.
        const int x = area.x + static_cast<int>(i) % area.w;
        const int y = area.y + static_cast<int>(i) / area.w;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
    if (ratios.empty())
        return std::nullopt;
    // Only the ratio is compared; the colour travels along so the median's background can be
    // reported.
    std::sort(ratios.begin(), ratios.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TextContrast result;
    result.color = color;
    result.ink = {left, top, right - left, bottom - top};
    result.glyphPixels = ratios.size();
    result.typical = ratios[ratios.size() / 2].first;
    result.background = ratios[ratios.size() / 2].second;
    // Rounds down: of 10 pixels it takes index 0, the lowest, and of 101 it takes index 10.
    result.low = ratios[static_cast<std::size_t>(kLowShare * static_cast<double>(ratios.size() - 1))].first;
    return result;
}

} // namespace

double RelativeLuminance(Color color) { return Luminance(color.r, color.g, color.b); }

double ContrastRatio(double luminance, double otherLuminance)
{
    // The pair holds references, which stay valid because both arguments are named parameters.
    const auto [dark, light] = std::minmax(luminance, otherLuminance);
    // Black on white gives 1.05 / 0.05 = 21. The added 0.05 also keeps the divisor above zero for
    // pure black.
    return (light + 0.05) / (dark + 0.05);
}

ContrastReport MeasureTextContrast(ScreenCapture& capture, const DrawList& list)
{
    Renderer& renderer = capture.GetRenderer();
    const OffscreenTarget& target = capture.Target();
    const SDL_Rect output {0, 0, target.Width(), target.Height()};
    const std::vector<std::optional<SDL_Rect>> covers = Covers(list, renderer.Transform());
    ContrastReport report;
    // Only run colours change in this copy, so indices into the given list fit it too, and the
    // original colours can be read from the list throughout.
    DrawList work = list;
    for (std::size_t at = 0; at < list.order.size(); ++at) {
        if (list.order[at].kind != DrawList::Kind::Text)
            continue;
        const std::size_t index = list.order[at].index;
        const TextCommand& command = list.texts[index];
        const std::vector<std::vector<std::size_t>> groups = ColourGroups(command);
        if (command.effect || groups.empty())
            continue;
        SDL_Rect bounds = renderer.TextBounds(command);
        SDL_Rect area {0, 0, 0, 0};
        if (!SDL_IntersectRect(&bounds, &output, &area)) {
            report.unseen.push_back(Joined(command));
            continue;
        }
        std::vector<TextRun>& runs = work.texts[index].runs;
        // Runs are made transparent, not removed, so their indices still match the groups.
        for (TextRun& run : runs)
            run.color.a = 0;
        // The whole list is drawn, so this picture also holds what comes after the text.
        const std::vector<Color> behind = DrawAndRead(renderer, target, work, area);
        bool seen = false;
        for (const std::vector<std::size_t>& group : groups) {
            const auto paint = [&](Color color) {
                for (std::size_t run : group)
                    runs[run].color = color;
                return DrawAndRead(renderer, target, work, area);
            };
            const std::vector<Color> white = paint({255, 255, 255, 255});
            const std::vector<Color> black = paint({0, 0, 0, 255});
            // Hidden again before the next colour, whose pictures must differ from the one behind
            // only by its own glyphs.
            for (std::size_t run : group)
                runs[run].color.a = 0;
            std::optional<TextContrast> measured
                = MeasureColour(behind, white, black, area, command.runs[group.front()].color);
            if (!measured)
                continue;
            // Set before the check for covers, so a veiled text is not listed as unseen as well.
            seen = true;
            const SDL_Rect ink = measured->ink;
            // The search starts one past the text, since only later commands can lie over it. One
            // cover must contain the whole ink box; several that do so only together do not count.
            const bool veiled = std::any_of(covers.begin() + static_cast<std::ptrdiff_t>(at) + 1, covers.end(),
                [&ink](const std::optional<SDL_Rect>& cover) { return cover && Contains(*cover, ink); });
            if (veiled) {
                report.veiled.push_back(Joined(command));
                break;
            }
            // Larger than any real size, so the first run replaces it.
            measured->pixelSize = 1e9F;
            for (std::size_t run : group) {
                measured->text += command.runs[run].text;
                // A run of size 20 at a scale of 1.5 counts as 30 output pixels.
                measured->pixelSize = std::min(measured->pixelSize, command.runs[run].size * renderer.Transform().scale);
            }
            report.measured.push_back(std::move(*measured));
        }
        if (!seen)
            report.unseen.push_back(Joined(command));
        // Reached after a veiled text too, since the break leaves only the loop over colours.
        // Without it, this text would be missing from the background of those measured next.
        runs = command.runs;
    }
    renderer.Draw(list);
    return report;
}
