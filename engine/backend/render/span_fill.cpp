#include "engine/backend/render/span_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Positions run in half pixels: a vertex sits on an even coordinate, a pixel centre on an odd one.
constexpr float kLargest = 1 << 22; // further out than any output; keeps the products in range

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

Point ToHalfPixels(const SDL_FPoint& position)
{
    // Cut towards zero to whole pixels, as the software renderer does with its geometry.
    const auto whole = [](float value) {
        return static_cast<std::int64_t>(std::clamp(value, -kLargest, kLargest)) * 2;
    };
    return { whole(position.x), whole(position.y) };
}

/// Positive on the inside of the edge from a to b for a triangle whose edges run that way round.
std::int64_t EdgeAt(Point a, Point b, Point p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

/// A pixel centre that lies exactly on an edge belongs to the triangle only when the edge is a
/// left one or a top one, so neighbours that share the edge never both take it.
bool TakesPixelsOnIt(Point a, Point b)
{
    const std::int64_t dy = b.y - a.y;
    return dy < 0 || (dy == 0 && b.x - a.x > 0);
}


struct Layout {
    int r = 16, g = 8, b = 0, a = 24;
};

Uint32 Pack(const Layout& layout, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return (r << layout.r) | (g << layout.g) | (b << layout.b) | (a << layout.a);
}

/// An alpha as a weight out of 256, as the software renderer blends: opaque covers fully.
inline std::uint32_t WeightOf(std::uint32_t alpha) { return alpha == 255 ? 256 : alpha; }

/// Source-over of a colour (channels at bytes 0 to 2) at an alpha on one pixel; the alpha at
/// byte 3 becomes the two alphas combined. colour carries 255 at byte 3.
inline Uint32 Over(Uint32 destination, Uint32 colour, std::uint32_t alpha)
{
    const std::uint32_t weight = WeightOf(alpha);
    const std::uint32_t keep = 256 - weight;
    const Uint32 even = (((destination & 0xff00ffu) * keep + (colour & 0xff00ffu) * weight) >> 8) & 0xff00ffu;
    const Uint32 odd = (((destination >> 8) & 0xff00ffu) * keep + ((colour >> 8) & 0xff00ffu) * weight) & 0xff00ff00u;
    return even | odd;
}

inline std::uint32_t Level(std::int32_t fixed) { return static_cast<std::uint32_t>(std::clamp(fixed >> 16, 0, 255)); }

/// A channel in 16.16 fixed point kept where a span's sums cannot overflow.
std::int32_t Fixed(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -(1 << 28), 1 << 28));
}

#if defined(__SSE2__)
/// Over on four pixels at once: the colour's channels and each pixel's weight (0 to 256) in
/// 16-bit lanes, two pixels a half.
inline __m128i OverFour(__m128i destination, __m128i colour, __m128i weightLow, __m128i weightHigh)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i whole = _mm_set1_epi16(256);
    const auto half = [&](__m128i pixels, __m128i weight) {
        const __m128i kept = _mm_mullo_epi16(pixels, _mm_sub_epi16(whole, weight));
        return _mm_srli_epi16(_mm_add_epi16(kept, _mm_mullo_epi16(colour, weight)), 8);
    };
    return _mm_packus_epi16(
        half(_mm_unpacklo_epi8(destination, zero), weightLow), half(_mm_unpackhi_epi8(destination, zero), weightHigh));
}

inline __m128i Lanes(Uint32 colour) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(colour)), _mm_setzero_si128()); }

inline __m128i Weights(std::uint32_t first, std::uint32_t second)
{
    const auto a = static_cast<short>(WeightOf(first));
    const auto b = static_cast<short>(WeightOf(second));
    return _mm_set_epi16(b, b, b, b, a, a, a, a);
}
#endif

void BlendPlain(Uint32* pixels, std::int64_t count, Uint32 colour, std::uint32_t alpha)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i lanes = _mm_unpacklo_epi64(Lanes(colour), Lanes(colour));
    const __m128i weights = Weights(alpha, alpha);
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storeu_si128(at, OverFour(_mm_loadu_si128(at), lanes, weights, weights));
    }
#endif
    for (; i < count; ++i)
        pixels[i] = Over(pixels[i], colour, alpha);
}

void BlendAlphaRamp(Uint32* pixels, std::int64_t count, Uint32 colour, std::int32_t alpha, std::int32_t step)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i lanes = _mm_unpacklo_epi64(Lanes(colour), Lanes(colour));
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t a0 = Level(alpha);
        const std::uint32_t a1 = Level(alpha + step);
        const std::uint32_t a2 = Level(alpha + 2 * step);
        const std::uint32_t a3 = Level(alpha + 3 * step);
        alpha += 4 * step;
        auto* at = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storeu_si128(at, OverFour(_mm_loadu_si128(at), lanes, Weights(a0, a1), Weights(a2, a3)));
    }
#endif
    for (; i < count; ++i) {
        pixels[i] = Over(pixels[i], colour, Level(alpha));
        alpha += step;
    }
}

/// Channels r, g, b, a with their steps, all 16.16.
struct Ramp {
    std::int32_t value[4];
    std::int32_t step[4];
};

template <bool DestinationAlpha>
void SpanGradient(Uint32* pixels, std::int64_t count, Ramp ramp, const Layout& layout, bool blend)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const Uint32 colour = (Level(ramp.value[0]) << layout.r) | (Level(ramp.value[1]) << layout.g)
            | (Level(ramp.value[2]) << layout.b);
        const std::uint32_t alpha = Level(ramp.value[3]);
        if (blend)
            pixels[i] = Over(pixels[i], colour | 0xff000000u, alpha);
        else
            pixels[i] = colour | (DestinationAlpha ? alpha << 24 : 0xff000000u);
        for (int k = 0; k < 4; ++k)
            ramp.value[k] += ramp.step[k];
    }
}

} // namespace

bool SpanFill::Supports(const SDL_Surface& surface)
{
    const SDL_PixelFormat* format = surface.format;
    if (!format || format->BytesPerPixel != 4 || !surface.pixels || SDL_MUSTLOCK(&surface))
        return false;
    const auto byteAligned = [](Uint8 shift) { return shift == 0 || shift == 8 || shift == 16; };
    const bool colours = format->Rmask && format->Gmask && format->Bmask && byteAligned(format->Rshift)
        && byteAligned(format->Gshift) && byteAligned(format->Bshift)
        && format->Rshift != format->Gshift && format->Gshift != format->Bshift && format->Rshift != format->Bshift;
    return colours && (format->Amask == 0 || format->Ashift == 24);
}

SpanFill::SpanFill(SDL_Surface& target)
    : target(target)
    , clip { 0, 0, target.w, target.h }
    , hasAlpha(target.format->Amask != 0)
{
}

void SpanFill::SetClip(const SDL_Rect& wanted)
{
    const SDL_Rect whole { 0, 0, target.w, target.h };
    if (!SDL_IntersectRect(&wanted, &whole, &clip))
        clip = { 0, 0, 0, 0 };
}

void SpanFill::Fill(std::span<const SDL_Vertex> vertices, std::span<const int> indices, bool blend)
{
    if (clip.w <= 0 || clip.h <= 0)
        return;
    const std::size_t count = vertices.size();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const int a = indices[i];
        const int b = indices[i + 1];
        const int c = indices[i + 2];
        const auto valid = [count](int index) { return index >= 0 && static_cast<std::size_t>(index) < count; };
        if (valid(a) && valid(b) && valid(c))
            FillTriangle(vertices[a], vertices[b], vertices[c], blend);
    }
}

void SpanFill::FillTriangle(const SDL_Vertex& va, const SDL_Vertex& vb, const SDL_Vertex& vc, bool blend)
{
    Point p[3] = { ToHalfPixels(va.position), ToHalfPixels(vb.position), ToHalfPixels(vc.position) };
    SDL_Color colours[3] = { va.color, vb.color, vc.color };
    std::int64_t area = EdgeAt(p[0], p[1], p[2]);
    if (area == 0)
        return;
    if (area < 0) {
        std::swap(p[1], p[2]);
        std::swap(colours[1], colours[2]);
        area = -area;
    }

    // Rows and columns whose centres can fall inside, within the clip.
    const std::int64_t minX = std::min({ p[0].x, p[1].x, p[2].x }) / 2;
    const std::int64_t maxX = std::max({ p[0].x, p[1].x, p[2].x }) / 2;
    const std::int64_t minY = std::min({ p[0].y, p[1].y, p[2].y }) / 2;
    const std::int64_t maxY = std::max({ p[0].y, p[1].y, p[2].y }) / 2;
    const std::int64_t left = std::max<std::int64_t>(minX, clip.x);
    const std::int64_t right = std::min<std::int64_t>(maxX, clip.x + clip.w) - 1; // inclusive
    const std::int64_t top = std::max<std::int64_t>(minY, clip.y);
    const std::int64_t bottom = std::min<std::int64_t>(maxY, clip.y + clip.h) - 1;
    if (left > right || top > bottom)
        return;

    // Edge k faces vertex k; its value at a pixel is start + stepX * column + stepY * row, and
    // the three values weight the vertices' colours.
    struct Edge {
        std::int64_t start = 0;
        std::int64_t stepX = 0;
        std::int64_t stepY = 0;
        std::int64_t bias = 0; // added for the inside test alone: a pixel centre on the edge is out
    } edges[3];
    for (int k = 0; k < 3; ++k) {
        const Point& from = p[(k + 1) % 3];
        const Point& to = p[(k + 2) % 3];
        edges[k].stepX = -2 * (to.y - from.y);
        edges[k].stepY = 2 * (to.x - from.x);
        edges[k].start = EdgeAt(from, to, { 1, 1 });
        edges[k].bias = TakesPixelsOnIt(from, to) ? 0 : -1;
    }

    const Layout layout { target.format->Rshift, target.format->Gshift, target.format->Bshift, 24 };
    const bool sameColour = colours[0].r == colours[1].r && colours[0].r == colours[2].r
        && colours[0].g == colours[1].g && colours[0].g == colours[2].g && colours[0].b == colours[1].b
        && colours[0].b == colours[2].b;
    const bool sameAlpha = colours[0].a == colours[1].a && colours[0].a == colours[2].a;

    // A channel along a row, in 16.16 fixed point: its value at a pixel and its step to the next.
    const auto channelStep = [&](auto pick) {
        const std::int64_t sum
            = edges[0].stepX * pick(colours[0]) + edges[1].stepX * pick(colours[1]) + edges[2].stepX * pick(colours[2]);
        return sum * 65536 / area;
    };
    // Its value at a pixel, from the weights there; one multiplication stands in for the division.
    const double perArea = 65536.0 / static_cast<double>(area);
    const auto channelAt = [&](auto pick, const std::int64_t (&weights)[3]) {
        const std::int64_t sum = weights[0] * pick(colours[0]) + weights[1] * pick(colours[1])
            + weights[2] * pick(colours[2]);
        return static_cast<std::int64_t>(static_cast<double>(sum) * perArea);
    };
    const auto red = [](const SDL_Color& colour) { return std::int64_t { colour.r }; };
    const auto green = [](const SDL_Color& colour) { return std::int64_t { colour.g }; };
    const auto blue = [](const SDL_Color& colour) { return std::int64_t { colour.b }; };
    const auto alpha = [](const SDL_Color& colour) { return std::int64_t { colour.a }; };
    const std::int64_t stepR = sameColour ? 0 : channelStep(red);
    const std::int64_t stepG = sameColour ? 0 : channelStep(green);
    const std::int64_t stepB = sameColour ? 0 : channelStep(blue);
    const std::int64_t stepA = sameAlpha ? 0 : channelStep(alpha);
    const Uint32 plain = Pack(layout, colours[0].r, colours[0].g, colours[0].b, 0);

    double inverseStep[3];
    for (int k = 0; k < 3; ++k)
        inverseStep[k] = edges[k].stepX != 0 ? 1.0 / static_cast<double>(edges[k].stepX) : 0;
    auto* const pixels = static_cast<std::uint8_t*>(target.pixels);
    for (std::int64_t row = top; row <= bottom; ++row) {
        // The columns where all three edges hold the pixel's centre.
        std::int64_t first = left;
        std::int64_t last = right;
        std::int64_t atRow[3];
        for (int k = 0; k < 3 && first <= last; ++k) {
            atRow[k] = edges[k].start + edges[k].stepY * row;
            const std::int64_t value = atRow[k] + edges[k].bias;
            const std::int64_t step = edges[k].stepX;
            const auto inside = [value, step](std::int64_t column) { return value + step * column >= 0; };
            if (step == 0) {
                if (value < 0)
                    last = first - 1;
                continue;
            }
            // A multiplication places the crossing to within a fraction of a column; two
            // whole-number checks settle the column on either side of it.
            const double crossing = std::clamp(static_cast<double>(-value) * inverseStep[k],
                static_cast<double>(left - 1), static_cast<double>(right + 1));
            // The checks add and take away instead of branching: which way the estimate is
            // off changes from row to row past any prediction.
            if (step > 0) {
                auto column = static_cast<std::int64_t>(std::ceil(crossing));
                column -= static_cast<std::int64_t>(inside(column - 1));
                column += static_cast<std::int64_t>(!inside(column));
                first = std::max(first, column);
            } else {
                auto column = static_cast<std::int64_t>(std::floor(crossing));
                column += static_cast<std::int64_t>(inside(column + 1));
                column -= static_cast<std::int64_t>(!inside(column));
                last = std::min(last, column);
            }
        }
        if (first > last)
            continue;

        auto* line = reinterpret_cast<Uint32*>(pixels + row * target.pitch);
        // Colours run from the row's value at the triangle's leftmost column, whatever the clip
        // cuts off, so a pixel gets the same colour however much of the triangle is drawn.
        const std::int64_t weights[3] = { atRow[0] + edges[0].stepX * minX, atRow[1] + edges[1].stepX * minX,
            atRow[2] + edges[2].stepX * minX };
        const std::int64_t columns = first - minX;
        const auto startOf = [columns](std::int64_t atMinX, std::int32_t step) {
            return Fixed(atMinX + std::int64_t { step } * columns);
        };
        Uint32* const span = line + first;
        const std::int64_t count = last - first + 1;
        if (sameColour && sameAlpha) {
            const std::uint32_t a = colours[0].a;
            if (!blend || a == 255) {
                const Uint32 value = plain | (std::uint32_t { blend ? 255u : a } << 24);
                std::fill(span, span + count, hasAlpha ? value : (value | 0xff000000u));
            } else if (a > 0) {
                BlendPlain(span, count, plain | 0xff000000u, a);
            }
            continue;
        }
        const std::int32_t alphaAt
            = sameAlpha ? std::int32_t { colours[0].a } << 16 : startOf(channelAt(alpha, weights), Fixed(stepA));
        if (sameColour && blend) {
            BlendAlphaRamp(span, count, plain | 0xff000000u, alphaAt, Fixed(stepA));
            continue;
        }
        Ramp ramp {};
        ramp.value[0] = sameColour ? std::int32_t { colours[0].r } << 16 : startOf(channelAt(red, weights), Fixed(stepR));
        ramp.value[1] = sameColour ? std::int32_t { colours[0].g } << 16 : startOf(channelAt(green, weights), Fixed(stepG));
        ramp.value[2] = sameColour ? std::int32_t { colours[0].b } << 16 : startOf(channelAt(blue, weights), Fixed(stepB));
        ramp.value[3] = alphaAt;
        ramp.step[0] = Fixed(stepR);
        ramp.step[1] = Fixed(stepG);
        ramp.step[2] = Fixed(stepB);
        ramp.step[3] = Fixed(stepA);
        hasAlpha ? SpanGradient<true>(span, count, ramp, layout, blend)
                 : SpanGradient<false>(span, count, ramp, layout, blend);
    }
}
