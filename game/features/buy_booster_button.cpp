#include "game/features/buy_booster_button.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"

BuyBoosterButton::BuyBoosterButton(Node& buttonNode, Services services, ApplyHint applyHint)
    : services(services)
    , applyHint(std::move(applyHint))
    , node(buttonNode.Ref())
{
    amountText = buttonNode.Find<Text>("amountText");
    if (!amountText)
        Log::Error("hint button {}: no text 'amountText'", buttonNode.Path());
    if (!ConnectClick(buttonNode, alive, [this] { Pressed(); }))
        Log::Error("hint button {}: the node has no button", buttonNode.Path());
    UpdateText();
}

int BuyBoosterButton::Count() const { return services.store.GetInt(services.constants.TipsKey, {0, INT_MAX}); }

void BuyBoosterButton::UpdateText()
{
    if (amountText && !node.Expired())
        amountText->SetText(fmt::format("提示x{}", Count()));
}

void BuyBoosterButton::Pressed()
{
    const int count = Count();
    if (count <= 0) {
        services.windows.ShowWindow(WindowType::BuyPropsWindow);
        return;
    }
    // The hint is charged after applyHint reports success, so a refused one leaves a count of 3 at
    // 3.
    if (!applyHint || !applyHint())
        return;
    services.store.SetInt(services.constants.TipsKey, count - 1);
    UpdateText();
}
