#pragma once

#include "game/config/i_game_config.h"

#include <memory>
#include <typeinfo>

/// Publishes the config record once remote loading has ended, for the components that only
/// read the common switches (ad facade, trackers, error reports): they stay off while nothing
/// is published. The record is held until the loader that published it goes, so each game
/// (and each test) starts with nothing published.
class GameConfigHelper {
public:
    static void SetGameConfig(std::shared_ptr<const IGameConfig> config, const void* publisher);
    /// Withdraws the record if this publisher set it.
    static void Withdraw(const void* publisher);

    [[nodiscard]] static bool IsRemoteConfigLoaded();
    /// The published record as T; null while nothing is published, and null with an error in
    /// the log when the record is of another type.
    template <typename T>
    [[nodiscard]] static std::shared_ptr<const T> GetRemoteConfig();

private:
    [[nodiscard]] static std::shared_ptr<const IGameConfig> Published();
    static void ReportWrongType(const std::type_info& wanted);
};

template <typename T>
std::shared_ptr<const T> GameConfigHelper::GetRemoteConfig()
{
    std::shared_ptr<const IGameConfig> published = Published();
    if (!published)
        return nullptr;
    std::shared_ptr<const T> typed = std::dynamic_pointer_cast<const T>(published);
    if (!typed)
        ReportWrongType(typeid(T));
    return typed;
}
