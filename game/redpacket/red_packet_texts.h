#pragma once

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

    /// A balance or amount as the player reads it: up to seven significant digits, no
    /// trailing zeros (0.35, 12, 1.5).
    [[nodiscard]] static std::string Amount(float value);

    [[nodiscard]] std::string FloatingBalance(float balance) const;
    [[nodiscard]] std::string CreditedAmount(float amount) const;
    [[nodiscard]] std::string CreditedBalance(float balance) const;
    [[nodiscard]] std::string BalanceView(float balance) const;
    /// The balance line once a withdrawal has answered.
    [[nodiscard]] std::string BalanceAfterWithdrawal(float balance) const;
    [[nodiscard]] std::string CashTip(int cashLimit, float balance) const;
    [[nodiscard]] std::string WaitOpenDescription(float balance) const;

    [[nodiscard]] std::string FillInfoCashTips(int cashLimit) const;
    [[nodiscard]] std::string CashNoEnoughTips(int cashLimit) const;
    [[nodiscard]] std::string RecordInfoCashLimitTips(int cashLimit) const;
    [[nodiscard]] std::string EmptyNameTip() const;
    [[nodiscard]] std::string EmptyAccountTip() const;
    [[nodiscard]] std::string BoundAccount(std::string_view account) const;
    [[nodiscard]] std::string RecordId(std::string_view id) const;
    [[nodiscard]] std::string RecordDate(std::string_view date) const;
    /// The record popup's amount line: what the withdrawal took, in yuan.
    [[nodiscard]] std::string RecordCashNum(float amount) const;
    /// A text of the table by key, for the captions of the overseas set.
    [[nodiscard]] std::string Caption(std::string_view key) const;

    static constexpr std::string_view kEmptyPhoneTip = "请输入手机号";
    static constexpr std::string_view kBadPhoneTip = "请输入正确的手机号";

private:
    [[nodiscard]] std::string Table(std::string_view key, std::string_view value) const;

    bool abroad;
    bool chineseDevice;
    LanguageLocalizationManager* localization;
};
