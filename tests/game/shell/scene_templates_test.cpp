/*
 * Damages copies of the scene templates and checks that each error names the template and the part
 * at fault. Failures come at two stages: the loader refuses a tree whose image or nested template
 * is missing, while a tree that loads but lacks a node or widget is refused by the component's
 * Create. BrokenAssets edits the JSON, a TemplateLoader reads the edited folder, and a maker
 * function turns the tree into a component and hands back its error text. Where a game is created,
 * it supplies the objects those components need.
 */
#include "engine/core/settings.h"
#include "engine/scene/template_loader.h"
#include "game/root/game.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/shell/main_scene.h"
#include "game/shell/picture_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;

/// The scene templates copied to a folder of their own, where a test may break them.
class BrokenAssets {
public:
    BrokenAssets()
    {
        for (const char* folder : {"Scenes", "Prefabs"})
            std::filesystem::copy(
                BuildDir() / "assets" / folder, dir / folder, std::filesystem::copy_options::recursive);
    }

    /// Applies the change to the node of that name (the first, depth first) in the template.
    void Change(const std::string& name, const std::string& nodeName,
        const std::function<void(Json& parent, Json::iterator child)>& change)
    {
        const auto file = dir / (name + ".json");
        Json document = Json::parse(std::ifstream(file));
        // A node name that is not found fails the test here, before anything is written. Without
        // this check a misspelt name would leave the template whole and the later failure hard to
        // explain.
        ASSERT_TRUE(Visit(document, nodeName, change)) << nodeName << " is not in " << name;
        std::ofstream(file) << document.dump(2);
    }
    void Remove(const std::string& name, const std::string& nodeName)
    {
        // A node cannot take itself out of the tree, which is why the change receives the parent's
        // array together with the iterator.
        Change(name, nodeName, [](Json& children, Json::iterator child) { children.erase(child); });
    }

    [[nodiscard]] const std::filesystem::path& Dir() const { return dir.Path(); }

private:
    // Compares each child before going into it, so the first match in document order wins. The
    // root's own name is not compared, since only entries of a "children" array are looked at.
    static bool Visit(Json& node, const std::string& nodeName, const std::function<void(Json&, Json::iterator)>& change)
    {
        if (!node.contains("children"))
            return false;
        Json& children = node["children"];
        for (auto child = children.begin(); child != children.end(); ++child) {
            if (child->value("name", "") == nodeName) {
                change(children, child);
                // Has to leave at once: the change may have erased the child, and the iterator
                // would then no longer be valid for another step.
                return true;
            }
            if (Visit(*child, nodeName, change))
                return true;
        }
        return false;
    }

    TempDir dir;
};

/// What a component made from a broken tree says, or "" when it was made.
using Maker = std::function<std::string(TestGame&, Node&)>;

// The component lives only for this call. The caller gets just the message, with an empty string
// meaning that creation succeeded.
std::string MakeHome(TestGame& game, Node& root)
{
    Game& shell = game.GetGame();
    Engine& engine = game.GetEngine();
    auto made = HomeScene::Create(
        root, {shell.Scenes(), engine.Routines(), engine.Clock(), engine.GetSettings(), engine.Bridge(), shell.Tips()});
    return made ? "" : made.GetError().message;
}

std::string MakeHomePanel(TestGame& game, Node& root)
{
    Game& shell = game.GetGame();
    // Find is dereferenced directly, so the tree passed in must still have its home panel; the
    // cases remove only nodes inside it.
    auto made = MainScene::Create(*root.Find(ScenesManager::kHomePanel),
        {shell.GetMain(), shell.Windows(), shell.Tips(), shell.Settings(), shell.Constants(), game.GetEngine().Loop(),
            shell.Scenes()});
    return made ? "" : made.GetError().message;
}

std::string MakeLevelPanel(TestGame& game, Node& root)
{
    Game& shell = game.GetGame();
    // Creation is given no bubble hook and no song level. Both are named variables declared before
    // the component, so they outlive it.
    const std::function<void()> noBubble;
    SongLevel* const noLevel = nullptr;
    auto made = PictureScene::Create(*root.Find(ScenesManager::kLevelPanel),
        {shell.Scenes(), shell.GetMain(), shell.Constants(), noBubble, noLevel});
    return made ? "" : made.GetError().message;
}

} // namespace

TEST(SceneTemplates, AMissingNodeIsNamedWithItsTemplate)
{
    struct Case {
        const char* templateName;
        const char* removed;
        Maker make;
        const char* expected; // in the message
    };
    // The expected text holds the path the component asks for, which can be longer than the
    // removed name: taking out "Progress" is reported as 'Progress/slider', the first lookup to
    // fail.
    const Case cases[] = {
        {"Scenes/Home", "PrivacyPolicy", MakeHome, "Scenes/Home.json: no node 'PrivacyPolicy'"},
        {"Scenes/Home", "Progress", MakeHome, "no node 'Progress/slider'"},
        {"Scenes/Home", "PrivacyLink", MakeHome, "no node 'PrivacyLink'"},
        {"Scenes/MainScene", "LevelBadge", MakeHomePanel,
            "Scenes/MainScene.json: HomePanel: no node 'LevelBadge/Level'"},
        {"Scenes/MainScene", "RankButton", MakeHomePanel, "no node 'Buttons/RankButton'"},
        {"Scenes/MainScene", "WheelButton", MakeHomePanel, "no node 'WheelButton'"},
        {"Scenes/MainScene", "LevelRoot", MakeLevelPanel, "Scenes/MainScene.json: PictureScene: no node 'LevelRoot'"},
    };
    TestGame::Options options;
    options.enterMainScene = false;
    TestGame game(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.templateName << " without " << c.removed);
        BrokenAssets assets;
        assets.Remove(c.templateName, c.removed);
        TemplateLoader templates(assets.Dir());
        auto tree = templates.Instantiate(c.templateName);
        ASSERT_TRUE(tree) << tree.GetError().message;
        // Ownership of the tree moves to the live scene, so the Destroy at the end of the loop is
        // what removes it before the next case.
        Node& root = game.GetEngine().GetScene().Root().AddChild(std::move(tree.Value()));
        root.SetActive(false);
        // The streamed part is evaluated only when the check fails, so in a passing run the
        // component is made once.
        EXPECT_NE(c.make(game, root).find(c.expected), std::string::npos) << c.make(game, root);
        root.Destroy();
    }
}

TEST(SceneTemplates, AWidgetOfTheWrongKindIsNamed)
{
    BrokenAssets assets;
    // The node stays and loses only its widget, so looking it up succeeds and the error has to be
    // about the missing toggle.
    assets.Change("Scenes/Home", "PrivacyPolicy", [](Json&, Json::iterator node) { node->erase("widget"); });
    TemplateLoader templates(assets.Dir());
    auto tree = templates.Instantiate("Scenes/Home");
    ASSERT_TRUE(tree);
    TestGame::Options options;
    options.enterMainScene = false;
    TestGame game(options);
    EXPECT_NE(MakeHome(game, *tree.Value()).find("no toggle on node 'PrivacyPolicy'"), std::string::npos);
}

TEST(SceneTemplates, AMissingImageOrPartFailsAtLoadNamingTheTemplate)
{
    struct Case {
        const char* node;
        std::function<void(Json&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"Title",
            [](Json& node) {
                // Replaces the whole widget with an image whose file does not exist; the other
                // case points a nested template at a missing file.
                node["widget"] = {{"kind", "image"}, {"image", "Images/missing_logo.png"}};
            },
            "image file 'Images/missing_logo.png' not found"},
        {"Disc", [](Json& node) { node["template"] = "Prefabs/UI/Parts/NoSuchDisc"; },
            "NoSuchDisc.json: template file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        BrokenAssets assets;
        assets.Change("Scenes/Home", c.node, [&c](Json&, Json::iterator node) { c.change(*node); });
        TemplateLoader templates(assets.Dir());
        auto tree = templates.Instantiate("Scenes/Home");
        // The error already comes from Instantiate, so no component and no game are needed.
        ASSERT_FALSE(tree);
        // Both names are required: the scene template that was asked for, and the missing file
        // inside it that caused the failure.
        EXPECT_NE(tree.GetError().message.find("Scenes/Home.json"), std::string::npos) << tree.GetError().message;
        EXPECT_NE(tree.GetError().message.find(c.expected), std::string::npos) << tree.GetError().message;
    }
}

TEST(SceneTemplates, ALoadingScreenWithoutItsBarIsRefused)
{
    BrokenAssets assets;
    assets.Remove("Scenes/Loading", "gameStartLoad");
    TemplateLoader templates(assets.Dir());
    // A bare node stands in for the layer, so its child count shows directly whether a failed
    // Create left something attached.
    Node layer;
    GameplayConstants::Scope constants;
    auto made = LoadManager::Create(templates, layer, constants.Constants());
    ASSERT_FALSE(made);
    EXPECT_NE(made.GetError().message.find("Scenes/Loading.json: no node 'Panel/gameStartLoad'"), std::string::npos)
        << made.GetError().message;
    EXPECT_EQ(layer.ChildCount(), 0U) << "nothing half-made is left behind";
}
