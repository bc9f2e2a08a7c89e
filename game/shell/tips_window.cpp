/*
 * Shows the one content panel that fits the record's tip type and keeps the others hidden. OnInit
 * collects the panels once, as a list for hiding them all and as a map for finding one by name.
 * Each show with a record starts from all panels hidden, then activates the panel PanelFor
 * returns, if there is one.
 */
#include "game/shell/tips_window.h"

#include "engine/core/log.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"

namespace {
constexpr std::string_view kNetErrorPanel = "NetError";
constexpr std::string_view kOfflineToast = "请检查网络连接";
} // namespace

void TipsWindow::OnInit()
{
    CloseBtn = FindNamed("CloseBtn");
    if (Node* contents = FindNamed("TipsContents")) {
        for (const auto& child : contents->Children()) {
            TipsContents.push_back(child.get());
            // With two children of the same name the map keeps the first, while the list holds
            // both, so both are still hidden.
            TipsDictionary.emplace(child->Name(), child.get());
        }
    }
    ReconnectionBtn = FindNamed("ReconnectionBtn");
    BindButton(ReconnectionBtn, [this] { Reconnect(); });
}

void TipsWindow::OnShow(const UIEventData& data)
{
    // Done before the record is checked, so a wrong record leaves no panel from an earlier show.
    HidePanels();
    const auto* tips = dynamic_cast<const TipsWindowData*>(&data);
    if (!tips) {
        Log::Error("{}: shown with a record that is not a tips record; no panel shown", TemplateName());
        return;
    }
    // Copied, because the record belongs to the caller and may end with this call.
    tipsWindowData = *tips;
    curType = tips->type;
    if (Node* panel = PanelFor(curType))
        panel->SetActive(true);
}

Node* TipsWindow::PanelFor(TipsType type) const
{
    if (type != TipsType::NetError)
        return nullptr;
    const auto found = TipsDictionary.find(std::string(kNetErrorPanel));
    if (found == TipsDictionary.end()) {
        Log::Error("{}: no content panel '{}'", TemplateName(), kNetErrorPanel);
        return nullptr;
    }
    return found->second;
}

void TipsWindow::Close()
{
    HidePanels();
    Manager().HideWindow(WindowType::TipsWindow);
}

void TipsWindow::HidePanels()
{
    for (Node* panel : TipsContents) {
        if (panel->ActiveSelf())
            panel->SetActive(false);
    }
}

void TipsWindow::Reconnect()
{
    // Without installed constants the network counts as down, so the window stays open and the
    // offline toast is tried.
    if (GameplayConstants::Installed() && GameplayConstants::Get().NetWorkCheck()) {
        Close();
        return;
    }
    if (TipsManager* manager = TipsManager::Existing())
        manager->ShowTips(kOfflineToast);
    else
        Log::Warning("{} (no toast overlay to show it)", kOfflineToast);
}
