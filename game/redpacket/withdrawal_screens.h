#pragma once

#include "engine/core/result.h"
#include "engine/scene/node.h"
#include "engine/scene/signal.h"
#include "game/redpacket/input_field.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RedEnvelopeScreens;
class TemplateLoader;

/// The withdrawal popups over the red-packet layer: the not-enough popup, the form with its
/// three boxes, the result of a request and the record of the latest withdrawal. Each pops in
/// and out like the layer's other popups. It knows nothing of the cash server; the red-packet
/// client decides what they say.
class WithdrawalScreens {
public:
    static constexpr std::string_view kTemplate = "Prefabs/UI/RedEnvelopeCash";
    // The popups, by path from the screens' root; each one's first child is its panel.
    static constexpr std::string_view kCashTips = "cashTips";
    static constexpr std::string_view kFillInfo = "fillInfo";
    static constexpr std::string_view kSubInfo = "SubInfo";
    static constexpr std::string_view kCashRecord = "cashRecord";
    // Longest texts the boxes take: a name, a payment account, a phone number.
    static constexpr std::size_t kMaxNameCharacters = 32;
    static constexpr std::size_t kMaxAccountCharacters = 64;
    static constexpr std::size_t kMaxPhoneCharacters = 20;

    enum class Popup { CashTips, FillInfo, SubInfo, CashRecord };

    /// What the buttons do; an empty one does nothing.
    struct Actions {
        std::function<void()> submit; // the form's submit button
        std::function<void()> closeCashTips; // the not-enough popup's buttons
        std::function<void()> closeInfo; // the close buttons of the form, the result and the record
    };

    /// Builds the popups from their template over the red-packet layer, all hidden.
    static Result<std::unique_ptr<WithdrawalScreens>> Create(TemplateLoader& templates, RedEnvelopeScreens& layer);
    WithdrawalScreens(Node& root, RedEnvelopeScreens& layer);
    ~WithdrawalScreens();
    WithdrawalScreens(const WithdrawalScreens&) = delete;
    WithdrawalScreens& operator=(const WithdrawalScreens&) = delete;

    void SetActions(Actions value) { actions = std::move(value); }

    void Show(Popup popup);
    /// Pops it out if it is up; `done` once it is gone (at once when it was not up).
    void Hide(Popup popup, std::function<void()> done = {});
    [[nodiscard]] bool IsUp(Popup popup) const;

    [[nodiscard]] InputField& NameInput() { return *nameInput; }
    [[nodiscard]] InputField& AccountInput() { return *accountInput; }
    [[nodiscard]] InputField& PhoneInput() { return *phoneInput; }
    /// The box typing goes to, if one has the focus.
    [[nodiscard]] InputField* FocusedInput() const;
    /// Typed text and the erase key, for the focused box.
    void Type(std::string_view typed);
    void Erase();

    /// Sets the text of a node found by name under the screens' root.
    void SetText(std::string_view name, std::string_view text);
    [[nodiscard]] std::string TextAt(std::string_view name) const;
    [[nodiscard]] Node* Root() const { return root.Get(); }
    [[nodiscard]] Node* Find(std::string_view name) const;

private:
    [[nodiscard]] static std::string_view PathOf(Popup popup);
    [[nodiscard]] Node* PanelOf(Popup popup) const;
    void Bind(std::string_view name, std::function<void()> Actions::*action);
    void FocusOnly(InputField* field);

    NodeRef root;
    RedEnvelopeScreens& layer;
    Actions actions;
    std::unique_ptr<InputField> nameInput;
    std::unique_ptr<InputField> accountInput;
    std::unique_ptr<InputField> phoneInput;
    std::vector<Subscription> subscriptions;
};
