/*
 * Ties six window types to factories that build their window objects from the shared level
 * services. Registering builds no window: each lambda makes a new object when it is called and
 * hands its ownership to the caller. The services themselves are passed on untouched, each window
 * getting just the subset it names.
 */
#include "game/features/level_windows.h"

#include "game/features/buy_lives_window.h"
#include "game/features/buy_props_window.h"
#include "game/features/congratulations_window.h"
#include "game/features/game_win_window.h"
#include "game/features/pet_window.h"
#include "game/features/upgrade_window.h"
#include "game/shell/ui_manager.h"

void RegisterLevelWindows(UIManager& windows, const LevelWindowServices& s)
{
    // The capture copies s, since the caller's struct may be gone by the time the factory runs.
    // Its reference members still point at the original systems, so those must outlive the
    // factories.
    windows.SetWindowClass(WindowType::GameWinWindow, [s]() -> std::unique_ptr<WindowBase> {
        return std::make_unique<GameWinWindow>(
            GameWinWindow::Services {
            s.constants, s.main, s.coins, s.sounds, s.tweens, s.routines, s.ads, s.startNextLevel, s.coinsBar,
            s.openWheel});
    });
    windows.SetWindowClass(WindowType::BuyLivesWindow, [s]() -> std::unique_ptr<WindowBase> {
        return std::make_unique<BuyLivesWindow>(
            BuyLivesWindow::Services {s.lives, s.coins, s.constants, s.sounds, s.tips, s.ads});
    });
    windows.SetWindowClass(WindowType::BuyPropsWindow, [s]() -> std::unique_ptr<WindowBase> {
        return std::make_unique<BuyPropsWindow>(
            BuyPropsWindow::Services {s.store, s.coins, s.constants, s.sounds, s.tips, s.ads, s.hintButton});
    });
    // Needs no services: the reward text comes with the data given to ShowWindow, as
    // UpgradeWindow::Confirm does.
    windows.SetWindowClass(WindowType::CongratulationsWindow,
        []() -> std::unique_ptr<WindowBase> { return std::make_unique<CongratulationsWindow>(); });
    windows.SetWindowClass(WindowType::UpgradeWindow, [s]() -> std::unique_ptr<WindowBase> {
        return std::make_unique<UpgradeWindow>(UpgradeWindow::Services {s.main, s.store, s.coins, s.constants});
    });
    windows.SetWindowClass(
        WindowType::PetWindow, [s]() -> std::unique_ptr<WindowBase> { return std::make_unique<PetWindow>(s.main); });
}
