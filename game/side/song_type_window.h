#pragma once

#include "engine/core/routine.h"
#include "game/shell/window_base.h"

#include <functional>
#include <vector>

class Main;
class TipsManager;
struct GameplayConstants;

/// One category button of the category window.
class SongTypeItem {
public:
    SongTypeItem(Node& node, int type);
    /// Writes the category's name, as the config in force gives it.
    void ShowName();
    /// Marked as not the category in force.
    void Select();
    /// Marked as the category in force.
    void Rest();
    [[nodiscard]] bool Marked() const { return marked; }
    [[nodiscard]] Node& GetNode() const { return node; }
    [[nodiscard]] int SongType() const { return songType; }

private:
    Node& node;
    int songType;
    bool marked = false;
};

/// The window listing the four categories: a tap on another one changes the category at once
/// (through the game server when levels come from it) and closes the window shortly after.
class SongTypeWindow final : public WindowBase {
public:
    struct Services {
        Main& main;
        TipsManager* tips;
        RoutineScheduler& routines;
        /// The level pool's change of category.
        std::function<void(int)> songChangeType;
        std::function<void()> hideBanner;
        std::function<void()> showBanner;
    };

    static constexpr double kCloseDelaySeconds = 0.2;

    explicit SongTypeWindow(Services services);

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;
    void OnHide() override;

    void SelectType(int id);
    void ChangeSongType(int id);

    [[nodiscard]] const std::vector<SongTypeItem>& Items() const { return items; }

private:
    Services services;
    std::vector<SongTypeItem> items;
    RoutineOwner routines;
};
