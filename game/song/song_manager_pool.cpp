// The song level's pool mode: levels whose data and song come from the game server through
// the prefetch pool, rather than from the packaged songs.

#include "game/song/song_manager.h"

#include "engine/core/log.h"
#include "game/shell/main.h"
#include "game/song/song_pool_manager.h"

namespace {
// How often a level whose song has not arrived looks in the pool again.
constexpr double kSongWaitSeconds = 3;
} // namespace

void SongManager::ReleaseLoadLevel(int level, bool isNew)
{
    StopWaiting();
    levelActive = true;
    if (FailLevelData(level, isNew)) {
        ShowLevelData();
    } else {
        Log::Warning("======curSongData Error=======");
        Track("curSongData_Error");
    }
    if (FailSong(level, isNew)) {
        SongPlayHandler(curSong->levelClip);
    } else {
        Track("urSong_Error");
        Log::Warning("======curSong Error=======");
    }
    if (!curLevelData || !curSong)
        syncPlaySong = routines.Start(SyncPlaySong());
}

void SongManager::ShowLevelData()
{
    ShowCountdown(false);
    SetDescribe(kAsk);
    FillButtons(*curLevelData);
}

bool SongManager::PoolHasLevelData(int level) const
{
    if (curLevelData && curLevelData->passID == level)
        return true;
    return pool && pool->HasLevelData(level);
}

int SongManager::LevelInPlay() const
{
    // Before the first load, the level the player is on is the one the panel will open.
    return levelLoaded ? curLevel : services.main.reallevelId;
}

void SongManager::Preloading(int passID)
{
    if (passID != LevelInPlay() || levelBuiltIn)
        return;
    isPreloading = false;
    ClaimFromPool();
    if (curLevelData && curSong)
        StopWaiting();
}

void SongManager::ClaimFromPool()
{
    const int level = LevelInPlay();
    const bool dataTaken = !curLevelData && FailLevelData(level, false);
    const bool songTaken = !curSong && TakeSong(level);
    // Only a level on the screen and still waiting shows or plays what came; otherwise it is
    // kept for when the level is loaded.
    if (!levelActive)
        return;
    if (dataTaken)
        ShowLevelData();
    if (songTaken)
        SongPlayHandler(curSong->levelClip);
}

void SongManager::StopWaiting()
{
    if (!syncPlaySongStart)
        return;
    syncPlaySongStart = false;
    syncPlaySong.Stop();
}

bool SongManager::FailLevelData(int passID, bool isNew)
{
    if (curLevelData) {
        // The data of another level is never shown for this one.
        if (!isNew && curLevelData->passID == passID)
            return true;
        curLevelData.reset();
    }
    if (!pool || !pool->HasLevelData())
        return false;
    curLevelData = pool->GetLevelData(passID);
    return curLevelData.has_value();
}

bool SongManager::FailSong(int passID, bool isNew)
{
    if (curSong) {
        if (!isNew && curSong->passID == passID)
            return true;
        if (pool)
            pool->Delete(curSong->songName);
        curSong.reset();
    }
    return TakeSong(passID);
}

bool SongManager::TakeSong(int passID)
{
    if (!pool || !pool->HasSong())
        return false;
    curSong = pool->GetSongData(passID);
    return curSong.has_value();
}

Routine SongManager::SyncPlaySong()
{
    syncPlaySongStart = true;
    for (;;) {
        co_await Wait(kSongWaitSeconds);
        ClaimFromPool();
        if (curLevelData && curSong) {
            syncPlaySongStart = false;
            co_return;
        }
    }
}
