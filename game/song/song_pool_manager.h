#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/listener_list.h"
#include "engine/core/retry_backoff.h"
#include "engine/core/routine.h"
#include "game/song/song.h"
#include "game/song/song_level_data.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GameServerClient;
class Main;
class SongDataManager;
struct GameplayConstants;
struct GCData_Song_Change_Type;
struct GCData_Song_Guess_List;

/// Keeps the next levels ready before the player reaches them, when levels come from the game
/// server: asks for the data of a window of `limit` levels from the one being played, has each
/// level's song downloaded and decoded, and queues both for the song level to take. Requests
/// without an answer go again every 5 s while their level is not behind the player; a song
/// that fails is asked again after a delay that doubles up to 30 s, for as long as its level
/// is still wanted. The queues hold at most one entry a level, only of levels from the one
/// being played to `limit` ahead, so repeated replies never pile up decoded songs. Also
/// carries a category change to the server and restarts the window when the server confirms
/// it. A level the server says does not exist ends its catalogue: no level from there on is
/// asked for, and once the player reaches it the game is told.
class SongPoolManager {
public:
    struct Services {
        GameServerClient& server;
        SongDataManager& cache;
        GameplayConstants& constants;
        Main& main;
        RoutineScheduler& routines;
        FrameLoop& loop;
    };

    static constexpr int limit = 2;
    static constexpr double kResendSeconds = 5;
    static constexpr double kFirstRetrySeconds = RetryBackoff::kFirstSeconds;
    static constexpr double kLongestRetrySeconds = RetryBackoff::kLongestSeconds;

    explicit SongPoolManager(Services services);
    ~SongPoolManager();
    SongPoolManager(const SongPoolManager&) = delete;
    SongPoolManager& operator=(const SongPoolManager&) = delete;

    /// After login: listens for level and category replies and starts the resend loop.
    void Init();
    /// One more resend loop.
    void StartCheckLoad();

    [[nodiscard]] bool HasSong() const { return !SongQueue.empty(); }
    [[nodiscard]] bool HasLevelData() const { return !SongLevelQueue.empty(); }
    [[nodiscard]] bool HasLevelData(int passID) const;
    /// Takes a level's data out of the queue, and asks for the level `limit` further on.
    [[nodiscard]] std::optional<SongLevelData> GetLevelData(int passID);
    /// Takes a level's loaded song out of the queue.
    [[nodiscard]] std::optional<Song> GetSongData(int passID);
    /// Deletes a song's cached file in the background.
    void Delete(const std::string& songName);
    /// Changes the category: through the server when levels come from it, at once otherwise.
    void Song_Change_Type(int songType);

    void AddCacheId(int level);
    void RemoveCacheId(int level);
    void SendLevelId(int level);
    void CheckPool();
    void PreloadingAddCache();
    void Empty();

    /// Told each time a song has loaded (the song level claims its first level with it).
    void SetSongLoaded(std::function<void(int passID)> value) { songLoaded = std::move(value); }
    /// Told each time a level's data has been queued (a level loaded before its data came
    /// takes it then).
    void SetLevelDataArrived(std::function<void(int passID)> value) { levelDataArrived = std::move(value); }
    /// Asked whether the song level holds the data of a level (taken from the pool); without
    /// it, a level that is neither queued nor asked for counts as held.
    void SetSongLevelHolds(std::function<bool(int passID)> value) { songLevelHolds = std::move(value); }
    /// Told when the category changed locally (the home panel's carousel refreshes).
    void SetCategoryChanged(std::function<void()> value) { categoryChanged = std::move(value); }
    /// Told once when the level to play is past the end of the server's catalogue.
    void SetCatalogueEnded(std::function<void()> value) { catalogueEnded = std::move(value); }
    /// The first level number the server does not have in the current category, once known.
    [[nodiscard]] std::optional<int> CatalogueEnd() const { return catalogueEnd; }

    [[nodiscard]] const std::vector<int>& CacheId() const { return cacheId; }
    [[nodiscard]] const std::vector<SongLevelData>& LevelQueue() const { return SongLevelQueue; }
    [[nodiscard]] const std::vector<Song>& Songs() const { return SongQueue; }
    [[nodiscard]] bool IsInit() const { return isInit; }
    /// Songs being downloaded or decoded, or waiting to be asked again.
    [[nodiscard]] std::size_t SongsLoading() const { return loading.size(); }

private:
    void GCData_Song_Guess_ListHandler(const GCData_Song_Guess_List& reply);
    void GCData_Song_Change_TypeHandler(const GCData_Song_Change_Type& reply);
    /// The server has no level `passID` of category `type`.
    void NoSuchLevel(int passID, int type);
    /// Past what the server has, or past the last level the game plays at all.
    [[nodiscard]] bool PastTheCatalogue(int level) const;
    void Load(Song song, int loadGeneration);
    void LoadHandler(Song song, int generation);
    void LoadErrorHandler(Song song, int generation);
    /// Whether a song loaded for an earlier window still belongs in the queues.
    [[nodiscard]] bool Current(const Song& song, int generation) const;
    /// Whether a level is one the queues keep: from the one being played to `limit` ahead.
    [[nodiscard]] bool InWindow(int passID) const;
    /// A song still worth loading: of the current window and a level still ahead.
    [[nodiscard]] bool Wanted(const Song& song, int generation) const;
    /// Drops the queued entries of levels the player has passed.
    void DropPassed();
    [[nodiscard]] bool Loading(const Song& song) const;
    void StopLoading(const Song& song, int loadGeneration);
    Routine CheckLoop();
    Routine RetryLater(Song song, int generation, double seconds);
    void Step();

    Services services;
    std::vector<SongLevelData> SongLevelQueue;
    std::vector<Song> SongQueue;
    std::vector<int> cacheId;
    bool isInit = false;
    bool isPreload = false;
    // A confirmed category change starts a new window; songs still loading for the old one
    // are dropped when they arrive, except the song of the level being played, which keeps
    // its old titles and so its old song.
    int generation = 0;
    int keptPassID = -1;
    std::map<std::string, RetryBackoff> failures; // song name -> its failed loads in a row
    // Song name -> the window it loads for, while loading or waiting to be asked again.
    std::map<std::string, int> loading;
    std::function<void(int)> songLoaded;
    std::function<void(int)> levelDataArrived;
    std::function<void()> categoryChanged;
    std::function<bool(int)> songLevelHolds;
    std::function<void()> catalogueEnded;
    std::optional<int> catalogueEnd;
    bool catalogueEndTold = false;
    Subscription levelReplies;
    Subscription missingLevels;
    Subscription typeReplies;
    StepHandle step;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // the cache's callbacks hold it weakly
    RoutineOwner routines; // last: stopped before what the routines use goes
};
