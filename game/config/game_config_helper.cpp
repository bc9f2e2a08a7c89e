/*
 * Keeps one process-wide pair of record and publisher behind a mutex and hands readers shared
 * pointers, so a record in use outlives its replacement or withdrawal.
 */
#include "game/config/game_config_helper.h"

#include "engine/core/log.h"
#include "engine/core/singleton.h"

#include <mutex>
#include <utility>

namespace {

struct Publication {
    std::shared_ptr<const IGameConfig> config;
    const void* publisher = nullptr;
};

// Published on the main thread; read there and by the error reporter, which hears log lines
// from any thread.
std::mutex publicationMutex;

Publication& Current()
{
    static Publication publication;
    return publication;
}

} // namespace

void GameConfigHelper::SetGameConfig(std::shared_ptr<const IGameConfig> config, const void* publisher)
{
    // Declared before the lock and so destroyed after it: the old record is let go once the mutex
    // is free.
    Publication replaced {std::move(config), publisher};
    std::lock_guard lock(publicationMutex);
    std::swap(Current(), replaced);
}

void GameConfigHelper::Withdraw(const void* publisher)
{
    Publication withdrawn;
    std::lock_guard lock(publicationMutex);
    // The address is only compared, so an earlier publisher that goes late leaves its successor's
    // record in place.
    if (Current().publisher == publisher)
        std::swap(Current(), withdrawn);
}

bool GameConfigHelper::IsRemoteConfigLoaded()
{
    std::lock_guard lock(publicationMutex);
    return Current().config != nullptr;
}

std::shared_ptr<const IGameConfig> GameConfigHelper::Published()
{
    std::lock_guard lock(publicationMutex);
    return Current().config;
}

// Called with the mutex free, because the error line can lead the error reporter back to the
// published record.
void GameConfigHelper::ReportWrongType(const std::type_info& wanted)
{
    Log::Error("config: the published record is not a {}", SingletonTypeName(wanted));
}
