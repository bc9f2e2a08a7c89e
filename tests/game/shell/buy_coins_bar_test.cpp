/*
 * Binds a coins bar to a real coins system and the game's own template, then reads the label to
 * see it follow the balance and stop once the bar is destroyed. A table of values covers the
 * number format. The bar gets no tween manager here, and its label changes at once.
 */
#include "game/shell/buy_coins_bar.h"

#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/coins_system.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

TEST(BuyCoinsBar, ShowsTheBalanceAndFollowsIt)
{
    auto store = KeyValueStore::InMemory();
    store->SetInt("num_coins", 1234567);
    CoinsSystem coins(*store);
    TemplateLoader templates(BuildDir() / "assets");
    auto tree = templates.Instantiate("Prefabs/UI/BuyCoinsBar");
    ASSERT_TRUE(tree.Ok());
    Node& root = *tree.Value();
    const Text& label = *root.FindInDescendants("numCoinsText")->GetWidget<Text>();

    auto bar = std::make_unique<BuyCoinsBar>(root, coins);
    EXPECT_EQ(label.GetText(), "1,234,567");
    coins.SpendCoins(1234000);
    EXPECT_EQ(label.GetText(), "567");

    // The label belongs to the template tree, which outlives the bar, so it can still be read to
    // show that the purchase did not reach it.
    bar.reset();
    coins.BuyCoins(1000);
    EXPECT_EQ(label.GetText(), "567") << "a gone bar is no longer told";
}

TEST(BuyCoinsBar, ThousandsSeparators)
{
    struct Case {
        long long coins;
        const char* text;
    };
    // The minus sign must not count as a digit, or -1234 could gain a misplaced comma. LLONG_MIN
    // has no positive counterpart in long long, so a formatter that simply negates its input would
    // overflow.
    for (const Case& c : { Case { 0, "0" }, Case { 999, "999" }, Case { 1000, "1,000" }, Case { 100000, "100,000" },
             Case { 1234567, "1,234,567" }, Case { -1234, "-1,234" }, Case { INT_MAX, "2,147,483,647" },
             Case { LLONG_MIN, "-9,223,372,036,854,775,808" } }) {
        SCOPED_TRACE(c.coins);
        EXPECT_EQ(BuyCoinsBar::FormatCoins(c.coins), c.text);
    }
}

} // namespace
