#include "game/features/congratulations_window.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"

void CongratulationsWindow::OnInit()
{
    if (Node* node = FindNamed("ContentText"))
        content = node->GetWidget<Text>();
    BindButton(FindNamed("ConfirmBtn"), [this] { Confirm(); });
}

void CongratulationsWindow::OnShow() { OnShow(CongratulationsWindowData {}); }

void CongratulationsWindow::OnShow(const UIEventData& data)
{
    const auto* given = dynamic_cast<const CongratulationsWindowData*>(&data);
    record = given ? *given : CongratulationsWindowData {};
    if (record.reward.empty())
        Log::Warning("{}: shown without a reward to name", TemplateName());
    if (content && TreeAlive())
        content->SetText(record.reward.empty() ? std::string("恭喜！") : std::string(kReceived) + record.reward);
}

void CongratulationsWindow::Confirm()
{
    // The record may be replaced by a showing the action opens.
    const std::function<void()> confirm = record.confirm;
    if (confirm)
        confirm();
}
