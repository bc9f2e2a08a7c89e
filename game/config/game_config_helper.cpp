#include "game/config/game_config_helper.h"

#include "engine/core/log.h"
#include "engine/core/singleton.h"

namespace {

struct Publication {
    std::shared_ptr<const IGameConfig> config;
    const void* publisher = nullptr;
};

// Main thread only, like every reader of the config.
Publication& Current()
{
    static Publication publication;
    return publication;
}

} // namespace

void GameConfigHelper::SetGameConfig(std::shared_ptr<const IGameConfig> config, const void* publisher)
{
    Current() = Publication {std::move(config), publisher};
}

void GameConfigHelper::Withdraw(const void* publisher)
{
    if (Current().publisher == publisher)
        Current() = Publication {};
}

bool GameConfigHelper::IsRemoteConfigLoaded() { return Current().config != nullptr; }

std::shared_ptr<const IGameConfig> GameConfigHelper::Published() { return Current().config; }

void GameConfigHelper::ReportWrongType(const std::type_info& wanted)
{
    Log::Error("config: the published record is not a {}", SingletonTypeName(wanted));
}
