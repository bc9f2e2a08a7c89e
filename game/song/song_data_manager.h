#pragma once

#include "engine/core/result.h"
#include "game/shell/loading_type.h"
#include "game/song/song.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class HttpClient;
class LoadManager;
class Main;
class Mp3Decoder;
struct GameplayConstants;

/// Turns a level's Song into a playable clip: downloads its audio into the cache folder
/// "Music" of the data folder (as "<songName>.jpg"), checks on the decoder's worker that the
/// cached file (or the packaged song of a built-in URL) decodes, and hands it on as a clip
/// streamed from that file, so songs queued ahead cost no decoded samples. While the game first starts it also
/// drives the loading screen's network and song phases. Cached files of levels behind the
/// player or of another category are deleted on a worker thread at login.
class SongDataManager {
public:
    using Callback = std::function<void(Song)>;

    struct Services {
        HttpClient& http;
        Mp3Decoder& decoder;
        GameplayConstants& constants;
        const Main& main;
        std::filesystem::path dataDir; // the cache lives in its "Music" folder
        std::filesystem::path assetsDir; // packaged songs in its "LocalMusic" folder
        /// A song larger than this fails while it downloads, and a cached file larger is not
        /// decoded: a broken or hostile peer cannot fill the disk or the memory.
        std::size_t maxSongBytes = kDefaultMaxSongBytes;
    };

    static constexpr std::string_view nodePath = "Music";
    static constexpr std::string_view suffix = ".jpg";
    static constexpr std::string_view localnodePath = "LocalMusic";
    static constexpr std::string_view localsuffix = ".text";
    /// A download fails when it cannot connect, or receives nothing, for this long; a slow
    /// transfer that keeps moving is never cut off.
    static constexpr double kStallSeconds = 5;
    /// The songs are clips of well under a minute; 32 MiB leaves room for any bit rate.
    static constexpr std::size_t kDefaultMaxSongBytes = std::size_t {32} << 20;
    /// The setting that changes the limit, in MiB.
    static constexpr std::string_view kMaxSongSetting = "maxSongMiB";

    explicit SongDataManager(Services services);
    /// Runs a last clean-up and waits for the file work to end.
    ~SongDataManager();
    SongDataManager(const SongDataManager&) = delete;
    SongDataManager& operator=(const SongDataManager&) = delete;

    /// The loading screen the first start's downloads and decodes drive; null: only the
    /// phase flags of GameplayConstants are set.
    void SetLoadingScreen(LoadManager* value) { loading = value; }

    /// Starts the clean-up of outdated cached files, for the category and level of now.
    void Init();
    /// Produces song.levelClip and calls loaded, or calls failed. A failed download or a cached
    /// file that does not decode (it is deleted) fails; a packaged file that does not decode
    /// is loaded with an empty clip. The clip plays from the file, which stays until the song
    /// level deletes it. Callbacks run on the main thread, never after this goes.
    void LoadSong(Song song, Callback loaded, Callback failed);
    /// Deletes the cached file of a song on the worker thread.
    void SyncDelete(std::string songName);
    /// Deletes the cached file of a song now, if it exists.
    void Delete(std::string_view songName) const;
    /// Writes a song's bytes into the cache (whole or not at all).
    Result<void> SaveSong(std::string_view bytes, std::string_view songName) const;

    /// Where a song's cached file is, and its URL form ("file://" and the path).
    [[nodiscard]] std::filesystem::path CachedFile(std::string_view songName) const;
    [[nodiscard]] std::string GetComplete(std::string_view songName) const;
    [[nodiscard]] std::filesystem::path LocalFile(std::string_view songName) const;
    [[nodiscard]] std::filesystem::path CacheFolder() const { return dataDir / nodePath; }

    /// The song size limit the setting names (in MiB); the default, with a warning, for a
    /// value that is not a whole number from 1 to 4096.
    [[nodiscard]] static std::size_t MaxSongBytes(std::string_view setting);
    [[nodiscard]] std::size_t MaxSongBytes() const { return maxSongBytes; }

    /// Whether a URL names a packaged song: not an http(s) address, and holding "local".
    [[nodiscard]] static bool IsLocalUrl(std::string_view url);
    /// Deletes, in folder, the cached songs of another category or of a level below `level`,
    /// and unfinished downloads of earlier runs; other files are left alone. For the worker.
    static void CleanUp(const std::filesystem::path& folder, int songType, int level);

    /// Downloads and decodes started whose callbacks have not run yet.
    [[nodiscard]] std::size_t Pending() const { return *pending; }
    /// Waits until the worker has no file work left (tests).
    void WaitForFileWork();

private:
    enum class Source { Cache, Packaged };
    void Download(Song song, Callback loaded, Callback failed);
    void Decode(Song song, Source source, Callback loaded, Callback failed);
    void Post(std::function<void()> job);
    void ShowLoad(LoadingType type);
    void HideLoad(LoadingType type);
    void ShowProgress(float value);
    void Work();

    HttpClient& http;
    Mp3Decoder& decoder;
    GameplayConstants& constants;
    const Main& main;
    std::filesystem::path dataDir;
    std::filesystem::path assetsDir;
    std::size_t maxSongBytes;
    LoadManager* loading = nullptr;
    // Shared weakly with the callbacks handed to the HTTP client and the decoder, so a late
    // one sees that the manager has gone.
    std::shared_ptr<std::size_t> pending = std::make_shared<std::size_t>(0);

    // The file worker: clean-ups and deletions, in order.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};
