/*
 * Turns the styled runs of a text command into spans with pixel positions. SplitWords cuts the
 * runs into measured words at the points where a line may break, BreakLines deals those words out
 * to lines, and LayoutText merges each line's pieces back into spans, stacks the lines and finally
 * aligns them in the rectangle. Pieces, words and spans name their run by index, so styles are
 * looked up in the command. One Measurer serves the whole layout: lines are broken by the widths
 * of single words or characters, but a finished span is measured again as a whole, so the two sums
 * can differ slightly.
 */
#include "engine/backend/render/text_layout.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

/// How a character takes part in line breaking.
enum class CharClass {
    Space,
    Newline,
    Ideograph, // a line may break before and after it
    Opening, // a line may not break after it: （《「
    Closing, // a line may not break before it: ，。！）
    Other, // latin letters, digits and marks: lines break only at spaces between them
};

// Punctuation that may not end a line, and punctuation that may not begin one.
constexpr std::u32string_view kOpening = U"（《「『【〈“‘";
constexpr std::u32string_view kClosing = U"，。、；：！？）》」』】〉”’…％．";

CharClass Classify(char32_t c)
{
    if (c == U'\n')
        return CharClass::Newline;
    if (c == U' ' || c == U'\t')
        return CharClass::Space;
    // The punctuation lists come before the ranges below because the ranges hold much of the same
    // punctuation: 。 is U+3002 and ， is U+FF0C, and both would otherwise count as ideographs that
    // may begin a line.
    if (kOpening.find(c) != std::u32string_view::npos)
        return CharClass::Opening;
    if (kClosing.find(c) != std::u32string_view::npos)
        return CharClass::Closing;
    const bool ideograph = (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x1F300 && c <= 0x1FAFF)
        || (c >= 0x20000 && c <= 0x3FFFF);
    return ideograph ? CharClass::Ideograph : CharClass::Other;
}

// Decides whether a new word starts at current. "a，b" splits into "a，" and "b": nothing may part a
// letter from the closing mark after it, but a break after that mark is fine.
bool BreakBetween(CharClass previous, CharClass current)
{
    const bool previousSpace = previous == CharClass::Space;
    const bool currentSpace = current == CharClass::Space;
    if (previousSpace || currentSpace)
        return previousSpace != currentSpace; // a row of spaces stays one piece
    // The bans must be tested before the permissions below, or the ideograph in "（中" would allow a
    // break right after the bracket.
    if (current == CharClass::Closing || previous == CharClass::Opening)
        return false;
    return current == CharClass::Ideograph || previous == CharClass::Ideograph || current == CharClass::Opening
        || previous == CharClass::Closing;
}

/// The length in bytes of the UTF-8 character at the start of text, and its code point;
/// a broken sequence counts as one byte of U+FFFD so bad text still lays out.
std::size_t DecodeOne(std::string_view text, char32_t& codePoint)
{
    // Plain char may be signed; the cast keeps bytes from 0x80 up positive for the comparisons and
    // shifts. The first byte is read unchecked, so text must not be empty.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1
        : (lead >> 5) == 0x6         ? 2
        : (lead >> 4) == 0xE         ? 3
        : (lead >> 3) == 0x1E        ? 4
                                     : 0;
    // Length 0 means a stray continuation byte or an impossible lead byte. The size test catches a
    // sequence cut off by the end of the run before the loop reads past it.
    if (length == 0 || length > text.size()) {
        codePoint = 0xFFFD;
        return 1;
    }
    // The mask keeps the payload bits of the lead byte, 0x0F for three bytes. E4 B8 AD gives 0x4,
    // then 0x138, then 0x4E2D, which is 中.
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            codePoint = 0xFFFD;
            // Only the lead byte is consumed, so a valid character right behind it is decoded in
            // its own right.
            return 1;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return length;
}

// The part of a word that lies in one run. Neighbouring pieces of a word belong to different runs,
// which Append sees to.
struct Piece {
    std::size_t run = 0;
    std::string text;
};

/// Text between two break opportunities, possibly across runs.
struct Word {
    std::vector<Piece> pieces;
    float width = 0;
    bool space = false;
    bool newline = false;
    std::size_t run = 0; // for a newline: the run it ends, which sizes an empty line
};

struct Line {
    std::vector<Word> words;
    std::size_t emptyRun = 0; // the run that sizes the line when it holds nothing
    bool wrapped = false; // begun by wrapping rather than by a newline
    // Tells indentation from content: BreakLines wraps only a line that has ink, since wrapping
    // one with nothing but spaces would leave an empty line behind.
    [[nodiscard]] bool HasInk() const
    {
        return std::any_of(words.begin(), words.end(), [](const Word& word) { return !word.space; });
    }
};

/// Measures runs of one command with the fonts of their sizes.
class Measurer {
public:
    Measurer(const TextCommand& command, FontLibrary& fonts, float scale)
        : command(command)
        , fonts(fonts)
        , scale(scale)
    {
    }

    // May return null. Size and weight are chosen just as LayoutText records them in a span, so
    // text is measured in the font it is later rasterised with.
    TTF_Font* FontOf(std::size_t run)
    {
        const TextRun& style = command.runs[run];
        return fonts.Get(PixelSizeOf(style, scale), style.bold ? FontWeight::Bold : FontWeight::Regular);
    }

    // Gives 0 when there is no font, no text or SDL_ttf fails; such text takes no room and so
    // never causes a wrap.
    float Width(std::size_t run, std::string_view text)
    {
        TTF_Font* font = FontOf(run);
        buffer.assign(text);
        int width = 0;
        int height = 0;
        if (!font || buffer.empty() || TTF_SizeUTF8(font, buffer.c_str(), &width, &height) != 0)
            return 0;
        return static_cast<float>(width);
    }

    float Width(const Word& word)
    {
        float total = 0;
        for (const Piece& piece : word.pieces)
            total += Width(piece.run, piece.text);
        return total;
    }

private:
    const TextCommand& command;
    FontLibrary& fonts;
    float scale;
    std::string buffer; // TTF wants text ending in a zero byte
};

// A change of run opens a new piece but not a new word, so "ab" in one style followed by "cd" in
// another still wraps as a unit.
void Append(Word& word, std::size_t run, std::string_view bytes)
{
    if (word.pieces.empty() || word.pieces.back().run != run)
        word.pieces.push_back({ run, {} });
    word.pieces.back().text += bytes;
}

// The previous character's class is carried across runs, so a style change alone never creates a
// place to break.
std::vector<Word> SplitWords(const TextCommand& command, Measurer& measurer)
{
    std::vector<Word> words;
    CharClass previous = CharClass::Newline;
    bool hasPrevious = false;
    for (std::size_t run = 0; run < command.runs.size(); ++run) {
        std::string_view text = command.runs[run].text;
        while (!text.empty()) {
            char32_t codePoint = 0;
            const std::size_t length = DecodeOne(text, codePoint);
            const std::string_view bytes = text.substr(0, length);
            text.remove_prefix(length);
            // Dropped without touching previous, so "\r\n" acts as a single newline.
            if (codePoint == U'\r')
                continue;
            const CharClass kind = Classify(codePoint);
            if (kind == CharClass::Newline) {
                words.push_back({ {}, 0, false, true, run });
                // Makes the next character open its own word; otherwise it could be appended to
                // the newline word, whose pieces BreakLines ignores.
                hasPrevious = false;
                continue;
            }
            if (!hasPrevious || BreakBetween(previous, kind))
                words.push_back({ {}, 0, kind == CharClass::Space, false, run });
            Append(words.back(), run, bytes);
            previous = kind;
            hasPrevious = true;
        }
    }
    // Measured only now because a word can keep growing into the following runs.
    for (Word& word : words)
        word.width = measurer.Width(word);
    return words;
}

/// Cuts a word too wide for any line into pieces that fit, one character at least each; the
/// first piece fits in firstLimit, the others in limit.
std::vector<Word> SplitByCharacters(const Word& word, float firstLimit, float limit, Measurer& measurer)
{
    // Starting with one empty part means the result is never empty. With characters 10 wide, a
    // firstLimit of 25 and a limit of 40, seven characters come out as parts of 2, 4 and 1.
    std::vector<Word> parts(1);
    float width = 0;
    for (const Piece& piece : word.pieces) {
        std::string_view text = piece.text;
        while (!text.empty()) {
            char32_t codePoint = 0;
            const std::size_t length = DecodeOne(text, codePoint);
            const std::string_view bytes = text.substr(0, length);
            text.remove_prefix(length);
            const float advance = measurer.Width(piece.run, bytes);
            const float room = parts.size() == 1 ? firstLimit : limit;
            // A part without pieces takes its character whatever the room, which may even be
            // negative after wide indentation. Without that test, a character wider than the limit
            // would leave empty parts behind.
            if (!parts.back().pieces.empty() && width + advance > room) {
                parts.back().width = width;
                parts.emplace_back();
                width = 0;
            }
            Append(parts.back(), piece.run, bytes);
            width += advance;
        }
    }
    parts.back().width = width;
    return parts;
}

// Spaces left at the end would count towards the line's width and push centred or right-aligned
// text off its place.
void TrimTrailingSpaces(Line& line)
{
    while (!line.words.empty() && line.words.back().space)
        line.words.pop_back();
}

// Fills lines greedily. With maxWidth 100, a word of 60, a space of 10 and a word of 50 reach 120,
// so the last word wraps and the space is trimmed. There is always at least one line, and text
// ending in a newline gets an empty line after it.
std::vector<Line> BreakLines(std::vector<Word> words, float maxWidth, Measurer& measurer)
{
    std::vector<Line> lines(1);
    float lineWidth = 0;
    const auto startLine = [&](bool wrapped, std::size_t emptyRun) {
        TrimTrailingSpaces(lines.back());
        lines.push_back({ {}, emptyRun, wrapped });
        lineWidth = 0;
    };
    // A width of 0 or less turns wrapping off; LayoutText passes 0 for commands that do not wrap.
    const bool wrapping = maxWidth > 0;

    for (Word& word : words) {
        if (word.newline) {
            // An empty line takes its height from the newline that ends it; the line opened next
            // keeps the same run in case the text stops there.
            lines.back().emptyRun = word.run;
            startLine(false, word.run);
            continue;
        }
        if (word.space) {
            if (lines.back().wrapped && lines.back().words.empty())
                continue; // spaces that caused a wrap do not indent the next line
            // Spaces are never wrapped themselves. They may run past the edge, and are trimmed if
            // the next word moves to a new line.
            lineWidth += word.width;
            lines.back().words.push_back(std::move(word));
            continue;
        }
        if (wrapping && lineWidth + word.width > maxWidth && lines.back().HasInk())
            startLine(true, word.run);
        // Still too wide on a line without ink: the word exceeds the whole width or what the
        // indentation leaves. With an indent of 30 in a width of 100, nine characters of 10 split
        // into seven and two.
        if (wrapping && lineWidth + word.width > maxWidth) {
            std::vector<Word> parts = SplitByCharacters(word, maxWidth - lineWidth, maxWidth, measurer);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    startLine(true, word.run);
                // After the last part this holds that part's width, so the following words
                // continue on its line.
                lineWidth += parts[i].width;
                lines.back().words.push_back(std::move(parts[i]));
            }
            continue;
        }
        lineWidth += word.width;
        lines.back().words.push_back(std::move(word));
    }
    TrimTrailingSpaces(lines.back());
    return lines;
}

struct LineMetrics {
    float ascent = 0;
    float descent = 0;
    int largestSize = 0;
};

// The size counts even without a font, so the line keeps its height. SDL_ttf gives the descent as
// a negative number, hence the sign change.
void Include(LineMetrics& metrics, TTF_Font* font, int pixelSize)
{
    metrics.largestSize = std::max(metrics.largestSize, pixelSize);
    if (!font)
        return;
    metrics.ascent = std::max(metrics.ascent, static_cast<float>(TTF_FontAscent(font)));
    metrics.descent = std::max(metrics.descent, static_cast<float>(-TTF_FontDescent(font)));
}

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

int PixelSizeOf(const TextRun& run, float scale)
{
    // The font library caps sizes far below this; the bound only keeps the conversion defined.
    constexpr float kLargest = 10000;
    const float size = run.size * scale;
    // NaN compares false with everything, so without the finite test it would reach lround.
    // Otherwise a run of 18 at scale 1.25 is 22.5 and rounds to 23.
    if (!std::isfinite(size) || size < 1)
        return 1;
    return static_cast<int>(std::lround(std::min(size, kLargest)));
}

TextLayout LayoutText(const TextCommand& command, FontLibrary& fonts, float scale)
{
    TextLayout layout;
    Measurer measurer(command, fonts, scale);
    std::vector<Word> words = SplitWords(command, measurer);
    // Happens when there are no runs or they hold nothing but carriage returns. Past this point at
    // least one run exists, so the default emptyRun of 0 is a valid index.
    if (words.empty())
        return layout;

    const float areaWidth = command.rect.width * scale;
    const float areaHeight = command.rect.height * scale;
    const std::vector<Line> lines = BreakLines(std::move(words), command.wrap ? areaWidth : 0, measurer);
    // The floor keeps a zero or negative spacing from piling lines on top of each other or
    // stacking them upwards.
    const float lineSpacing = std::max(command.lineSpacing, 0.1f);

    struct PlacedLine {
        std::size_t firstSpan;
        float width;
    };
    std::vector<PlacedLine> placed;
    float lineTop = 0;
    for (const Line& line : lines) {
        const std::size_t firstSpan = layout.spans.size();
        LineMetrics metrics;
        float x = 0;
        for (const Word& word : line.words) {
            for (const Piece& piece : word.pieces) {
                // Joins neighbouring pieces of one run, so "hello", the space and "world" become
                // one span. Comparing with firstSpan stops a line from extending the last span of
                // the line above.
                if (layout.spans.size() > firstSpan && layout.spans.back().run == piece.run) {
                    layout.spans.back().text += piece.text;
                    continue;
                }
                const TextRun& style = command.runs[piece.run];
                layout.spans.push_back({ piece.run, static_cast<int>(placed.size()), piece.text,
                    PixelSizeOf(style, scale), style.bold ? FontWeight::Bold : FontWeight::Regular, 0, 0, 0, 0 });
            }
        }
        // A second pass, because a span's text is complete only once all the words of the line
        // have been merged.
        for (std::size_t i = firstSpan; i < layout.spans.size(); ++i) {
            TextSpan& span = layout.spans[i];
            TTF_Font* font = measurer.FontOf(span.run);
            Include(metrics, font, span.pixelSize);
            span.x = x;
            span.width = measurer.Width(span.run, span.text);
            span.height = font ? static_cast<float>(TTF_FontHeight(font)) : 0;
            span.top = font ? -static_cast<float>(TTF_FontAscent(font)) : 0; // from the baseline, for now
            x += span.width;
        }
        // A line without spans still needs a height, which it takes from the run that sizes it.
        if (layout.spans.size() == firstSpan)
            Include(metrics, measurer.FontOf(line.emptyRun), PixelSizeOf(command.runs[line.emptyRun], scale));

        // The line height follows the largest pixel size, not the font's own height. Size 20 at
        // spacing 1.5 gives 30; with ascent 18 and descent 6, 3 pixels remain above the font box
        // and the baseline lies 21 below lineTop.
        const float height = lineSpacing * static_cast<float>(metrics.largestSize);
        // Centre the font's box in the line box; a spacing below 1 lets the boxes overlap.
        const float baseline = lineTop + (height - (metrics.ascent + metrics.descent)) / 2 + metrics.ascent;
        // Each top was minus its font's ascent, so adding the shared baseline lines up spans of
        // different sizes.
        for (std::size_t i = firstSpan; i < layout.spans.size(); ++i)
            layout.spans[i].top += baseline;
        placed.push_back({ firstSpan, x });
        layout.width = std::max(layout.width, x);
        lineTop += height;
    }
    layout.height = lineTop;
    layout.lineCount = static_cast<int>(lines.size());

    // Offsets may be negative: a block 120 high centred in an area of 100 starts at -10 and sticks
    // out equally at both ends.
    float blockTop = 0;
    if (command.verticalAlign == VerticalAlign::Middle)
        blockTop = (areaHeight - layout.height) / 2;
    else if (command.verticalAlign == VerticalAlign::Bottom)
        blockTop = areaHeight - layout.height;
    for (std::size_t line = 0; line < placed.size(); ++line) {
        const std::size_t end = line + 1 < placed.size() ? placed[line + 1].firstSpan : layout.spans.size();
        float lineLeft = 0;
        if (command.align == TextAlign::Center)
            lineLeft = (areaWidth - placed[line].width) / 2;
        else if (command.align == TextAlign::Right)
            lineLeft = areaWidth - placed[line].width;
        for (std::size_t i = placed[line].firstSpan; i < end; ++i) {
            layout.spans[i].x += lineLeft;
            layout.spans[i].top += blockTop;
        }
    }
    // Blank spans go last: until here they hold the room between their neighbours, and removing
    // them earlier would invalidate the firstSpan indices.
    std::erase_if(layout.spans, [](const TextSpan& span) { return IsBlank(span.text); });
    return layout;
}
