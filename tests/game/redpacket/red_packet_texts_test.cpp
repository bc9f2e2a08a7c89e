/*
 * Checks the red-packet texts without a running game. The overseas switch picks the set of texts
 * and with it the currency, while the device's language picks the language of the waiting packet's
 * description. Limits go in as yuan and balances as fen, and the two meet in the tip that says how
 * much is lacking.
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
    // With a limit of 30 yuan and a balance of 150 fen, 3000 - 150 leaves 2850 fen, hence 28.50.
    // The second row shows the two choices apart: Chinese amounts for the home set, an English
    // description for the device.
    const Case cases[] = {
        {false, "zh-Hans", "1.5元", "0.35元", "<color=#FDD7AE><size=80>1.5</size></color>", "再赚28.50元即可以提现", false},
        {false, "en", "1.5元", "0.35元", "<color=#FDD7AE><size=80>1.5</size></color>", "再赚28.50元即可以提现", true},
        {true, "zh-Hans", "$1.5", "+$0.35", "<color=#FDD7AE>余额：$1.5</color>", "余额满$30即可提现", false},
        {true, "en", "$1.5", "+$0.35", "<color=#FDD7AE>Balance: $1.5</color>", "Withdraw once your balance reaches $30",
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.abroad ? "overseas, " : "at home, ") << c.language);
        LanguageLocalizationManager table({BuildDir() / "assets" / "Localization.csv", *store, c.language, "k", ""});
        const bool chineseDevice = std::string_view(c.language).starts_with("zh");
        const RedPacketTexts texts(c.abroad, chineseDevice, &table);
        EXPECT_EQ(texts.FloatingBalance(150), c.floating);
        EXPECT_EQ(texts.CreditedAmount(35), c.credited);
        EXPECT_EQ(texts.CreditedBalance(150), c.balance);
        EXPECT_EQ(texts.CashTip(30, 150), c.tip);
        EXPECT_EQ(texts.WaitOpenDescription(100).starts_with("<size=70><color=#F2740E><b>Congratulations!"),
            c.englishDescription);
        // One currency on every screen of the set, whatever the device's language.
        const std::string_view other = c.abroad ? "元" : "$";
        for (const std::string& text : {texts.FloatingBalance(150), texts.CreditedAmount(35), texts.CreditedBalance(150),
                 texts.BalanceView(150), texts.CashTip(30, 150), texts.FillInfoCashTips(30), texts.CashNoEnoughTips(30),
                 texts.RecordInfoCashLimitTips(30), texts.RecordCashNum(3000)}) {
            EXPECT_EQ(text.find(other), std::string::npos) << text;
        }
        // The balance view writes the balance on the card alone, so it names its currency.
        EXPECT_NE(texts.BalanceView(150).find(c.abroad ? "$" : "元"), std::string::npos);
    }
}

TEST(RedPacketTexts, TheChineseSetSpeaksOfTheLimitAndTheNewPlayer)
{
    // The localization table is null here: the texts below have to come out without one.
    const RedPacketTexts texts(false, true, nullptr);
    EXPECT_EQ(texts.CashTip(100, 9950), "再赚0.50元即可以提现");
    EXPECT_EQ(texts.CashTip(100, 9999), "再赚0.01元即可以提现");
    EXPECT_EQ(texts.CashTip(100, 10000), "当前可提现");
    EXPECT_NE(texts.WaitOpenDescription(20).find("新手专属红包"), std::string::npos);
    // 49 and 50 fen lie on both sides of the border between the new player's text and the usual
    // one.
    EXPECT_NE(texts.WaitOpenDescription(49).find("新手专属红包"), std::string::npos);
    EXPECT_EQ(texts.WaitOpenDescription(50), "恭喜发财,大吉大利");
    EXPECT_EQ(texts.CashNoEnoughTips(100), "红包金额达到100.00元方可提现");
    EXPECT_EQ(texts.FillInfoCashTips(30), "提现金额：30元");
    EXPECT_EQ(texts.BoundAccount("pay-1"), "pay-1（已绑定）");
    EXPECT_EQ(RedPacketTexts(true, true, nullptr).BoundAccount("pay-1"), "pay-1");
    struct Amount {
        std::int64_t fen;
        const char* text;
    };
    // Trailing zeros go (1200 gives 12, 150 gives 1.5), while a single fen keeps the zero before
    // it (0.01). A negative amount carries one sign in front: -205 gives -2.05.
    for (const Amount& amount : {Amount {35, "0.35"}, Amount {1200, "12"}, Amount {150, "1.5"}, Amount {1, "0.01"},
             Amount {0, "0"}, Amount {-205, "-2.05"}, Amount {123456789, "1234567.89"}})
        EXPECT_EQ(RedPacketTexts::Amount(amount.fen), amount.text);
}
