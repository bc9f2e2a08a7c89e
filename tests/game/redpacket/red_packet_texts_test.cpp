/*
 * Checks the wording shown for red packet balances, credits and withdrawals. The overseas flag
 * picks the money wording, a localization table loaded for the case's language feeds the overseas
 * set, and the Chinese-device flag decides the wait-open description on its own. One test crosses
 * the two flags; the other passes no table, so the texts it reads must come without one.
 */
#include "game/redpacket/red_packet_texts.h"

#include "engine/storage/key_value_store.h"
#include "game/i18n/language_localization_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

TEST(RedPacketTexts, TheSetFollowsOverseasModeAndTheDescriptionTheDevice)
{
    const auto store = KeyValueStore::InMemory();
    struct Case {
        bool abroad;
        const char* language;
        const char* floating;
        const char* credited;
        const char* balance;
        const char* tip;
        bool englishDescription;
    };
    const Case cases[] = {
        {false, "zh-Hans", "1.5元", "0.35元", "<color=#FDD7AE><size=80>1.5</size></color>", "再赚28.50元即可以提现", false},
        {false, "en", "1.5元", "0.35元", "<color=#FDD7AE><size=80>1.5</size></color>", "再赚28.50元即可以提现", true},
        {true, "zh-Hans", "$1.5", "+$0.35", "<color=#F2740E>余额：1.5元</color>", "余额满30元即可提现", false},
        {true, "en", "$1.5", "+$0.35", "<color=#F2740E>Balance: $1.5</color>", "Withdraw once your balance reaches $30",
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.abroad ? "overseas, " : "at home, ") << c.language);
        LanguageLocalizationManager table({BuildDir() / "assets" / "Localization.csv", *store, c.language, "k", ""});
        const bool chineseDevice = std::string_view(c.language).starts_with("zh");
        const RedPacketTexts texts(c.abroad, chineseDevice, &table);
        EXPECT_EQ(texts.FloatingBalance(1.5F), c.floating);
        EXPECT_EQ(texts.CreditedAmount(0.35F), c.credited);
        EXPECT_EQ(texts.CreditedBalance(1.5F), c.balance);
        EXPECT_EQ(texts.CashTip(30, 1.5F), c.tip);
        EXPECT_EQ(texts.WaitOpenDescription(1.0F).starts_with("<size=70><color=#F2740E><b>Congratulations!"),
            c.englishDescription);
    }
}

TEST(RedPacketTexts, TheChineseSetSpeaksOfTheLimitAndTheNewPlayer)
{
    const RedPacketTexts texts(false, true, nullptr);
    // 100 - 99.5 leaves 0.50, printed with two decimals; a balance equal to the limit already
    // counts as withdrawable.
    EXPECT_EQ(texts.CashTip(100, 99.5F), "再赚0.50元即可以提现");
    EXPECT_EQ(texts.CashTip(100, 100), "当前可提现");
    // The amount picks the description: 0.2 gets the new-player text and 0.5 the plain greeting,
    // so the switch lies between them.
    EXPECT_NE(texts.WaitOpenDescription(0.2F).find("新手专属红包"), std::string::npos);
    EXPECT_EQ(texts.WaitOpenDescription(0.5F), "恭喜发财,大吉大利");
    EXPECT_EQ(texts.CashNoEnoughTips(100), "红包金额达到100.00元方可提现");
    EXPECT_EQ(texts.FillInfoCashTips(30), "提现金额：30元");
    EXPECT_EQ(texts.BoundAccount("pay-1"), "pay-1（已绑定）");
    EXPECT_EQ(RedPacketTexts(true, true, nullptr).BoundAccount("pay-1"), "pay-1");
    // Amounts must stay in plain decimals, because an exponent form such as 1.2e+01 would be
    // unreadable as money.
    for (float amount : {0.35F, 12.0F, 1.5F})
        EXPECT_EQ(RedPacketTexts::Amount(amount).find('e'), std::string::npos);
    EXPECT_EQ(RedPacketTexts::Amount(12), "12");
}
