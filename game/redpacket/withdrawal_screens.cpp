/*
 * Runs the withdrawal popups and their three input boxes inside the red-packet layer. Create
 * instantiates the template and checks the boxes, then the constructor hides the popups and binds
 * the buttons. Show and Hide switch a popup's node while the layer animates its first child.
 * Clicks go out through the callbacks in actions, and typed text goes to the focused box while the
 * form is up.
 */
#include "game/redpacket/withdrawal_screens.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "game/redpacket/red_envelope_screens.h"

Result<std::unique_ptr<WithdrawalScreens>> WithdrawalScreens::Create(TemplateLoader& templates, RedEnvelopeScreens& layer)
{
    Node* parent = layer.Root();
    if (!parent)
        return Error {"the red-packet layer is gone"};
    auto tree = templates.Instantiate(kTemplate);
    if (!tree)
        return tree.GetError();
    Node& root = parent->AddChild(std::move(tree).Value());
    // The constructor dereferences these same lookups without a check, so a template lacking a box
    // has to be rejected here.
    for (std::string_view box : {"nameInput", "acountInput", "phoneInput"}) {
        if (!root.FindInDescendants(box))
            return Error {fmt::format("{}: no box {}", kTemplate, box)};
    }
    return std::make_unique<WithdrawalScreens>(root, layer);
}

WithdrawalScreens::WithdrawalScreens(Node& rootNode, RedEnvelopeScreens& layer)
    : root(rootNode.Ref())
    , layer(layer)
{
    for (Popup popup : {Popup::CashTips, Popup::FillInfo, Popup::SubInfo, Popup::CashRecord}) {
        if (Node* node = rootNode.Find(PathOf(popup)))
            node->SetActive(false);
        else
            Log::Error("red packets: the withdrawal screens have no {}", PathOf(popup));
    }
    nameInput = std::make_unique<InputField>(*rootNode.FindInDescendants("nameInput"), kMaxNameCharacters);
    accountInput = std::make_unique<InputField>(*rootNode.FindInDescendants("acountInput"), kMaxAccountCharacters);
    phoneInput = std::make_unique<InputField>(*rootNode.FindInDescendants("phoneInput"), kMaxPhoneCharacters);
    // A box that asks for focus takes it from the other two.
    for (InputField* field : {nameInput.get(), accountInput.get(), phoneInput.get()})
        subscriptions.push_back(field->OnFocusWanted([this, field] { FocusOnly(field); }));
    Bind("fillInfoSubmit", &Actions::submit);
    Bind("cashTipsOk", &Actions::closeCashTips);
    Bind("cashTipsClose", &Actions::closeCashTips);
    for (std::string_view close : {"fillInfoClose", "SubInfoClose", "SubInfoOk", "cashRecordClose", "cashRecordOk"})
        Bind(close, &Actions::closeInfo);
}

WithdrawalScreens::~WithdrawalScreens()
{
    // If the tree has already been destroyed, the reference gives null and nothing is left to
    // remove.
    if (Node* node = root.Get())
        node->Destroy();
}

std::string_view WithdrawalScreens::PathOf(Popup popup)
{
    switch (popup) {
    case Popup::CashTips:
        return kCashTips;
    case Popup::FillInfo:
        return kFillInfo;
    case Popup::SubInfo:
        return kSubInfo;
    case Popup::CashRecord:
        return kCashRecord;
    }
    return kCashTips;
}

// Tries the name from the root first, which serves the popup paths, then searches all descendants,
// so callers can also give a bare name.
Node* WithdrawalScreens::Find(std::string_view name) const
{
    const Node* node = root.Get();
    if (!node)
        return nullptr;
    Node* found = node->Find(name);
    return found ? found : node->FindInDescendants(name);
}

Node* WithdrawalScreens::PanelOf(Popup popup) const
{
    Node* node = Find(PathOf(popup));
    return node && node->ChildCount() > 0 ? &node->Child(0) : nullptr;
}

// Takes a pointer to a member of Actions, so the callback is looked up at each click. It can be
// set or replaced after construction, and an empty one makes the click do nothing.
void WithdrawalScreens::Bind(std::string_view name, std::function<void()> Actions::*action)
{
    Node* node = Find(name);
    Button* button = node ? node->GetWidget<Button>() : nullptr;
    if (!button) {
        Log::Error("red packets: the withdrawal screens have no button {}", name);
        return;
    }
    subscriptions.push_back(button->OnClick([this, action] {
        if (const auto& run = actions.*action)
            run();
    }));
}

void WithdrawalScreens::Show(Popup popup)
{
    Node* node = Find(PathOf(popup));
    Node* panel = PanelOf(popup);
    if (!node || !panel)
        return;
    node->SetActive(true);
    layer.ObjShowAnim(*panel, true);
    if (popup == Popup::FillInfo)
        FocusOnly(nameInput.get());
}

// With nothing to hide, done runs at once, so a caller can chain its next step either way.
// Otherwise it waits for the animation's callback, after the node is switched off.
void WithdrawalScreens::Hide(Popup popup, std::function<void()> done)
{
    Node* node = Find(PathOf(popup));
    Node* panel = PanelOf(popup);
    if (!node || !panel || !node->ActiveSelf()) {
        if (done)
            done();
        return;
    }
    // The node stays active until the animation ends, so IsUp is still true. Dropping the focus
    // now is what keeps Type and Erase from changing the closing form.
    if (popup == Popup::FillInfo)
        FocusOnly(nullptr);
    // Held as a reference because the node may be destroyed during the animation; the callback
    // still calls done in that case.
    NodeRef ref = node->Ref();
    layer.ObjShowAnim(*panel, false, [ref, done = std::move(done)] {
        if (Node* gone = ref.Get())
            gone->SetActive(false);
        if (done)
            done();
    });
}

bool WithdrawalScreens::IsUp(Popup popup) const
{
    const Node* node = Find(PathOf(popup));
    return node && node->ActiveSelf();
}

// Null matches no box and so clears the focus of all three.
void WithdrawalScreens::FocusOnly(InputField* field)
{
    for (InputField* box : {nameInput.get(), accountInput.get(), phoneInput.get()})
        box->SetFocus(box == field);
}

InputField* WithdrawalScreens::FocusedInput() const
{
    for (InputField* box : {nameInput.get(), accountInput.get(), phoneInput.get()}) {
        if (box->Focused())
            return box;
    }
    return nullptr;
}

void WithdrawalScreens::Type(std::string_view typed)
{
    if (InputField* box = IsUp(Popup::FillInfo) ? FocusedInput() : nullptr)
        box->Type(typed);
}

void WithdrawalScreens::Erase()
{
    if (InputField* box = IsUp(Popup::FillInfo) ? FocusedInput() : nullptr)
        box->Erase();
}

void WithdrawalScreens::SetText(std::string_view name, std::string_view text)
{
    Node* node = Find(name);
    if (Text* label = node ? node->GetWidget<Text>() : nullptr)
        label->SetText(std::string(text));
}

// A missing label gives the same empty string as a label without text, so the result cannot tell
// the two apart.
std::string WithdrawalScreens::TextAt(std::string_view name) const
{
    const Node* node = Find(name);
    const Text* label = node ? node->GetWidget<Text>() : nullptr;
    return label ? label->GetText() : std::string();
}
