/*
 * Checks that a refresh walks a node tree and fills each active Text that has a LocalizedText from
 * the table, with its placeholder, capitals and colour applied. Nodes that are inactive at that
 * moment are passed over.
 */
#include "game/i18n/localized_text.h"

#include "engine/core/random.h"
#include "engine/scene/node.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/i18n/language_localization_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(LocalizedText, FillsTheActiveTextsOfATree)
{
    TempDir dir;
    std::ofstream(dir.Path() / "t.csv") << "key,en\ngreet,hello XXX\ntitle,cash out\n";
    auto store = KeyValueStore::InMemory();
    LanguageLocalizationManager localization({dir.Path() / "t.csv", *store, "en", "k", ""});
    Random random(3);

    Node root("Root");
    Node& greet = root.AddChild("Greet");
    greet.AddWidget<Text>("");
    LocalizedText& greeting = LocalizedText::Attach(greet, "greet");
    greeting.XXX = "Wren";
    greeting.capitalized = true;
    greeting.randomColor = true;
    // Red may fall from 200 to 255 while green is fixed at 0, so the checks hold for whatever the
    // seed draws.
    greeting.colorRange = {{200, 0, 0, 255}, {255, 0, 0, 255}};
    Node& hidden = root.AddChild("Hidden");
    hidden.AddWidget<Text>("as laid out");
    LocalizedText::Attach(hidden, "title");
    hidden.SetActive(false);

    LocalizedText::RefreshAll(root, localization, random);
    const Text& text = *greet.GetWidget<Text>();
    EXPECT_EQ(text.GetText(), "HELLO WREN");
    EXPECT_GE(text.GetColor().r, 200);
    EXPECT_EQ(text.GetColor().g, 0);
    EXPECT_EQ(hidden.GetWidget<Text>()->GetText(), "as laid out");

    hidden.SetActive(true);
    // Activating a node doesn't fill its text; it takes another refresh after the node has become
    // active.
    LocalizedText::RefreshAll(root, localization, random);
    EXPECT_EQ(hidden.GetWidget<Text>()->GetText(), "cash out");
}
