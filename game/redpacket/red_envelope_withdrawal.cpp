// The withdrawal side of the red-packet client: the not-enough popup or the form, the form's
// checks, the request and its result, and the record of the latest withdrawal.
#include "game/redpacket/red_envelope_manager.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/i18n/language_localization_manager.h"
#include "game/i18n/localized_text.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/redpacket/red_packet_texts.h"
#include "game/redpacket/withdrawal_screens.h"
#include "game/util/game_utils.h"
#include "game/util/money.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

namespace {

using Popup = WithdrawalScreens::Popup;

// Counted in bytes, as ShownOrderId cuts the server's id by string size.
constexpr std::size_t kShownIdCharacters = 8;
constexpr std::size_t kPhoneCharacters = 11;
// Overseas players give no phone; the request carries this stand-in, as the server expects one.
constexpr std::string_view kAbroadPhone = "12345678910";
constexpr std::string_view kGotTitle = "恭喜获得";
constexpr float kOverseasOpenCaptionSize = 62;

/// A reply that cannot be shown, logged as the receive loop logs a reply it cannot read.
void MessageError(const GCBase& reply, std::string_view why)
{
    Log::Error("捕获到消息错误,类型为:{}{}", reply.TypeName(), why);
}

// Counts UTF-8 characters by leaving out continuation bytes, those whose top two bits are 10.
// "12中" is 5 bytes but 3 characters.
std::size_t CountCharacters(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return count;
}

/// A withdrawal time as the player reads it: milliseconds since 1970 in UTC+8.
std::optional<std::string> RecordDate(std::string_view createTime)
{
    std::int64_t milliseconds = 0;
    // The whole text must be one number: "12a" stops before its end and is refused, as is a value
    // too large for 64 bits.
    const auto [end, error] = std::from_chars(createTime.data(), createTime.data() + createTime.size(), milliseconds);
    if (createTime.empty() || error != std::errc {} || end != createTime.data() + createTime.size())
        return std::nullopt;
    using namespace std::chrono;
    // Shifting the moment by 8 hours lets the UTC calendar below give the UTC+8 reading. For
    // example, 90061000 is 1 day, 1 hour, 1 minute and 1 second, and reads 1970-01-02 09:01:01.
    const sys_time<std::chrono::milliseconds> at {std::chrono::milliseconds(milliseconds) + hours(8)};
    // floor rounds towards the past, so the time of day stays at zero or above even for moments
    // before 1970.
    const sys_days day = floor<days>(at);
    const year_month_day date {day};
    const hh_mm_ss<std::chrono::seconds> time {floor<std::chrono::seconds>(at - day)};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
        time.minutes().count(), time.seconds().count());
}

}

// Built anew for each call, so it follows the current config and language; a copy kept by a caller
// would not.
RedPacketTexts RedEnvelopeManager::Texts() const
{
    return RedPacketTexts(config.isAbroad, isCN, LanguageLocalizationManager::Existing());
}

// Needs the layer to exist already, since screens is dereferenced. If the template fails,
// withdrawals stays as it was, and the withdrawal methods that find it null do nothing.
void RedEnvelopeManager::BuildWithdrawals()
{
    auto made = WithdrawalScreens::Create(services.templates, *screens);
    if (!made) {
        Log::Error("red packets: {}", made.GetError().message);
        return;
    }
    withdrawals = std::move(made.Value());
    withdrawals->SetActions(WithdrawalScreens::Actions {
        [this] { OnSubInfoHandle(); },
        [this] { CloseCashTips(); },
        [this] { CloseInfo(); },
    });
    RefreshCashLimitTexts();
}

// These three texts quote the limit, so they are written again together; BuildWithdrawals calls
// this because a newly built tree does not carry the limit yet.
void RedEnvelopeManager::RefreshCashLimitTexts()
{
    if (!withdrawals)
        return;
    const RedPacketTexts texts = Texts();
    withdrawals->SetText("fillInfoCashTips", texts.FillInfoCashTips(cashLimit));
    withdrawals->SetText("cashNoEnoughTips", texts.CashNoEnoughTips(cashLimit));
    withdrawals->SetText("recordInfoCashLimitTips", texts.RecordInfoCashLimitTips(cashLimit));
}

void RedEnvelopeManager::RefreshOverseasCaptions()
{
    // The captions laid out in Chinese; overseas they come from the table, each looked up
    // when its screen comes up.
    static constexpr std::pair<std::string_view, std::string_view> kLayerCaptions[] = {
        {"waitOpenClickButton/Label", "rp_open"},
        {"haveOpenGetCashTitle", "rp_withdraw"},
        {"cashRecordBtn/Label", "rp_record"},
        {"getAD/Label", "rp_claim"},
        {"waitOpen/Hint", "rp_wait_hint"},
    };
    static constexpr std::pair<std::string_view, std::string_view> kWithdrawalCaptions[] = {
        {"cashTips/Panel/TitleRibbon/Title", "rp_tips_title"},
        {"cashTipsOk/Label", "rp_ok"},
        {"fillInfo/Panel/TitleRibbon/Title", "rp_form_title"},
        {"nameInputRow/Label", "rp_name_label"},
        {"acountInputRow/Label", "rp_account_label"},
        {"fillInfoSubmit/Label", "rp_submit"},
        {"fillInfoNote", "rp_demo_note"},
        {"SubInfo/Panel/TitleRibbon/Title", "rp_sub_title"},
        {"SubInfoOk/Label", "rp_ok"},
        {"SubInfoNote", "rp_demo_note"},
        {"cashRecord/Panel/TitleRibbon/Title", "rp_record_title"},
        {"cashRecordOk/Label", "rp_ok"},
        {"cashRecordNote", "rp_demo_note"},
    };
    // Runs its work once, and only overseas. The flag is set before the parts are looked at, so a
    // layer or withdrawal tree built after that first run does not get its captions here. Both
    // should exist by then.
    if (!config.isAbroad || overseasCaptions)
        return;
    overseasCaptions = true;
    if (screens) {
        // The overseas balance line is a whole sentence: the chip's own words make way.
        for (std::string_view word : {"haveOpen/BalanceChip/Label", "haveOpen/BalanceChip/Unit"}) {
            if (Node* node = screens->At(word))
                node->SetActive(false);
        }
        screens->SetHaveOpenTitle(Texts().Caption("rp_got_title"), true);
        if (Node* mark = screens->At("getAD/Icon/Seal/Mark")) {
            if (Text* text = mark->GetWidget<Text>())
                text->SetText("$");
        }
        // A word in place of one character: the open button's caption is set smaller.
        if (Node* label = screens->At("waitOpen/waitOpenClickButton/Label")) {
            if (Text* text = label->GetWidget<Text>())
                text->SetFontSize(kOverseasOpenCaptionSize);
        }
    }
    LanguageLocalizationManager* localization = LanguageLocalizationManager::Existing();
    // Finds a caption by its full path or, failing that, finds the first name at any depth and
    // follows the rest from there. For "nameInputRow/Label" that means the row first, then its own
    // label; searching for "Label" alone would be ambiguous, as many captions end in it.
    const auto attach = [this, localization](Node* root, std::string_view path, std::string_view key) {
        Node* node = root ? root->Find(path) : nullptr;
        if (!node && root) {
            const std::size_t slash = path.find('/');
            Node* first = root->FindInDescendants(path.substr(0, slash));
            // Without a slash the whole path was the first name, so the node found is already the
            // caption.
            node = first && slash != std::string_view::npos ? first->Find(path.substr(slash + 1)) : first;
        }
        // Attaching ties the node to its key for later refreshes, and UpdateText writes the
        // caption right away. Without a localization manager the laid-out text stays, with no
        // warning.
        if (node && localization)
            LocalizedText::Attach(*node, std::string(key)).UpdateText(*localization, services.random);
        else if (!node)
            Log::Warning("red packets: no caption {} to localize", path);
    };
    for (const auto& [path, key] : kLayerCaptions)
        attach(screens ? screens->Root() : nullptr, path, key);
    for (const auto& [path, key] : kWithdrawalCaptions)
        attach(withdrawals ? withdrawals->Root() : nullptr, path, key);
    // Placeholders and the coin mark are written directly, not attached to a key, so
    // RefreshLocalizedTexts does not reach them through this code.
    if (withdrawals) {
        withdrawals->AccountInput().SetPlaceholder(Texts().Caption("rp_account_hint"));
        withdrawals->NameInput().SetPlaceholder(Texts().Caption("rp_name_hint"));
        if (Node* mark = withdrawals->Find("cashTips/Panel/Coin/Mark")) {
            if (Text* text = mark->GetWidget<Text>())
                text->SetText("$");
        }
        // Overseas players are not asked for a phone.
        if (Node* row = withdrawals->Find("phoneInputRow"))
            row->SetActive(false);
    }
}

// Called after a popup is shown, so that captions attached to a key are looked up again for the
// screen coming up. It covers both trees, either of which may not exist yet.
void RedEnvelopeManager::RefreshLocalizedTexts()
{
    LanguageLocalizationManager* localization = LanguageLocalizationManager::Existing();
    if (!localization)
        return;
    for (Node* root : {screens ? screens->Root() : nullptr, withdrawals ? withdrawals->Root() : nullptr}) {
        if (root)
            LocalizedText::RefreshAll(*root, *localization, services.random);
    }
}

void RedEnvelopeManager::OpenCashTips()
{
    if (!withdrawals)
        return;
    // At the limit the player may withdraw, as the hint under the balance says.
    if (GetPlayerMoney() >= std::int64_t {cashLimit} * 100 || !isLoginSuccess) {
        ShowFillInfo();
        return;
    }
    withdrawals->Show(Popup::CashTips);
    RefreshLocalizedTexts();
}

void RedEnvelopeManager::CloseCashTips()
{
    if (withdrawals)
        withdrawals->Hide(Popup::CashTips);
}

// Opens the form without looking at the balance; that choice is made in OpenCashTips.
void RedEnvelopeManager::ShowFillInfo()
{
    if (!withdrawals)
        return;
    withdrawals->Show(Popup::FillInfo);
    RefreshLocalizedTexts();
}

void RedEnvelopeManager::OnSubInfoHandle()
{
    // A press while a request is in flight is dropped without a toast. The flag is cleared by
    // CashTriggerHandler when the reply comes, or by ExchangeEnded.
    if (isHaveSub || !withdrawals)
        return;
    const RedPacketTexts texts = Texts();
    InputField& name = withdrawals->NameInput();
    InputField& account = withdrawals->AccountInput();
    InputField& phone = withdrawals->PhoneInput();
    // The boxes are checked one after another and the first that fails ends the attempt, so the
    // player sees one toast at a time.
    if (name.GetText().empty())
        return Toast(texts.EmptyNameTip());
    if (account.GetText().empty())
        return Toast(texts.EmptyAccountTip());
    if (!config.isAbroad && phone.GetText().empty())
        return Toast(RedPacketTexts::kEmptyPhoneTip);
    if (!config.isAbroad && CountCharacters(phone.GetText()) != kPhoneCharacters)
        return Toast(RedPacketTexts::kBadPhoneTip);
    // The hidden box is filled after the checks, so the call below can read the phone from the
    // same place for both kinds of player.
    if (config.isAbroad)
        phone.SetText(kAbroadPhone);
    // Set before sending: if an answer or failure were handled during the send itself, setting it
    // afterwards would leave the flag up with nothing in flight.
    isHaveSub = true;
    RequestCashTrigger(account.GetText(), phone.GetText(), name.GetText());
}

void RedEnvelopeManager::RequestCashTrigger(
    std::string_view aliPayAccount, std::string_view phoneNumber, std::string_view realName)
{
    CGCashTrigger request;
    request.aliPayAccount = std::string(aliPayAccount);
    request.phoneNumber = std::string(phoneNumber);
    request.realName = std::string(realName);
    request.requestId = WithdrawalRequestId();
    client.SendMessage(request, [this, account = std::string(aliPayAccount)](const GCCashTrigger& reply) {
        CashTriggerHandler(reply, account);
    });
}

std::string RedEnvelopeManager::WithdrawalRequestId()
{
    // A withdrawal whose reply never came (a time-out, a game closed while it was out) may
    // have been taken: sent again under the same id, the server answers it as it did and
    // takes nothing more. Kept in the store, so a restart sends the same id too.
    std::string id = services.store.GetString(kWithdrawalRequestKey);
    if (id.empty()) {
        id = GameUtils::NewGuid(services.random, GameUtils::GuidForm::Digits);
        services.store.SetString(kWithdrawalRequestKey, id);
    }
    return id;
}

void RedEnvelopeManager::ReplyArrived(std::string_view replyType)
{
    // Whatever the server said, it has answered: the next withdrawal is a new one.
    if (replyType == GCCashTrigger::kTypeName)
        services.store.DeleteKey(kWithdrawalRequestKey);
}

// For player 42 the id "a1b2c3d4e5" is shown as "a1b2c3d442". An id of exactly 8 characters is
// accepted whole.
std::optional<std::string> RedEnvelopeManager::ShownOrderId(std::string_view uuid) const
{
    if (uuid.size() < kShownIdCharacters)
        return std::nullopt;
    return std::string(uuid.substr(0, kShownIdCharacters)) + std::to_string(playerId);
}

void RedEnvelopeManager::CashTriggerHandler(const GCCashTrigger& reply, std::string account)
{
    isHaveSub = false;
    const RedPacketTexts texts = Texts();
    std::optional<std::string> shownId;
    if (reply.isCash) {
        // What the withdrawal left is the balance, a balance of nothing included.
        playerMoney = std::max<std::int64_t>(0, reply.surplusCash.fen);
        services.store.SetFloat(BalanceKey(), static_cast<float>(Money::YuanOfFen(playerMoney)));
        RefreshHaveOpenCashTip();
        shownId = ShownOrderId(reply.uuid);
    } else {
        SetPlayerMoney(reply.surplusCash.fen);
    }
    if (reply.isCash && shownId && withdrawals) {
        withdrawals->SetText("acountText", texts.BoundAccount(account));
        withdrawals->SetText("idText", *shownId);
        withdrawals->Hide(Popup::FillInfo);
        withdrawals->Show(Popup::SubInfo);
        RefreshLocalizedTexts();
    } else if (!reply.isCash) {
        Toast(reply.TIP);
    }
    RefreshState();
    if (screens) {
        screens->SetHaveOpenTitle(config.isAbroad ? texts.Caption("rp_got_title") : std::string(kGotTitle), true);
        // What is left shows as in the balance view, whichever look the popup had.
        screens->LayHaveOpen({}, BalanceViewText(), BalanceViewPosition());
    }
    RequestCashRecord();
    if (reply.isCash && !shownId)
        MessageError(reply, fmt::format("a withdrawal order id of {} characters cannot be shown", reply.uuid.size()));
}

void RedEnvelopeManager::CashRecordHandler(const GCCashRecord& reply)
{
    // A player who never withdrew has no record; an id or a time that cannot be shown leaves
    // the record as it was.
    if (reply.uuid.empty() && reply.createTime.empty())
        return;
    std::optional<std::string> shownId = ShownOrderId(reply.uuid);
    if (!shownId)
        return MessageError(reply, fmt::format("a withdrawal record id of {} characters cannot be shown", reply.uuid.size()));
    std::optional<std::string> date = RecordDate(reply.createTime);
    if (!date)
        return MessageError(reply, "a withdrawal record time is not a number of milliseconds");
    lastCashRecord = ::CashRecord {std::move(*shownId), std::move(*date), reply.cashNum.fen};
    RefreshState();
}

void RedEnvelopeManager::OpenCashRecord()
{
    if (!lastCashRecord || !withdrawals)
        return;
    const RedPacketTexts texts = Texts();
    withdrawals->SetText("recordID", texts.RecordId(lastCashRecord->cashID));
    withdrawals->SetText("recordDate", texts.RecordDate(lastCashRecord->cashDate));
    withdrawals->SetText("recordCashNum", texts.RecordCashNum(lastCashRecord->cashNum));
    withdrawals->Show(Popup::CashRecord);
    RefreshLocalizedTexts();
}

void RedEnvelopeManager::CloseCashRecord()
{
    if (withdrawals)
        withdrawals->Hide(Popup::CashRecord);
}

// Serves the form and the result popup alike: CashTriggerHandler replaces one with the other, so
// both are hidden without asking which is up.
void RedEnvelopeManager::CloseInfo()
{
    if (!withdrawals)
        return;
    withdrawals->Hide(Popup::FillInfo);
    withdrawals->Hide(Popup::SubInfo);
    if (withdrawals->IsUp(Popup::CashRecord))
        CloseCashRecord();
}

void RedEnvelopeManager::ExchangeEnded(std::string_view replyType)
{
    // Only the withdrawal's own failure or message lets the player submit again.
    if (replyType == GCCashTrigger::kTypeName)
        isHaveSub = false;
}

// Which box receives the text is settled by the withdrawal screens; before they are built, typing
// is ignored.
void RedEnvelopeManager::TypeText(std::string_view typed)
{
    if (withdrawals)
        withdrawals->Type(typed);
}

void RedEnvelopeManager::EraseText()
{
    if (withdrawals)
        withdrawals->Erase();
}
