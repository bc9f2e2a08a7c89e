/*
 * Asks the game server for levels near the player, turns an accepted reply into queued titles plus
 * a song load, and hands both out by level number. A number sits in cacheId from the moment it is
 * asked for, resent by CheckLoop, until its reply comes, the player passes it, the catalogue
 * proves shorter or Empty starts a new window. Titles are queued as soon as a reply is accepted,
 * while songs reach SongQueue later through the cache's callbacks. Each load carries the
 * generation it was started for, and Empty raises that number, so late results of an earlier
 * category can be told apart. Init must come first: it subscribes to the replies, and Step does
 * nothing until it has run.
 */
#include "game/song/song_pool_manager.h"
#include "game/shell/song_type.h"

#include "engine/core/log.h"
#include "game/net/game_server_client.h"
#include "game/net/game_server_records.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/song/song_data_manager.h"

#include <algorithm>

SongPoolManager::SongPoolManager(Services services)
    : services(services)
    , routines(services.routines)
{
    step = services.loop.AddStep(FrameOrder::kGame, [this] { Step(); });
}

SongPoolManager::~SongPoolManager()
{
}

void SongPoolManager::Init()
{
    // A second call would start another endless resend loop beside the first.
    if (isInit)
        return;
    isInit = true;
    typeReplies = AddRecordHandler<GCData_Song_Change_Type>(
        services.server, [this](const GCData_Song_Change_Type& reply) { GCData_Song_Change_TypeHandler(reply); });
    levelReplies = AddRecordHandler<GCData_Song_Guess_List>(
        services.server, [this](const GCData_Song_Guess_List& reply) { GCData_Song_Guess_ListHandler(reply); });
    missingLevels = services.server.AddNotFoundHandler(
        GCData_Song_Guess_List::kTypeName, [this](const nlohmann::json& request) {
            // The failed request is echoed back as JSON, so both fields are checked for presence
            // and integer type before they are read.
            const auto passID = request.find("passID");
            const auto type = request.find("type");
            if (passID != request.end() && passID->is_number_integer() && type != request.end()
                && type->is_number_integer())
                NoSuchLevel(passID->get<int>(), type->get<int>());
        });
    StartCheckLoad();
}

void SongPoolManager::StartCheckLoad() { routines.Start(CheckLoop()); }

void SongPoolManager::Step()
{
    if (services.constants.Release && isInit && !isPreload)
        PreloadingAddCache();
    // Tested every frame because either side can come last: the player reaching the end, or the
    // server's answer that sets the end. The flag keeps it to one report until Empty clears it for
    // a new category.
    if (services.constants.Release && isInit && !catalogueEndTold && PastTheCatalogue(services.main.reallevelId)) {
        catalogueEndTold = true;
        Log::Warning("levels: the game server has no level {} of category {}", services.main.reallevelId,
            services.main.currentSongType);
        if (catalogueEnded)
            catalogueEnded();
    }
}

bool SongPoolManager::PastTheCatalogue(int level) const
{
    // The two bounds differ: kLastLevel itself can still be played, while catalogueEnd is the
    // first level that does not exist. With catalogueEnd at 41, level 40 passes and 41 does not.
    return level > GameplayConstants::kLastLevel || (catalogueEnd && level >= *catalogueEnd);
}

void SongPoolManager::NoSuchLevel(int passID, int type)
{
    if (type != services.main.currentSongType || passID < 1)
        return; // an answer for a category left since
    // Keeps the lowest missing level, since answers may come in any order: 12 and then 11 gives
    // 11, and a later 12 changes nothing.
    if (!catalogueEnd || passID < *catalogueEnd)
        catalogueEnd = passID;
    // Without this CheckPool would go on asking for levels that do not exist.
    std::erase_if(cacheId, [this](int level) { return PastTheCatalogue(level); });
}

void SongPoolManager::PreloadingAddCache()
{
    isPreload = true;
    // With limit 2 and the player on level 7 this asks for 7 and 8; level 9 is asked for when
    // GetLevelData takes 7.
    for (int i = 0; i < limit; ++i)
        AddCacheId(services.main.reallevelId + i);
}

bool SongPoolManager::HasLevelData(int passID) const
{
    return std::any_of(SongLevelQueue.begin(), SongLevelQueue.end(),
        [passID](const SongLevelData& data) { return data.passID == passID; });
}

std::optional<SongLevelData> SongPoolManager::GetLevelData(int passID)
{
    const auto found = std::find_if(SongLevelQueue.begin(), SongLevelQueue.end(),
        [passID](const SongLevelData& data) { return data.passID == passID; });
    if (found == SongLevelQueue.end())
        return std::nullopt;
    SongLevelData data = std::move(*found);
    SongLevelQueue.erase(found);
    // Taking a level slides the window on by one: taking 7 asks for 9.
    AddCacheId(passID + limit);
    return data;
}

std::optional<Song> SongPoolManager::GetSongData(int passID)
{
    const auto found
        = std::find_if(SongQueue.begin(), SongQueue.end(), [passID](const Song& song) { return song.passID == passID; });
    if (found == SongQueue.end())
        return std::nullopt;
    Song song = std::move(*found);
    SongQueue.erase(found);
    return song;
}

void SongPoolManager::Delete(const std::string& songName) { services.cache.SyncDelete(songName); }

void SongPoolManager::Song_Change_Type(int songType)
{
    // In Release mode nothing changes here yet; the category and the window move only when the
    // server's reply reaches GCData_Song_Change_TypeHandler.
    if (services.constants.Release) {
        CGData_Song_Change_Type request;
        request.userID = services.constants.PlayId;
        request.type = songType;
        services.server.SendMessage(std::make_unique<CGData_Song_Change_Type>(request));
        return;
    }
    services.main.currentSongType = songType;
    services.constants.changeSongType = songType;
    if (categoryChanged)
        categoryChanged();
}

void SongPoolManager::AddCacheId(int level)
{
    if (PastTheCatalogue(level))
        return;
    // Added before sending, because SendLevelId takes the number out again when the level is
    // already behind the player.
    cacheId.push_back(level);
    SendLevelId(level);
}

void SongPoolManager::RemoveCacheId(int level)
{
    if (const auto found = std::find(cacheId.begin(), cacheId.end(), level); found != cacheId.end())
        cacheId.erase(found);
}

void SongPoolManager::SendLevelId(int level)
{
    if (level < services.main.reallevelId) {
        RemoveCacheId(level);
        return;
    }
    CGData_Song_Guess_List request;
    request.userID = services.constants.PlayId;
    request.passID = level;
    request.type = services.main.currentSongType;
    request.passedLevels = services.main.levelId;
    services.server.SendMessage(std::make_unique<CGData_Song_Guess_List>(request));
}

void SongPoolManager::CheckPool()
{
    // SendLevelId removes outdated numbers, so the walk goes over a copy.
    const std::vector<int> pending = cacheId;
    for (const int level : pending)
        SendLevelId(level);
}

Routine SongPoolManager::CheckLoop()
{
    for (;;) {
        // The wait comes first, so a request just sent by AddCacheId has time to be answered
        // before the first resend.
        co_await WaitRealtime(kResendSeconds);
        if (!cacheId.empty())
            CheckPool();
    }
}

void SongPoolManager::Empty()
{
    const int current = services.main.reallevelId;
    // Only a level whose data the song level has taken keeps its old titles and so its old
    // song; one still queued or asked for is asked for again in the new category.
    const bool held = songLevelHolds
        ? songLevelHolds(current)
        : !HasLevelData(current) && std::find(cacheId.begin(), cacheId.end(), current) == cacheId.end();
    // Loads already running keep the old number, so Current rejects them when they finish, unless
    // they are for keptPassID.
    ++generation;
    keptPassID = held ? current : -1;
    // Another category has a catalogue of its own.
    catalogueEnd.reset();
    catalogueEndTold = false;
    SongLevelQueue.clear();
    std::erase_if(SongQueue, [this](const Song& song) { return song.passID != keptPassID; });
    cacheId.clear();
    if (!held)
        AddCacheId(current); // nobody else would ask for it in the new category
    // With the player on 7, a held level leaves 8 and 9 to ask for; otherwise 7 was added above
    // and all three are requested.
    for (int i = 1; i <= limit; ++i)
        AddCacheId(current + i);
}

void SongPoolManager::GCData_Song_Guess_ListHandler(const GCData_Song_Guess_List& reply)
{
    // Done before any check, so that a reply dropped below is not requested again by the resend
    // loop.
    RemoveCacheId(reply.passID);
    if (!InWindow(reply.passID)) {
        Log::Info("song pool: level {} is not ahead of the player (level {}); reply dropped", reply.passID,
            services.main.reallevelId);
        return;
    }
    // A level the song level has taken already has its data and its song (taken, queued or
    // still loading): a repeated reply adds nothing.
    if (songLevelHolds && songLevelHolds(reply.passID))
        return;
    SongLevelData data {reply.passID, reply.names, reply.index};
    const auto queued = std::find_if(SongLevelQueue.begin(), SongLevelQueue.end(),
        [&reply](const SongLevelData& entry) { return entry.passID == reply.passID; });
    if (queued != SongLevelQueue.end())
        *queued = std::move(data); // a repeated reply replaces the entry
    else
        SongLevelQueue.push_back(std::move(data));
    Song song;
    song.passID = reply.passID;
    // Type 2 and level 15 give "2_15". The category in the name keeps the same level of two
    // categories apart in the cache, in loading and in failures.
    song.songName = std::to_string(reply.type) + "_" + std::to_string(reply.passID);
    song.url = reply.url;
    const bool songQueued = std::any_of(SongQueue.begin(), SongQueue.end(),
        [&song](const Song& entry) { return entry.songName == song.songName; });
    // A load left from an earlier window does not count as loading, so the song is fetched again
    // for this one.
    if (!songQueued && !Loading(song))
        Load(std::move(song), generation);
    if (levelDataArrived)
        levelDataArrived(reply.passID);
}

void SongPoolManager::GCData_Song_Change_TypeHandler(const GCData_Song_Change_Type& reply)
{
    if (!reply.result)
        return;
    const auto type = CheckedSongType(reply.currentSongType, "a category change reply");
    if (!type)
        return;
    // Set before Empty, whose new requests carry currentSongType.
    services.main.currentSongType = *type;
    Empty();
}

void SongPoolManager::Load(Song song, int loadGeneration)
{
    // Recorded before the cache is called, so the entry exists whenever a callback looks for it. A
    // newer window's load of the same song overwrites the older number.
    loading[song.songName] = loadGeneration;
    // The callbacks may come after this object has gone; the expired guard then stops them before
    // they touch it.
    std::weak_ptr<int> guard = alive;
    services.cache.LoadSong(
        std::move(song),
        [this, guard, loadGeneration](Song loaded) {
            if (!guard.expired())
                LoadHandler(std::move(loaded), loadGeneration);
        },
        [this, guard, loadGeneration](Song failed) {
            if (!guard.expired())
                LoadErrorHandler(std::move(failed), loadGeneration);
        });
}

bool SongPoolManager::Current(const Song& song, int loadGeneration) const
{
    // After a category change on level 7 with its data held, an old load for 7 still counts, while
    // old loads for 8 and 9 do not.
    return loadGeneration == generation || song.passID == keptPassID;
}

bool SongPoolManager::InWindow(int passID) const
{
    const int current = services.main.reallevelId;
    return passID >= current && passID <= current + limit;
}

bool SongPoolManager::Wanted(const Song& song, int loadGeneration) const
{
    return Current(song, loadGeneration) && InWindow(song.passID);
}

void SongPoolManager::DropPassed()
{
    const int current = services.main.reallevelId;
    std::erase_if(SongLevelQueue, [current](const SongLevelData& data) { return data.passID < current; });
    std::erase_if(SongQueue, [current](const Song& song) { return song.passID < current; });
}

bool SongPoolManager::Loading(const Song& song) const
{
    const auto found = loading.find(song.songName);
    return found != loading.end() && Current(song, found->second);
}

void SongPoolManager::StopLoading(const Song& song, int loadGeneration)
{
    // A load for a newer window of the same song goes on.
    if (const auto found = loading.find(song.songName); found != loading.end() && found->second == loadGeneration)
        loading.erase(found);
    // The next failure of this song starts again from the shortest delay.
    failures.erase(song.songName);
}

void SongPoolManager::LoadHandler(Song song, int loadGeneration)
{
    // Comes before the Wanted check, so that an unwanted song also leaves loading and a later
    // reply can load it again.
    StopLoading(song, loadGeneration);
    if (!Wanted(song, loadGeneration))
        return;
    DropPassed();
    // Copied now because song is moved into the queue before the listener is told.
    const int passID = song.passID;
    // One decoded clip a level: a song loaded again replaces the one queued.
    const auto queued = std::find_if(
        SongQueue.begin(), SongQueue.end(), [passID](const Song& entry) { return entry.passID == passID; });
    if (queued != SongQueue.end())
        *queued = std::move(song);
    else
        SongQueue.push_back(std::move(song));
    if (songLoaded)
        songLoaded(passID);
}

void SongPoolManager::LoadErrorHandler(Song song, int loadGeneration)
{
    if (!Wanted(song, loadGeneration)) {
        Log::Info("song {}: load failed; its level is no longer wanted", song.songName);
        StopLoading(song, loadGeneration);
        return;
    }
    // The first failure creates the entry. The song stays in loading during the wait, so a
    // repeated reply does not start a second load beside the retry.
    RetryBackoff& backoff = failures[song.songName];
    const double delay = backoff.Next();
    Log::Warning("song {}: load failed ({} in a row); asking again in {} s", song.songName, backoff.Failures(), delay);
    routines.Start(RetryLater(std::move(song), loadGeneration, delay));
}

Routine SongPoolManager::RetryLater(Song song, int loadGeneration, double seconds)
{
    co_await WaitRealtime(seconds);
    // Checked again because the player may have passed the level, or the category may have
    // changed, during the wait.
    if (!Wanted(song, loadGeneration)) {
        Log::Info("song {}: its level is no longer wanted; not asked again", song.songName);
        StopLoading(song, loadGeneration);
        co_return;
    }
    song.levelClip = AudioClip();
    // The retry keeps its original generation, so a category change made meanwhile still applies
    // to its result.
    Load(std::move(song), loadGeneration);
}
