#pragma once

#include "engine/scene/draw_list.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A piece of rich text in one style; what the tags set, the rest left to the text's own style.
struct RichRun {
    std::string text;
    std::optional<float> size; // <size=N>
    std::optional<Color> color; // <color=#RRGGBB> or <color=#RRGGBBAA>
    bool bold = false; // <b>

    bool operator==(const RichRun&) const = default;
};

/// Splits rich text into runs. Tags: <size=N>, <color=#RRGGBB>, <color=#RRGGBBAA> (the value
/// may be quoted), <b>, and their closers </size>, </color>, </b>; they nest, tag names in any
/// case. A '<' without a later '>' is an ordinary character.
///
/// Bad markup never loses text: from the first unknown or malformed tag, or a closer that does
/// not match the innermost open tag, the rest of the text (that tag included) is one plain run
/// shown literally. A tag still open at the end likewise turns the text from that tag on (the
/// earliest such tag) into one plain literal run. Text before that point keeps its styles.
[[nodiscard]] std::vector<RichRun> ParseRichText(std::string_view text);

/// The base style of a text: what its untagged parts use.
struct TextStyle {
    float size = 40;
    Color color;
    bool bold = false;
};

/// Runs ready to draw: tag values where given, the base style elsewhere. A colour tag's
/// alpha is multiplied by the base colour's, so fading the text fades tagged runs too.
[[nodiscard]] std::vector<TextRun> ResolveRuns(const std::vector<RichRun>& runs, const TextStyle& base);

/// "#RRGGBB" or "#RRGGBBAA" (hex digits in any case); nullopt for anything else.
[[nodiscard]] std::optional<Color> ParseHexColor(std::string_view text);
