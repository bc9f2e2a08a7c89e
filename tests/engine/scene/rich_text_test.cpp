/*
 * Checks how marked-up text is split into styled runs, what happens to markup that cannot be read,
 * and how runs and hex colours become final values. The two parsing tests are tables of an input
 * and the runs wanted from it, written in the short Expected form. Make turns those into RichRun
 * values and the two vectors are compared as a whole, so the number and order of the runs count as
 * well as their content. Describe serves only to print the actual runs when a comparison fails.
 */
#include "engine/scene/rich_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

/// A run written compactly: text, size (0 for none), colour text ("" for none), bold.
struct Expected {
    // Left non-explicit and given defaults so that a table row can be a bare braced list that
    // stops at the last field it needs, as in { "bold", 0, "", true } or just { "plain" }.
    Expected(std::string text, float size = 0, std::string color = {}, bool bold = false)
        : text(std::move(text))
        , size(size)
        , color(std::move(color))
        , bold(bold)
    {
    }
    std::string text;
    float size;
    std::string color;
    bool bold;
};

RichRun Make(const Expected& expected)
{
    RichRun run;
    run.text = expected.text;
    // Zero leaves the size unset, which is how a run without a size tag looks, so a row cannot ask
    // for a run whose size is set to 0.
    if (expected.size > 0)
        run.size = expected.size;
    // A colour mistyped in a table would parse to nullopt and silently expect a run with no
    // colour.
    if (!expected.color.empty())
        run.color = ParseHexColor(expected.color);
    run.bold = expected.bold;
    return run;
}

std::string Describe(const std::vector<RichRun>& runs)
{
    std::string out;
    for (const RichRun& run : runs) {
        out += "[" + run.text;
        // Tests whether a size is set, not whether it is non-zero, so a size of 0 would still be
        // printed.
        if (run.size)
            out += " size=" + std::to_string(*run.size);
        if (run.color)
            out += " color=" + std::to_string(run.color->r) + "," + std::to_string(run.color->g) + ","
                + std::to_string(run.color->b) + "," + std::to_string(run.color->a);
        if (run.bold)
            out += " bold";
        out += "]";
    }
    return out;
}

} // namespace

TEST(RichText, ParsesTagsIntoRuns)
{
    struct Case {
        std::string input;
        std::vector<Expected> runs;
    };
    // Empty input gives no runs at all, not one empty run. Tag names match in either case, a value
    // may stand in quotes, and a "<" that begins no complete tag stays in the text, as in "1 < 2".
    const Case cases[] = {
        { "plain", { { "plain" } } },
        { "", {} },
        { "<b>bold</b> tail", { { "bold", 0, "", true }, { " tail" } } },
        { "<size=40>提示x2</size>", { { "提示x2", 40 } } },
        { "<color=#F2740E>hi</color>", { { "hi", 0, "#F2740E" } } },
        { "<color=#11223344>a</color>", { { "a", 0, "#11223344" } } },
        { "<color=\"#FFFFFF\">q</color>", { { "q", 0, "#FFFFFF" } } },
        { "<B>x</B><SIZE=5>y</SIZE>", { { "x", 0, "", true }, { "y", 5 } } },
        // Nesting: the inner tag overrides, the outer one comes back after it closes.
        { "<size=50><color=#F7E5CF>你获得<size=58><color=#FFF000><b>新手!</b></color></size>\n点击</color></size>",
            { { "你获得", 50, "#F7E5CF" }, { "新手!", 58, "#FFF000", true }, { "\n点击", 50, "#F7E5CF" } } },
        { "<size=70><color=#F2740E><b>Congratulations!</b></color></size>\n\n<size=40>Watch</size>",
            { { "Congratulations!", 70, "#F2740E", true }, { "\n\n" }, { "Watch", 40 } } },
        // Adjacent runs of one style merge; empty tags leave nothing.
        { "a<b></b>b<size=3></size>c", { { "abc" } } },
        { "<b>a</b><b>b</b>", { { "ab", 0, "", true } } },
        { "1 < 2", { { "1 < 2" } } },
        { "a<b", { { "a<b" } } },
        { "<size=2.5>f</size>", { { "f", 2.5f } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<RichRun> expected;
        for (const Expected& run : c.runs)
            expected.push_back(Make(run));
        const auto actual = ParseRichText(c.input);
        EXPECT_EQ(actual, expected) << Describe(actual);
    }
}

TEST(RichText, BadMarkupShowsTheRestAsPlainText)
{
    struct Case {
        std::string input;
        std::vector<Expected> runs;
    };
    // The text before the bad spot keeps its parsed style and the remainder becomes plain, closers
    // included. In the row with <size=9>, the later <b>c</b> is well formed but lies after the
    // earliest tag left open, so it is shown literally too.
    const Case cases[] = {
        // Unknown or malformed tags: from there on, literal.
        { "ok <i>x</i>", { { "ok <i>x</i>" } } },
        { "<b>bold <wave>rest</b>", { { "bold ", 0, "", true }, { "<wave>rest</b>" } } },
        { "<size=abc>x</size>", { { "<size=abc>x</size>" } } },
        { "<size=-3>x</size>", { { "<size=-3>x</size>" } } },
        { "<color=red>x</color>", { { "<color=red>x</color>" } } },
        { "<color=#12345>x</color>", { { "<color=#12345>x</color>" } } },
        // A closer that does not match the innermost open tag.
        { "<b><size=9>x</b></size>", { { "x", 9, "", true }, { "</b></size>" } } },
        { "stray</b> end", { { "stray</b> end" } } },
        // Tags still open at the end: from the earliest of them on, literal.
        { "<b>never closed", { { "<b>never closed" } } },
        { "<b>a</b> and <size=9>b <b>c</b>", { { "a", 0, "", true }, { " and <size=9>b <b>c</b>" } } },
        { "<b>a</b><b>b", { { "a", 0, "", true }, { "<b>b" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<RichRun> expected;
        for (const Expected& run : c.runs)
            expected.push_back(Make(run));
        const auto actual = ParseRichText(c.input);
        EXPECT_EQ(actual, expected) << Describe(actual);
    }
}

TEST(RichText, ResolvesRunsAgainstTheBaseStyle)
{
    // Hex 80 is an alpha of 128, so the middle run ends up with 128 * 128 / 255 = 64.25, kept as
    // 64.
    const auto runs = ParseRichText("a<color=#FF000080>b</color><size=10><b>c</b></size>");
    const TextStyle base { 30, Color { 10, 20, 30, 128 }, false };
    const auto resolved = ResolveRuns(runs, base);
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[0].size, 30);
    EXPECT_EQ(resolved[0].color, base.color);
    // The tag's alpha (128) times the base alpha (128/255).
    EXPECT_EQ(resolved[1].color, (Color { 255, 0, 0, 64 }));
    // A size tag replaces the base size of 30 and is not a factor on it.
    EXPECT_EQ(resolved[2].size, 10);
    EXPECT_TRUE(resolved[2].bold);
    EXPECT_FALSE(resolved[0].bold);

    // A bold base reaches runs that have no bold tag, so false in a run means "not asked for" and
    // does not switch bold off.
    const auto allBold = ResolveRuns(runs, TextStyle { 30, Color {}, true });
    EXPECT_TRUE(allBold[0].bold && allBold[1].bold);
}

TEST(RichText, ParsesHexColours)
{
    EXPECT_EQ(ParseHexColor("#0a0B0c"), (Color { 10, 11, 12, 255 }));
    EXPECT_EQ(ParseHexColor("#FFFFFF00"), (Color { 255, 255, 255, 0 }));
    // The lengths sit one digit either side of the valid six and eight, and "#FFFFFF0G" has its
    // bad digit last, so a parser that stopped after the colour part would be caught.
    for (const char* bad : { "", "#", "FFFFFF", "#FFFFF", "#FFFFFFF", "#GGGGGG", "#FFFFFF0G", " #FFFFFF" })
        EXPECT_EQ(ParseHexColor(bad), std::nullopt) << bad;
}
