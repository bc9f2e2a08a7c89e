#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class LanguageLocalizationManager;

/// What the red-packet and withdrawal screens say, in one of two sets: Chinese texts with
/// amounts in 元, or, in overseas mode, texts of the localization table with amounts in $.
/// The wait-to-open description alone follows the device's language instead.
class RedPacketTexts {
public:
    /// localization may be null: table texts then read as the table's "not found" text.
    RedPacketTexts(bool abroad, bool chineseDevice, LanguageLocalizationManager* localization);

    /// A balance or amount in fen as the player reads it, in yuan or dollars: at most two
    /// decimals, no trailing zeros (0.35, 12, 1.5).
    [[nodiscard]] static std::string Amount(std::int64_t fen);

    // Amounts and balances in fen.
    [[nodiscard]] std::string FloatingBalance(std::int64_t balance) const;
    [[nodiscard]] std::string CreditedAmount(std::int64_t amount) const;
    [[nodiscard]] std::string CreditedBalance(std::int64_t balance) const;
    [[nodiscard]] std::string BalanceView(std::int64_t balance) const;
    /// cashLimit in whole yuan.
    [[nodiscard]] std::string CashTip(int cashLimit, std::int64_t balance) const;
    [[nodiscard]] std::string WaitOpenDescription(std::int64_t balance) const;

    [[nodiscard]] std::string FillInfoCashTips(int cashLimit) const;
    [[nodiscard]] std::string CashNoEnoughTips(int cashLimit) const;
    [[nodiscard]] std::string RecordInfoCashLimitTips(int cashLimit) const;
    [[nodiscard]] std::string EmptyNameTip() const;
    [[nodiscard]] std::string EmptyAccountTip() const;
    [[nodiscard]] std::string BoundAccount(std::string_view account) const;
    [[nodiscard]] std::string RecordId(std::string_view id) const;
    [[nodiscard]] std::string RecordDate(std::string_view date) const;
    /// The record popup's amount line: what the withdrawal took (in fen).
    [[nodiscard]] std::string RecordCashNum(std::int64_t amount) const;
    /// A text of the table by key, for the captions of the overseas set.
    [[nodiscard]] std::string Caption(std::string_view key) const;

    /// A balance below this (in fen) is a new player's: the first red packets come sooner and
    /// the wait-to-open popup greets them.
    static constexpr std::int64_t kNewPlayerMoneyFen = 50;
    static constexpr std::string_view kEmptyPhoneTip = "请输入手机号";
    static constexpr std::string_view kBadPhoneTip = "请输入正确的手机号";

private:
    [[nodiscard]] std::string Table(std::string_view key, std::string_view value) const;

    bool abroad;
    bool chineseDevice;
    LanguageLocalizationManager* localization;
};
