#pragma once

#include "engine/scene/graphic.h"
#include "engine/scene/rich_text.h"

#include <string>
#include <vector>

/// A copy of the text drawn under it in another colour: a shadow at an offset, or an outline
/// made of four copies moved diagonally by distance.
struct TextEffect {
    bool enabled = false;
    Color color { 0, 0, 0, 128 };
    Vec2 offset { 2, 2 }; // shadow
    float distance = 2; // outline
};

/// A block of text in the node's rectangle: rich-text markup (see ParseRichText) on a base
/// size, colour and weight, aligned and optionally wrapped. Sizes follow the node's scale.
class Text : public Graphic {
public:
    explicit Text(std::string text = {});

    [[nodiscard]] const std::string& GetText() const { return text; }
    void SetText(std::string value);
    /// Whether tags are interpreted; off, the text draws exactly as written.
    [[nodiscard]] bool RichText() const { return richText; }
    void SetRichText(bool value);
    [[nodiscard]] float FontSize() const { return fontSize; }
    void SetFontSize(float value) { Set(fontSize, value); }
    [[nodiscard]] bool Bold() const { return bold; }
    void SetBold(bool value) { Set(bold, value); }
    [[nodiscard]] TextAlign Align() const { return align; }
    void SetAlign(TextAlign value) { Set(align, value); }
    [[nodiscard]] VerticalAlign GetVerticalAlign() const { return verticalAlign; }
    void SetVerticalAlign(VerticalAlign value) { Set(verticalAlign, value); }
    [[nodiscard]] bool Wrap() const { return wrap; }
    void SetWrap(bool value) { Set(wrap, value); }
    [[nodiscard]] float LineSpacing() const { return lineSpacing; }
    void SetLineSpacing(float value) { Set(lineSpacing, value); }
    [[nodiscard]] const TextEffect& Shadow() const { return shadow; }
    void SetShadow(const TextEffect& value);
    [[nodiscard]] const TextEffect& Outline() const { return outline; }
    void SetOutline(const TextEffect& value);

    /// The parsed runs, before the base style is applied.
    [[nodiscard]] const std::vector<RichRun>& Runs() const { return runs; }
    /// The runs at full scale and opacity, as they would draw.
    [[nodiscard]] std::vector<TextRun> ResolvedRuns() const;

    void Draw(DrawContext& context) const override;

private:
    template <typename T> void Set(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        MarkChanged();
    }
    void Reparse();
    [[nodiscard]] TextCommand MakeCommand(const DrawContext& context, Vec2 offset, const Color* override) const;

    std::string text;
    std::vector<RichRun> runs;
    float fontSize = 40;
    bool bold = false;
    bool richText = true;
    TextAlign align = TextAlign::Center;
    VerticalAlign verticalAlign = VerticalAlign::Middle;
    bool wrap = true;
    float lineSpacing = 1.15f;
    TextEffect shadow;
    TextEffect outline;
};
