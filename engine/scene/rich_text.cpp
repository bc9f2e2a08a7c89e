/*
 * Turns tagged text into styled runs and then into runs with concrete size, colour and weight.
 * ParseRichText scans once from left to right, gathering characters until a tag ends the stretch;
 * a stack of open tags decides the style of each stretch, and a builder keeps the finished runs.
 * Bad markup leaves the scan early, with the remaining source added as one unstyled run.
 * ResolveRuns is a separate later step, so parsed runs hold only what tags set and can be resolved
 * again against another base style.
 */
#include "engine/scene/rich_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

enum class TagKind { Size, Color, Bold };

struct Tag {
    TagKind kind = TagKind::Bold;
    bool closing = false;
    float size = 0;
    Color color;
};

struct OpenTag {
    Tag tag;
    std::size_t sourcePosition; // where "<" of the tag stands in the text
    std::size_t runCount; // runs finished before it
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The casts matter because std::tolower is undefined for negative values other than EOF, which
    // a plain char may hold for non-ASCII bytes.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Strips one pair of matching quotes; a lone or mismatched quote stays, so the value then fails to
// parse. The result views the caller's text and owns nothing.
std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

/// The tag between '<' and '>', or nullopt when it is not one we know.
std::optional<Tag> ParseTag(std::string_view body)
{
    Tag tag;
    tag.kind = TagKind::Bold;
    if (!body.empty() && body.front() == '/') {
        tag.closing = true;
        body.remove_prefix(1);
        if (EqualsIgnoringCase(body, "b"))
            tag.kind = TagKind::Bold;
        else if (EqualsIgnoringCase(body, "size"))
            tag.kind = TagKind::Size;
        else if (EqualsIgnoringCase(body, "color"))
            tag.kind = TagKind::Color;
        else
            return std::nullopt;
        return tag;
    }
    if (EqualsIgnoringCase(body, "b"))
        return tag;
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = body.substr(0, equals);
    const std::string_view value = Unquote(body.substr(equals + 1));
    if (EqualsIgnoringCase(name, "size")) {
        float size = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
        // The end check rejects trailing characters, as in "12px", and the negated comparison
        // rejects NaN along with zero and negative sizes.
        if (error != std::errc {} || end != value.data() + value.size() || !(size > 0))
            return std::nullopt;
        tag.kind = TagKind::Size;
        tag.size = size;
        return tag;
    }
    if (EqualsIgnoringCase(name, "color")) {
        const auto color = ParseHexColor(value);
        if (!color)
            return std::nullopt;
        tag.kind = TagKind::Color;
        tag.color = *color;
        return tag;
    }
    return std::nullopt;
}

/// Collects runs, dropping empty ones; neighbours of one style are merged only when taken, so
/// truncating back to an earlier count is exact.
class RunBuilder {
public:
    void Add(RichRun run)
    {
        if (!run.text.empty())
            runs.push_back(std::move(run));
    }
    void Truncate(std::size_t count) { runs.resize(std::min(count, runs.size())); }
    [[nodiscard]] std::size_t Count() const { return runs.size(); }
    std::vector<RichRun> Take()
    {
        std::vector<RichRun> merged;
        for (RichRun& run : runs) {
            if (!merged.empty() && SameStyle(merged.back(), run))
                merged.back().text += run.text;
            else
                merged.push_back(std::move(run));
        }
        runs.clear();
        return merged;
    }

private:
    static bool SameStyle(const RichRun& a, const RichRun& b)
    {
        // An unset size or colour differs from a set one, even if both would resolve to the same
        // value.
        return a.size == b.size && a.color == b.color && a.bold == b.bold;
    }
    std::vector<RichRun> runs;
};

// The stack runs from outermost to innermost tag, so the innermost value wins: inside
// <size=20><size=30> the run gets size 30.
RichRun StyledRun(std::string text, const std::vector<OpenTag>& stack)
{
    RichRun run;
    run.text = std::move(text);
    for (const OpenTag& open : stack) {
        switch (open.tag.kind) {
        case TagKind::Size:
            run.size = open.tag.size;
            break;
        case TagKind::Color:
            run.color = open.tag.color;
            break;
        case TagKind::Bold:
            run.bold = true;
            break;
        }
    }
    return run;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<RichRun> ParseRichText(std::string_view text)
{
    RunBuilder builder;
    std::vector<OpenTag> stack;
    std::string pending;
    auto flush = [&] {
        builder.Add(StyledRun(std::move(pending), stack));
        // A moved-from string has unspecified contents, so it is cleared before more characters
        // are gathered.
        pending.clear();
    };
    auto plainRest = [&](std::size_t from) {
        RichRun rest;
        rest.text = std::string(text.substr(from));
        builder.Add(std::move(rest));
        return builder.Take();
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t close = text[i] == '<' ? text.find('>', i + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            pending += text[i++];
            continue;
        }
        const auto tag = ParseTag(text.substr(i + 1, close - i - 1));
        const bool matchesInnermost = tag && (!tag->closing || (!stack.empty() && stack.back().tag.kind == tag->kind));
        // Must run before the stack changes: the gathered text belongs to the tags open until now,
        // and the run count stored with a new tag has to include it.
        flush();
        if (!matchesInnermost)
            return plainRest(i);
        if (tag->closing)
            stack.pop_back();
        else
            stack.push_back({ *tag, i, builder.Count() });
        i = close + 1;
    }
    flush();
    if (!stack.empty()) {
        // Everything before the earliest unclosed tag was balanced; keep that and show the rest.
        builder.Truncate(stack.front().runCount);
        // For "a<b>b<size=30>c" the earliest open tag is <b>, at position 1 with one run before
        // it. The bold runs are dropped, "<b>b<size=30>c" is added as plain text, and Take()
        // merges it with the unstyled "a".
        return plainRest(stack.front().sourcePosition);
    }
    return builder.Take();
}

std::vector<TextRun> ResolveRuns(const std::vector<RichRun>& runs, const TextStyle& base)
{
    std::vector<TextRun> resolved;
    resolved.reserve(runs.size());
    for (const RichRun& run : runs) {
        TextRun out;
        out.text = run.text;
        out.size = run.size.value_or(base.size);
        out.color = run.color ? run.color->WithAlpha(static_cast<float>(base.color.a) / 255.0f) : base.color;
        // Tags can only add bold; nothing inside a bold base text makes a part of it regular.
        out.bold = base.bold || run.bold;
        resolved.push_back(std::move(out));
    }
    return resolved;
}

std::optional<Color> ParseHexColor(std::string_view text)
{
    if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9))
        return std::nullopt;
    // Alpha starts at 255, so the six-digit form is opaque.
    std::uint8_t channels[4] = { 0, 0, 0, 255 };
    // Length 7 gives three passes and length 9 four, so both digit reads stay inside the text. In
    // "#FF8000" the second pair gives 8 * 16 + 0 = 128.
    for (std::size_t channel = 0; channel * 2 + 1 < text.size(); ++channel) {
        const int high = HexDigit(text[1 + channel * 2]);
        const int low = HexDigit(text[2 + channel * 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[channel] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Color { channels[0], channels[1], channels[2], channels[3] };
}
