#pragma once

#include "game/features/player_grade.h"
#include "game/shell/window_base.h"

class CoinsSystem;
class KeyValueStore;
class Main;
class Text;
struct GameplayConstants;

/// The upgrade window: the player's grade and levels passed, and what the next grade brings.
/// When a grade reached has its gift waiting, the confirm button claims it and the
/// congratulations window names it.
class UpgradeWindow final : public WindowBase {
public:
    struct Services {
        Main& main;
        KeyValueStore& store;
        CoinsSystem& coins;
        const GameplayConstants& constants;
    };

    explicit UpgradeWindow(Services services);

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;

    /// The grade line, "Lv.2 · 已闯过 12 关".
    [[nodiscard]] std::string GradeLine() const;
    /// What the next upgrade gives, or the gift waiting to be claimed.
    [[nodiscard]] std::string GiftLine() const;

private:
    void Confirm();

    Services services;
    PlayerGrade grade;
    Text* message = nullptr;
    Text* hint = nullptr;
    Text* confirmLabel = nullptr;
};
