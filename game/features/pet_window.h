#pragma once

#include "game/shell/window_base.h"

#include <span>
#include <string>
#include <string_view>

class Main;
class Text;

/// The pet window: the player's pet grows with the levels passed, through named stages, each
/// drawn a little bigger; the window says the stage and how far the next one is.
class PetWindow final : public WindowBase {
public:
    struct Stage {
        int fromLevelsPassed;
        std::string_view name;
        float scale; // of the drawn pet
    };
    static constexpr std::string_view kPetName = "小橘";

    explicit PetWindow(Main& main);

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;

    [[nodiscard]] static std::span<const Stage> Stages();
    /// The stage reached with that many levels passed.
    [[nodiscard]] static const Stage& StageOf(int levelsPassed);
    /// "小橘·少年  已陪你闯过 12 关".
    [[nodiscard]] static std::string StateLine(int levelsPassed);
    /// How far the next stage is, or that the last one is reached.
    [[nodiscard]] static std::string NextLine(int levelsPassed);

private:
    Main& main;
    Node* pet = nullptr;
    Text* message = nullptr;
    Text* hint = nullptr;
};
