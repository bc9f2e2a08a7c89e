/*
 * Checks that JSON templates become node trees with their widgets, and that bad ones are refused
 * with an error naming the file and the place in it. The first test loads a window from the test
 * data folder and compares the tree with the values expected of it. The others write small
 * templates into a temporary folder, so their input can be read beside the result. Template names
 * are paths under the folder given to the loader, which remembers what it has read until
 * ClearCache is called.
 */
#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/node.h"
#include "engine/scene/slider.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/scene/toggle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

std::filesystem::path DataDir()
{
    return SourceDir() / "tests/engine/scene/data";
}

// Creates the parent folders first, since opening an output file does not. Binary mode keeps a
// newline as one byte on any platform, and the temporary stream closes at the end of the
// statement, so the text is complete on disk before a loader reads it.
void WriteFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

TEST(TemplateLoader, BuildsEveryWidgetAndIncludedTemplates)
{
    TemplateLoader loader(DataDir());
    auto loaded = loader.Instantiate("Prefabs/TestWindow");
    ASSERT_TRUE(loaded.Ok()) << loaded.GetError().message;
    // The first star opens the result and the second the pointer inside it. The check above has to
    // come first, because a failed load holds no tree.
    Node& window = **loaded;

    EXPECT_EQ(window.Name(), "TestWindow");
    EXPECT_EQ(window.Layout().anchorMax, (Vec2 { 1, 1 }));
    EXPECT_FLOAT_EQ(window.Alpha(), 0.9f);
    EXPECT_EQ(window.GetWidget<Image>()->GetColor(), (Color { 0, 0, 0, 128 }));

    Node* content = window.Find("WindowContent");
    // Stops the test here when the node is missing, since the lines below dereference the pointer.
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->Scale(), (Vec2 { 0.8f, 0.8f }));
    EXPECT_EQ(content->SizeDelta(), (Vec2 { 900, 1200 }));
    const Image& frame = *content->GetWidget<Image>();
    EXPECT_EQ(frame.Shape(), ShapeKind::RoundedRectangle);
    EXPECT_FLOAT_EQ(frame.CornerRadius(), 40);
    EXPECT_TRUE(frame.GetGradient().enabled);
    EXPECT_EQ(frame.GetGradient().end, (Color { 0xFF, 0xD9, 0xA0, 255 }));
    EXPECT_FLOAT_EQ(frame.GetGradient().angle, 90);
    EXPECT_EQ(frame.Shadow().offset, (Vec2 { 0, 12 }));
    EXPECT_FLOAT_EQ(frame.Shadow().spread, 4);
    EXPECT_FLOAT_EQ(frame.Shadow().blur, 24);

    // Find takes a path of node names joined by slashes, and with a widget type it returns that
    // widget instead of the node.
    const Text* title = window.Find<Text>("WindowContent/Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Runs().size(), 3u) << "rich text parsed";
    EXPECT_FLOAT_EQ(title->FontSize(), 64);
    EXPECT_EQ(title->Align(), TextAlign::Left);
    EXPECT_EQ(title->GetVerticalAlign(), VerticalAlign::Top);
    EXPECT_FALSE(title->Wrap());
    EXPECT_TRUE(title->Outline().enabled);
    EXPECT_EQ(window.Find("WindowContent/Title")->Layout().pivot, (Vec2 { 0.5f, 0 }));

    const Image* coin = window.Find<Image>("WindowContent/Coin");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->ImagePath(), "Images/dot.png");
    EXPECT_FALSE(coin->RaycastTarget());
    EXPECT_FLOAT_EQ(window.Find("WindowContent/Coin")->Rotation(), 15);

    const Toggle* sound = window.Find<Toggle>("WindowContent/Sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->IsOn());
    // A template names its checkmark as text; loading has to turn that name into a pointer to the
    // node beneath the toggle.
    EXPECT_EQ(sound->Checkmark(), window.Find("WindowContent/Sound/Check"));
    EXPECT_EQ(window.Find<Image>("WindowContent/Sound")->Shape(), ShapeKind::Ring);

    const Slider* progress = window.Find<Slider>("WindowContent/Progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FLOAT_EQ(progress->Value(), 4);
    // The slider shows its value by moving the right anchor of the fill: 4 puts it at 0.4 of the
    // track, as a range of 0 to 10 would.
    EXPECT_FLOAT_EQ(window.Find("WindowContent/Progress/Back/Fill")->Layout().anchorMax.x, 0.4f);
    EXPECT_FALSE(window.Find("WindowContent/Progress")->Interactable());

    // The included button: overridden name, position and activity; the rest from its template.
    Node* ok = window.Find("WindowContent/Ok");
    ASSERT_NE(ok, nullptr);
    // Find has already returned this node, so a lookup by path also reaches inactive nodes.
    EXPECT_FALSE(ok->ActiveSelf());
    EXPECT_EQ(ok->AnchoredPosition(), (Vec2 { 0, -100 }));
    EXPECT_EQ(ok->SizeDelta(), (Vec2 { 400, 120 }));
    EXPECT_EQ(ok->Layout().anchorMin, (Vec2 { 0.5f, 1 }));
    EXPECT_NE(ok->GetWidget<Button>(), nullptr);
    EXPECT_EQ(ok->Find<Text>("Label")->GetText(), "确定");
    Node* plain = window.Find("WindowContent/Button");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->ActiveSelf());
    // Badge is given at the include and Label comes from the button's template. Both must be
    // present, so added children join the template's own and do not replace them.
    EXPECT_NE(plain->Find("Badge"), nullptr) << "children given at the include are added";
    EXPECT_NE(plain->Find("Label"), nullptr);
}

TEST(TemplateLoader, EveryInstanceIsItsOwnTree)
{
    TempDir assets;
    WriteFile(assets / "Row.json",
        R"({"name": "Row", "children": [{"name": "Label", "widget": {"kind": "text", "text": "a"}}]})");
    TemplateLoader loader(assets.Path());
    auto first = loader.Instantiate("Row");
    ASSERT_TRUE(first.Ok());
    (*first)->Find<Text>("Label")->SetText("changed");
    // With the file deleted, the second instance can come only from what the loader kept.
    std::filesystem::remove(assets / "Row.json");
    // This time the name carries its extension, so "Row" and "Row.json" must lead to the same
    // remembered template. Its label still reads "a" although the first tree's was changed, so the
    // loader must not hand out a tree it also keeps.
    auto second = loader.Instantiate("Row.json");
    ASSERT_TRUE(second.Ok()) << "built again from memory";
    EXPECT_EQ((*second)->Find<Text>("Label")->GetText(), "a");

    loader.ClearCache();
    EXPECT_FALSE(loader.Instantiate("Row").Ok()) << "the cache is gone, and so is the file";
}

TEST(TemplateLoader, BadTemplatesNameTheFileAndThePlace)
{
    // The first field labels the case in a failure, files maps file names to their text, load is
    // the name passed to Instantiate, and expected is a piece of the error message.
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* load;
        std::string expected;
    };
    // Written beside the bad files in every case, to be loaded after the failure. It is also the
    // existing file that "../Fine.json" points towards.
    const std::string fine = R"({"name": "Fine"})";
    const Case cases[] = {
        { "syntax", { { "Broken.json", "{\n  \"name\": \"X\",,\n}" } }, "Broken",
            "Broken.json: invalid JSON at line 2, column 15: syntax error" },
        { "a number beyond a double", { { "Big.json", "{\n  \"alpha\": 1e400\n}" } }, "Big",
            "Big.json: invalid JSON at line 2, column 12: number overflow parsing '1e400'" },
        { "a number beyond a float", { { "Big.json", R"({"rect": {"size": [1e39, 2]}})" } }, "Big",
            "Big.json: rect.size: 1e+39 is beyond the range" },
        { "unknown widget kind", { { "Bad.json", R"({"children": [{}, {}, {"widget": {"kind": "imag"}}]})" } }, "Bad",
            "Bad.json: children[2].widget.kind: unknown widget kind 'imag'" },
        { "missing kind",
            { { "Bad.json", R"({"children": [{"widgets": [{"kind": "image"}, {"color": "#FFFFFF"}]}]})" } }, "Bad",
            "Bad.json: children[0].widgets[1].kind: missing widget kind" },
        { "wrong type", { { "Bad.json", R"({"rect": {"pos": "left"}})" } }, "Bad",
            "Bad.json: rect.pos: expected [x, y]" },
        { "not a number", { { "Bad.json", R"({"alpha": "half"})" } }, "Bad", "Bad.json: alpha: expected a number" },
        { "bad colour", { { "Bad.json", R"({"widget": {"kind": "text", "color": "#12"}})" } }, "Bad",
            "Bad.json: widget.color: '#12' is not a colour" },
        { "bad choice", { { "Bad.json", R"({"widget": {"kind": "image", "shape": "triangle"}})" } }, "Bad",
            "Bad.json: widget.shape: 'triangle' is not one of \"rectangle\"" },
        { "unknown key", { { "Bad.json", R"({"children": [{"name": "A", "colour": "#FFFFFF"}]})" } }, "Bad",
            "Bad.json: children[0].colour: unknown key" },
        { "unknown widget key", { { "Bad.json", R"({"widget": {"kind": "button", "onClick": "x"}})" } }, "Bad",
            "Bad.json: widget.onClick: unknown key" },
        { "not an object", { { "Bad.json", "[1, 2]" } }, "Bad", "Bad.json: top level: expected an object" },
        { "children not a list", { { "Bad.json", R"({"children": {}})" } }, "Bad",
            "Bad.json: children: expected a list of nodes" },
        { "missing image", { { "Bad.json", R"({"widget": {"kind": "image", "image": "Images/none.png"}})" } }, "Bad",
            "Bad.json: widget.image: image file 'Images/none.png' not found" },
        { "image outside the assets", { { "Bad.json", R"({"widget": {"kind": "image", "image": "../Fine.json"}})" } },
            "Bad", "Bad.json: widget.image: image file '../Fine.json' is not a path under the assets folder" },
        { "missing checkmark",
            { { "Bad.json", R"({"name": "T", "widget": {"kind": "toggle", "checkmark": "Nope"}})" } }, "Bad",
            "Bad.json: widget.checkmark: no node 'Nope' under 'T'" },
        { "missing file", {}, "Prefabs/Missing", "Prefabs/Missing.json: template file not found" },
        { "name outside the assets", {}, "../etc/passwd",
            "template name '../etc/passwd' is not a path under the assets folder" },
        { "include cycle",
            { { "A.json", R"({"children": [{"template": "B"}]})" }, { "B.json", R"({"template": "A"})" } }, "A",
            "A.json: children[0].template: B.json: template: A.json: includes itself (A -> B -> A)" },
        { "bad include",
            { { "Outer.json", R"({"children": [{"template": "Inner"}]})" },
                { "Inner.json", R"({"widget": {"kind": "x"}})" } },
            "Outer", "Outer.json: children[0].template: Inner.json: widget.kind: unknown widget kind 'x'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder and a new loader for each case. Many rows reuse the name Bad.json, and a
        // shared loader could answer from the text it remembered.
        TempDir assets;
        WriteFile(assets / "Fine.json", fine);
        for (const auto& [name, text] : c.files)
            WriteFile(assets / name, text);
        // Created before the load so that the error logged during it is captured.
        LogCapture log;
        TemplateLoader loader(assets.Path());
        auto result = loader.Instantiate(c.load);
        // Reading the error makes sense only after a failure. ASSERT leaves the whole test
        // function, so the cases after a failing one are not run.
        ASSERT_FALSE(result.Ok());
        // A partial match is enough, so the row for a bad shape can stop at the first allowed
        // name. For included templates the message builds up from the outside in: the outer file
        // and the place of its include, then the inner file and its own place. The cycle row shows
        // this three files deep, ending in the chain A -> B -> A.
        EXPECT_NE(result.GetError().message.find(c.expected), std::string::npos) << result.GetError().message;
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.expected));
        // The same loader is used again, so that anything a failed load left behind in it would
        // have a chance to show.
        EXPECT_TRUE(loader.Instantiate("Fine").Ok()) << "one bad template spoils nothing else";
    }
}
