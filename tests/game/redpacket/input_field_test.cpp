/*
 * Drives an input field over a hand-built node tree: typed text must come out of the field and
 * show in its text widget, and the hint must show only while that text is empty. The field works
 * on the box's nodes, so each test declares the box first and lets it outlive the field.
 */
#include "game/redpacket/input_field.h"

#include "engine/scene/button.h"
#include "engine/scene/node.h"
#include "engine/scene/text.h"

#include <gtest/gtest.h>

namespace {

/// A box as the form lays it out: a button, its text and its hint.
struct Box {
    Box()
    {
        node.AddWidget<Button>();
        node.AddChild("Text").AddWidget<Text>("");
        node.AddChild("Placeholder").AddWidget<Text>("请输入姓名");
    }
    [[nodiscard]] std::string Shown() const { return node.Find<Text>("Text")->GetText(); }
    [[nodiscard]] bool HintShown() const { return node.Find("Placeholder")->ActiveSelf(); }
    Node node {"nameInput"};
};

}

TEST(InputField, TakesWholeCharactersUpToItsLengthAndErasesThemOneByOne)
{
    Box box;
    InputField field(box.node, 4);
    EXPECT_TRUE(box.HintShown());
    field.Type("王小");
    field.Type("a\n\tb");
    // "王小ab" already holds four characters, so both of these are dropped; the limit counts
    // characters, not the 8 bytes of UTF-8.
    field.Type("cd");
    EXPECT_EQ(field.GetText(), "王小ab") << "line breaks and tabs are not text; four characters fit";
    EXPECT_EQ(box.Shown(), "王小ab");
    EXPECT_FALSE(box.HintShown());
    field.Erase();
    field.Erase();
    field.Erase();
    EXPECT_EQ(field.GetText(), "王");
    field.Erase();
    // Erasing empty text must change nothing.
    field.Erase();
    EXPECT_EQ(field.GetText(), "");
    EXPECT_TRUE(box.HintShown());
}

TEST(InputField, ATapAsksForTheFocus)
{
    Box box;
    InputField field(box.node, 8);
    int asked = 0;
    const Subscription listening = field.OnFocusWanted([&asked] { ++asked; });
    box.node.GetWidget<Button>()->Click();
    EXPECT_EQ(asked, 1);
}
