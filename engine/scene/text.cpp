/*
 * Turns a string with optional markup into draw commands. Changing the text or the markup switch
 * rebuilds the cached runs, which hold only what the markup sets; base size, colour and weight are
 * merged in at each draw, so changing those needs no new parse. A draw adds the shadow first, then
 * the outline copies, then the text itself.
 */
#include "engine/scene/text.h"

#include "engine/scene/draw_context.h"

Text::Text(std::string initial)
    : Graphic(false)
    , text(std::move(initial))
{
    // The richText default (true) is already in place here, so tags in the initial string are
    // parsed at once.
    Reparse();
}

void Text::SetText(std::string value)
{
    if (text == value)
        return;
    text = std::move(value);
    Reparse();
    MarkChanged();
}

void Text::SetRichText(bool value)
{
    if (richText == value)
        return;
    richText = value;
    Reparse();
    MarkChanged();
}

void Text::SetShadow(const TextEffect& value)
{
    shadow = value;
    MarkChanged();
}

void Text::SetOutline(const TextEffect& value)
{
    outline = value;
    MarkChanged();
}

void Text::Reparse()
{
    if (richText && text.find('<') != std::string::npos) {
        runs = ParseRichText(text);
        return;
    }
    // Without a tag the text is one plain run: refill the one there, so a text that changes
    // every frame (a counter, a recycled list row) costs no allocation.
    if (text.empty()) {
        runs.clear();
        return;
    }
    runs.resize(1);
    RichRun& run = runs.front();
    run.text.assign(text);
    // The run kept by resize may come from tagged text; without clearing its overrides, plain text
    // would inherit them.
    run.size.reset();
    run.color.reset();
    run.bold = false;
}

std::vector<TextRun> Text::ResolvedRuns() const
{
    return ResolveRuns(runs, TextStyle { fontSize, GetColor(), bold });
}

TextCommand Text::MakeCommand(const DrawContext& context, Vec2 offset, const Color* override) const
{
    Rect rect = context.layoutRect;
    rect.x += offset.x;
    rect.y += offset.y;
    const DrawContext::Placed placed = context.Place(rect);
    TextCommand command;
    command.runs = ResolvedRuns();
    for (TextRun& run : command.runs) {
        // A 40-unit run placed at a vertical scale of 0.5 is drawn at 20.
        run.size *= placed.scaleY;
        // An effect copy keeps each run's own opacity so tagged runs fade alike.
        run.color = context.Apply(override ? override->WithAlpha(static_cast<float>(run.color.a) / 255.0f) : run.color);
    }
    command.rect = placed.rect;
    command.rotation = placed.rotation;
    command.align = align;
    command.verticalAlign = verticalAlign;
    command.wrap = wrap;
    command.lineSpacing = lineSpacing;
    command.effect = override != nullptr;
    return command;
}

void Text::Draw(DrawContext& context) const
{
    if (runs.empty() || context.world.ScaleY() <= 0)
        return;
    if (shadow.enabled)
        context.list.Add(MakeCommand(context, shadow.offset, &shadow.color));
    if (outline.enabled) {
        const float d = outline.distance;
        // A distance of 2 gives copies at (2, 2), (-2, 2), (2, -2) and (-2, -2); the outline's
        // offset field is not read.
        for (const Vec2 offset : { Vec2 { d, d }, Vec2 { -d, d }, Vec2 { d, -d }, Vec2 { -d, -d } })
            context.list.Add(MakeCommand(context, offset, &outline.color));
    }
    context.list.Add(MakeCommand(context, {}, nullptr));
}
