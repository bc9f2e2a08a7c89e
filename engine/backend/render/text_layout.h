#pragma once

#include "engine/backend/render/font_library.h"
#include "engine/scene/draw_list.h"

#include <cstddef>
#include <string>
#include <vector>

/// A stretch of one line in one style, drawn as one piece.
struct TextSpan {
    std::size_t run = 0; // index into TextCommand::runs, for the colour
    int line = 0;
    std::string text;
    int pixelSize = 0;
    FontWeight weight = FontWeight::Regular;
    float x = 0; // left edge, from the left of the text's rectangle, output pixels
    float top = 0; // top of the font's line box, from the top of the rectangle
    float width = 0;
    float height = 0;
};

/// A text command laid out in output pixels, positioned inside its rectangle.
struct TextLayout {
    std::vector<TextSpan> spans; // spans of blank space are left out
    int lineCount = 0;
    float width = 0; // of the widest line
    float height = 0; // of all lines together
};

/// Lays the runs of a command out at the scale of the output: they flow left to right, wrap
/// at the rectangle's width (between any two Chinese characters, between latin words) when
/// wrap is set, break at '\n', and are aligned in the rectangle. Measures with the fonts of
/// the library.
[[nodiscard]] TextLayout LayoutText(const TextCommand& command, FontLibrary& fonts, float scale);

/// The size in pixels a run is drawn at on an output of this scale.
[[nodiscard]] int PixelSizeOf(const TextRun& run, float scale);
