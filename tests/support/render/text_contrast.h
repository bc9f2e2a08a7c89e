#pragma once

#include "engine/scene/draw_list.h"

#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

class ScreenCapture;

/// WCAG 2 relative luminance of an sRGB colour: 0 for black, 1 for white; alpha is ignored.
[[nodiscard]] double RelativeLuminance(Color color);
/// WCAG 2 contrast ratio of two relative luminances, in either order: 1 (none) to 21.
[[nodiscard]] double ContrastRatio(double luminance, double otherLuminance);

/// Text from this size in output pixels is large: it needs 3:1 where smaller text needs 4.5:1.
inline constexpr float kLargeTextPixels = 24;

/// How one colour of one drawn text stands out from what is drawn behind its glyphs.
struct TextContrast {
    std::string text; // the runs in that colour, joined
    Color color;
    float pixelSize = 0; // the smallest of those runs, in output pixels
    SDL_Rect ink {0, 0, 0, 0}; // the glyph pixels measured, in output pixels
    std::size_t glyphPixels = 0; // pixels the glyphs cover at least half of
    /// The contrast of the text's colour, blended as drawn, with the picture behind each glyph
    /// pixel: at the median pixel, and the value nine in ten glyph pixels reach.
    double typical = 0;
    double low = 0;
    Color background; // behind the median glyph pixel

    [[nodiscard]] double Required() const { return pixelSize >= kLargeTextPixels ? 3.0 : 4.5; }
};

/// The texts of one frame as a reader sees them.
struct ContrastReport {
    std::vector<TextContrast> measured;
    /// Texts with something translucent drawn over all of them afterwards (a window's backdrop
    /// over the screen beneath): part of a layer the frame does not show as readable.
    std::vector<std::string> veiled;
    /// Texts no glyph pixel of which shows: clipped away or covered.
    std::vector<std::string> unseen;
};

/// Measures every text of a draw list by drawing the list on the capture again and again: with
/// the text left out, for the picture behind it (its own shadow or outline included), and with
/// its glyphs in white and then in black, whose difference is how much of each pixel the glyphs
/// cover wherever nothing hides them. Shadow and outline copies are not texts of their own.
/// Leaves the capture holding the list as given.
[[nodiscard]] ContrastReport MeasureTextContrast(ScreenCapture& capture, const DrawList& list);
