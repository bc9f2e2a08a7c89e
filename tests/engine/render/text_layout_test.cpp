/*
 * Checks how LayoutText breaks, aligns and measures text, with fonts loaded by FontLibrary.
 * Expected widths are measured with the same font instead of written down as numbers, so the tests
 * do not depend on which font is found. Lay builds a one-run command and LinesOf joins the
 * resulting spans by line, which lets a test compare whole lines; the tests of mixed runs and
 * empty input build their own commands.
 */
#include "engine/backend/render/text_layout.h"

#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kSize = 40;

/// Lays out at scale 1, so sizes and widths are in the font's own pixels.
struct TextLayoutFixture : testing::Test {
    std::unique_ptr<FontLibrary> fonts = [] {
        auto found = FontLibrary::Find();
        // Throwing in the fixture's initialiser fails the test there, before a missing library
        // could be dereferenced.
        if (!found)
            throw std::runtime_error(found.GetError().message);
        return std::move(found.Value());
    }();

    float Width(const std::string& text, int size = static_cast<int>(kSize))
    {
        int width = 0;
        int height = 0;
        TTF_SizeUTF8(fonts->Get(size, FontWeight::Regular), text.c_str(), &width, &height);
        return static_cast<float>(width);
    }

    TextLayout Lay(const std::string& text, float width, bool wrap = true)
    {
        TextCommand command;
        command.runs.push_back({ text, kSize, {}, false });
        command.rect = { 0, 0, width, 1000 };
        command.wrap = wrap;
        command.align = TextAlign::Left;
        command.verticalAlign = VerticalAlign::Top;
        return LayoutText(command, *fonts, 1);
    }

    static std::vector<std::string> LinesOf(const TextLayout& layout)
    {
        // Sizing by lineCount keeps a blank line, which may have no span, as an empty string; it
        // also means span.line must stay below lineCount.
        std::vector<std::string> lines(layout.lineCount);
        for (const TextSpan& span : layout.spans)
            lines[span.line] += span.text;
        return lines;
    }
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(TextLayoutFixture, BreaksWhereChineseAndLatinTextMayBreak)
{
    // The cases take the other Chinese characters to be as wide as this one.
    const float character = Width("歌");
    struct Case {
        const char* text;
        float width;
        bool wrap;
        Lines expected;
    };
    // With room for three characters, the comma would open the second line, so 三 moves down with
    // it: 一二, then 三，四, then 五. The half space in the English case shows that a space at the break
    // needs no room.
    const std::vector<Case> cases {
        { "一二三四五六", 4 * character, true, { "一二三四", "五六" } },
        { "一二三，四五", 3 * character + 1, true, { "一二", "三，四", "五" } }, // no line opens with a comma
        { "一二「三四", 3 * character + 1, true, { "一二", "「三四" } }, // an opening quote stays with what follows
        { "听歌 guess song", Width("听歌 guess") + 1, true, { "听歌 guess", "song" } },
        { "one two three", Width("one two") + Width(" ") / 2, true, { "one two", "three" } },
        { "第一行\n第二行", 1000, false, { "第一行", "第二行" } },
        { "一二三四五六七八", 2 * character, false, { "一二三四五六七八" } },
        { "甲\n\n乙", 1000, true, { "甲", "", "乙" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LinesOf(Lay(c.text, c.width, c.wrap)), c.expected);
    }
}

TEST_F(TextLayoutFixture, WrappedLinesFitAndCarryNoSpacesAtTheirEnds)
{
    // The limit holds one word and a letter but not two words, so each line gets one word and the
    // run of three spaces vanishes at the break.
    const TextLayout layout = Lay("aaa   aaa aaa", Width("aaa a"));
    ASSERT_EQ(LinesOf(layout), (Lines { "aaa", "aaa", "aaa" }));
    for (const TextSpan& span : layout.spans)
        EXPECT_FLOAT_EQ(span.x, 0) << "'" << span.text << "' starts at the left edge";
    EXPECT_FLOAT_EQ(layout.width, Width("aaa"));
}

TEST_F(TextLayoutFixture, WordWiderThanTheLineIsCutBetweenCharacters)
{
    const float limit = Width("abcdefg");
    const TextLayout layout = Lay("abcdefghijklmnopqrstuvwxyz", limit);
    EXPECT_GE(layout.lineCount, 3);
    std::string joined;
    for (const TextSpan& span : layout.spans) {
        EXPECT_LE(span.width, limit + 1) << span.text;
        joined += span.text;
    }
    // Joining the pieces shows that no letter is lost, doubled or followed by an added hyphen at a
    // cut.
    EXPECT_EQ(joined, "abcdefghijklmnopqrstuvwxyz");
}

TEST_F(TextLayoutFixture, RunsOfOneLineShareABaselineAndAlignTogether)
{
    TextCommand command;
    command.runs = { { "关卡 ", 40, {}, false }, { "12", 80, {}, true } };
    command.rect = { 0, 0, 600, 300 };
    command.align = TextAlign::Right;
    command.verticalAlign = VerticalAlign::Bottom;
    const TextLayout layout = LayoutText(command, *fonts, 1);
    ASSERT_EQ(layout.spans.size(), 2u);
    const TextSpan& small = layout.spans[0];
    const TextSpan& large = layout.spans[1];
    // A baseline lies one ascent below the top of its span, so the larger run must start higher
    // for the two to meet.
    const float smallBaseline = small.top + TTF_FontAscent(fonts->Get(40, FontWeight::Regular));
    const float largeBaseline = large.top + TTF_FontAscent(fonts->Get(80, FontWeight::Bold));
    EXPECT_FLOAT_EQ(smallBaseline, largeBaseline);
    EXPECT_FLOAT_EQ(large.x, small.x + small.width) << "the second run follows the first";
    EXPECT_NEAR(large.x + large.width, 600, 0.01) << "the line ends at the right edge";
    EXPECT_NEAR(layout.height, 80 * command.lineSpacing, 0.01) << "the larger run sets the line height";
}

TEST_F(TextLayoutFixture, BrokenUtf8StillLaysOut)
{
    // The bytes ff and fe cannot occur in UTF-8, and e6 opens a three-byte character that the text
    // cuts off.
    const TextLayout layout = Lay("\xff\xfe歌\xe6", 1000);
    ASSERT_EQ(layout.lineCount, 1);
    EXPECT_FALSE(layout.spans.empty());
    EXPECT_GT(layout.width, 0);
}

TEST_F(TextLayoutFixture, NothingToLayOutGivesAnEmptyLayout)
{
    TextCommand command;
    command.rect = { 0, 0, 100, 100 };
    EXPECT_EQ(LayoutText(command, *fonts, 1).lineCount, 0);
    // An empty run counts like no run at all, whereas a blank line between two newlines does count
    // as a line.
    command.runs.push_back({ "", 40, {}, false });
    EXPECT_EQ(LayoutText(command, *fonts, 1).lineCount, 0);
}
