#pragma once

#include "game/shell/main_scene.h"
#include "game/shell/window_base.h"

class Text;

/// The window that names what the player has just received; its confirm button runs the
/// record's confirm action, then closes.
class CongratulationsWindow final : public WindowBase {
public:
    static constexpr std::string_view kReceived = "恭喜你获得 ";

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;

private:
    void Confirm();

    Text* content = nullptr;
    CongratulationsWindowData record;
};
