#pragma once

#include "game/shell/window_base.h"

#include <string>
#include <unordered_map>
#include <vector>

/// The tips window: one of its fixed content panels, chosen by the tip type of the record it
/// is shown with. Only the network-error tip has a panel; its reconnect button closes the
/// window once the network is back and says so with a toast while it is not.
class TipsWindow : public WindowBase {
public:
    void OnInit() override;
    /// Takes a TipsWindowData; any other record shows no panel.
    void OnShow(const UIEventData& data) override;
    /// Hides every content panel, then the window.
    void Close() override;

    /// The panel shown for a tip type, or null when the type has none.
    [[nodiscard]] Node* PanelFor(TipsType type) const;

    Node* CloseBtn = nullptr;
    std::vector<Node*> TipsContents; // the children of the template's "TipsContents" node
    Node* ReconnectionBtn = nullptr;
    std::unordered_map<std::string, Node*> TipsDictionary; // by panel name
    TipsWindowData tipsWindowData;
    TipsType curType = TipsType::ExamWin;

private:
    void Reconnect();
    void HidePanels();
};
