/*
 * Builds the strings of the red-packet and withdrawal screens from balances in fen, cash limits in
 * whole yuan, and record fields. Where the two markets differ, the abroad flag picks either a
 * Chinese literal or a localization entry or $ text. Table fills a value into an entry and Caption
 * reads a plain one, and both fall back to the not-found text when there is no table. The methods
 * change no state, so they can be called in any order.
 */
#include "game/redpacket/red_packet_texts.h"

#include "game/i18n/language_localization_manager.h"
#include "game/util/money.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view kNewPlayerDescription
    = "<size=84><color=#F7E5CF>恭喜!\n\n</color></size><size=50><color=#F7E5CF>你获得<size=58><color=#FFF000><b>新手专属红包!</b></color></size>\n点击立即领取</color></size>";
constexpr std::string_view kDescription = "恭喜发财,大吉大利";
constexpr std::string_view kEnglishDescription = "<size=70><color=#F2740E><b>Congratulations!</b></color></size>\n\n<size=40>You've received a cash reward!\nWatch the video to claim it</size>";

std::string Wrapped(std::string_view text) { return "<color=#B8520A>" + std::string(text) + "</color>"; }

}

// The table is borrowed: when it is not null it must outlive this object.
RedPacketTexts::RedPacketTexts(bool abroad, bool chineseDevice, LanguageLocalizationManager* localization)
    : abroad(abroad)
    , chineseDevice(chineseDevice)
    , localization(localization)
{
}

std::string RedPacketTexts::Amount(std::int64_t fen) { return Money::YuanText(fen); }

std::string RedPacketTexts::Table(std::string_view key, std::string_view value) const
{
    if (!localization)
        return std::string(LanguageLocalizationManager::kNotFound);
    return localization->GetFormatted(key, {value});
}

std::string RedPacketTexts::Caption(std::string_view key) const
{
    return localization ? localization->GetString(key) : std::string(LanguageLocalizationManager::kNotFound);
}

std::string RedPacketTexts::FloatingBalance(std::int64_t balance) const
{
    return abroad ? "$" + Amount(balance) : Amount(balance) + "元";
}

std::string RedPacketTexts::CreditedAmount(std::int64_t amount) const
{
    // Only the overseas text carries a plus sign: 150 fen reads +$1.5 there and 1.5元 otherwise.
    return abroad ? "+$" + Amount(amount) : Amount(amount) + "元";
}

std::string RedPacketTexts::CreditedBalance(std::int64_t balance) const
{
    // On the red chip: the card's orange would hardly stand out from it.
    if (abroad)
        return "<color=#FDD7AE>" + Table("yue", Amount(balance)) + "</color>";
    return "<color=#FDD7AE><size=80>" + Amount(balance) + "</size></color>";
}

std::string RedPacketTexts::BalanceView(std::int64_t balance) const
{
    if (abroad)
        return Wrapped(Table("yue", Amount(balance)));
    return "<color=#A05614><size=120>" + Amount(balance) + "</size><size=60>元</size></color>";
}


std::string RedPacketTexts::CashTip(int cashLimit, std::int64_t balance) const
{
    if (abroad)
        return Table("cashnum", std::to_string(cashLimit));
    // Widened before the multiplication, since a large limit times 100 could overflow an int. With
    // a limit of 20 and a balance of 1950, 2000 - 1950 leaves 50 fen to earn; at 2000 nothing is
    // left and the text says cash can be withdrawn.
    const std::int64_t left = std::int64_t {cashLimit} * 100 - balance;
    if (left > 0)
        return fmt::format("再赚{}元即可以提现", Money::YuanTextTwoDecimals(left));
    return "当前可提现";
}

std::string RedPacketTexts::WaitOpenDescription(std::int64_t balance) const
{
    // The balance matters only on a Chinese device: 49 fen gets the new player's greeting, 50 fen
    // the ordinary one.
    if (!chineseDevice)
        return std::string(kEnglishDescription);
    return std::string(balance < kNewPlayerMoneyFen ? kNewPlayerDescription : kDescription);
}

std::string RedPacketTexts::FillInfoCashTips(int cashLimit) const
{
    return abroad ? Table("cashLimit", std::to_string(cashLimit)) : fmt::format("提现金额：{}元", cashLimit);
}

std::string RedPacketTexts::CashNoEnoughTips(int cashLimit) const
{
    // Overseas this reads the same entry as FillInfoCashTips, so changing that entry changes both.
    // The Chinese text adds .00 itself because the limit is whole yuan.
    return abroad ? Table("cashLimit", std::to_string(cashLimit)) : fmt::format("红包金额达到{}.00元方可提现", cashLimit);
}

std::string RedPacketTexts::RecordInfoCashLimitTips(int cashLimit) const
{
    // Shares its wording with RecordCashNum but not its unit: a limit of 20 here and 2000 fen
    // there both read 20.
    return abroad ? Table("jine", std::to_string(cashLimit)) : fmt::format("金额：{}元", cashLimit);
}

std::string RedPacketTexts::EmptyNameTip() const { return Caption("shuruxingming"); }

std::string RedPacketTexts::EmptyAccountTip() const
{
    return abroad ? Caption("shuruzhanghao") : std::string("请输入支付宝账号");
}

std::string RedPacketTexts::BoundAccount(std::string_view account) const
{
    return abroad ? std::string(account) : std::string(account) + "（已绑定）";
}

// The id and date lines use the table in both modes, so a Chinese game without a table shows the
// not-found text here too.
std::string RedPacketTexts::RecordId(std::string_view id) const { return Table("dingdanhao", id); }
std::string RedPacketTexts::RecordDate(std::string_view date) const { return Table("riqi", date); }
std::string RedPacketTexts::RecordCashNum(std::int64_t amount) const
{
    return abroad ? Table("jine", Amount(amount)) : fmt::format("金额：{}元", Amount(amount));
}
