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
    if (syncPlaySongStart) {
        syncPlaySongStart = false;
        syncPlaySong.Stop();
    }
    ++loadToken; // a packaged song still decoding for an earlier load is not played
    if (FailLevelData(level, isNew)) {
        ShowCountdown(false);
        SetDescribe(kAsk);
        FillButtons(*curLevelData);
    } else {
        Log::Warning("======curSongData Error=======");
        Track("curSongData_Error");
    }
    if (FailSong(level, isNew)) {
        SongPlayHandler(curSong->levelClip);
    } else {
        syncPlaySong = routines.Start(SyncPlaySong());
        Track("urSong_Error");
        Log::Warning("======curSong Error=======");
    }
}

bool SongManager::PoolHasLevelData(int level) const
{
    if (curLevelData && curLevelData->passID == level)
        return true;
    return pool && pool->HasLevelData(level);
}

void SongManager::Preloading(int passID)
{
    if (passID != services.main.reallevelId || !isPreloading)
        return;
    isPreloading = false;
    FailLevelData(passID, false);
    FailSong(passID, false);
}

bool SongManager::FailLevelData(int passID, bool isNew)
{
    if (curLevelData) {
        if (!isNew)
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
        if (!isNew)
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
        if (TakeSong(curLevel)) {
            syncPlaySongStart = false;
            SongPlayHandler(curSong->levelClip);
            co_return;
        }
    }
}
