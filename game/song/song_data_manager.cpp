/*
 * Obtains a song's clip from a packaged file, a cached file or a download into the cache, and
 * tidies that cache on a worker thread. LoadSong picks the route, and each route ends in Decode,
 * which reports through loaded or failed. Downloads and decodes count themselves in pending and
 * hold it weakly, so a result that arrives after the manager is gone does nothing. Jobs given to
 * Post run one after another in Work; the queue, busy and stopping are guarded by one mutex.
 */
#include "game/song/song_data_manager.h"

#include "engine/audio/mp3_decoder.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace {

/// A whole decimal number, or nothing for any other text (signs, blanks, empty).
std::optional<int> Decimal(std::string_view text)
{
    // from_chars alone would accept a leading minus and stop quietly at the first other character,
    // so the digits are checked beforehand.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    // A number too large for int comes back as an error, so "99999999999" gives nothing rather
    // than a wrong value. Leading zeros are accepted: "007" is 7.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// Song names become file names: only "<digits>_<digits>" may, so nothing from a reply can
/// point a path elsewhere.
bool ValidSongName(std::string_view name)
{
    // Splits at the first underscore, and both halves must be numbers: "3_12" passes, while "3_"
    // has an empty half and "1_2_3" leaves "2_3", which is no number.
    const std::size_t underscore = name.find('_');
    return underscore != std::string_view::npos && Decimal(name.substr(0, underscore))
        && Decimal(name.substr(underscore + 1));
}

/// Whether a file is an unfinished download of another process (the HTTP client writes
/// "<file>.part-<pid>-<n>" beside the file and renames it once complete); this process's own
/// are still being written.
bool IsStaleDownload(std::string_view name)
{
    const std::size_t part = name.find(".part-");
    if (part == std::string_view::npos)
        return false;
    // Skips the six characters of ".part-" and reads up to the next dash: "x.part-812-3" gives
    // process 812. An unreadable process number counts as stale. The temporary files of SaveSong
    // follow the same pattern, so they are covered too.
    const std::string_view rest = name.substr(part + 6);
    const std::optional<int> pid = Decimal(rest.substr(0, rest.find('-')));
    return !pid || *pid != static_cast<int>(::getpid());
}

} // namespace

// The worker thread enters Work at once, so the mutex, the condition variables, the queue and the
// flags it uses must be constructed before worker.
SongDataManager::SongDataManager(Services services)
    : http(services.http)
    , decoder(services.decoder)
    , constants(services.constants)
    , main(services.main)
    , dataDir(std::move(services.dataDir))
    , assetsDir(std::move(services.assetsDir))
    , maxSongBytes(services.maxSongBytes)
    , worker([this] { Work(); })
{
}

SongDataManager::~SongDataManager()
{
    // The last clean-up: files the player has moved past since login go too.
    Post([folder = CacheFolder(), type = main.currentSongType, level = main.reallevelId] { CleanUp(folder, type, level); });
    {
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // falling asleep. Work returns only when the queue is empty, so the clean-up posted above
        // still runs, and join waits for it before the members go.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

void SongDataManager::Init()
{
    // The category and level are read here, on the main thread; the worker sees only copies.
    Post([folder = CacheFolder(), type = main.currentSongType, level = main.reallevelId] {
        Log::Info("删除音乐缓存池");
        CleanUp(folder, type, level);
    });
}

// Turns a setting in MiB into bytes: "8" gives 8 << 20 = 8388608. An empty setting takes the
// default silently; "0", "-3" or "5000" take it with a warning.
std::size_t SongDataManager::MaxSongBytes(std::string_view setting)
{
    // A MiB count far beyond any song, yet small enough that the bytes fit a size_t.
    constexpr int kLargestMiB = 4096;
    if (setting.empty())
        return kDefaultMaxSongBytes;
    const std::optional<int> mebibytes = Decimal(setting);
    if (!mebibytes || *mebibytes < 1 || *mebibytes > kLargestMiB) {
        Log::Warning("song cache: {} \"{}\" is not a whole number of MiB from 1 to {}; {} MiB apply", kMaxSongSetting,
            setting, kLargestMiB, kDefaultMaxSongBytes >> 20);
        return kDefaultMaxSongBytes;
    }
    return static_cast<std::size_t>(*mebibytes) << 20;
}

bool SongDataManager::IsLocalUrl(std::string_view url)
{
    // Tested first so that a web address which happens to contain "local" is still downloaded.
    if (url.starts_with("http://") || url.starts_with("https://"))
        return false;
    return url.find("local") != std::string_view::npos;
}

void SongDataManager::LoadSong(Song song, Callback loaded, Callback failed)
{
    // Checked before the name becomes part of a path. Here failed runs before LoadSong returns, so
    // callers must be ready for an immediate answer.
    if (!ValidSongName(song.songName)) {
        Log::Error("song {}: \"{}\" is not a song name; not loaded", song.passID, song.songName);
        if (failed)
            failed(std::move(song));
        return;
    }
    if (IsLocalUrl(song.url)) {
        Decode(std::move(song), Source::Packaged, std::move(loaded), std::move(failed));
        return;
    }
    std::error_code error;
    // A cached file is used without asking the server again. With the error_code overload a failed
    // look-up counts as no file, which leads to the download.
    if (std::filesystem::is_regular_file(CachedFile(song.songName), error)) {
        Decode(std::move(song), Source::Cache, std::move(loaded), std::move(failed));
        return;
    }
    Download(std::move(song), std::move(loaded), std::move(failed));
}

void SongDataManager::Download(Song song, Callback loaded, Callback failed)
{
    // Once isNetworkLoad is true, this stage no longer drives the load display. The value is
    // captured so that the reply hides only what was shown here, even if the flag changes in
    // between.
    const bool tracking = !constants.isNetworkLoad;
    if (tracking)
        ShowLoad(LoadingType::NetworkLoad);
    HttpRequest request;
    request.method = "GET";
    request.url = song.url;
    request.timeoutSeconds = 0;
    request.connectTimeoutSeconds = kStallSeconds;
    request.stallSeconds = kStallSeconds;
    // Decode applies the same limit again, which also covers packaged songs and files that were
    // already in the cache.
    request.maxFileBytes = maxSongBytes;

    ++*pending;
    std::weak_ptr<std::size_t> guard = pending;
    HttpClient::Progress progress;
    if (tracking)
        progress = [this, guard](double fraction) {
            if (!guard.expired())
                ShowProgress(static_cast<float>(fraction));
        };
    const std::filesystem::path file = CachedFile(song.songName);
    http.Download(std::move(request), file, std::move(progress),
        [this, guard, tracking, song = std::move(song), loaded = std::move(loaded), failed = std::move(failed)](
            Result<HttpResponse> result) mutable {
            // The counter goes with the manager, so a failed lock means that this must not be
            // touched any more; neither callback is run then.
            const auto alive = guard.lock();
            if (!alive)
                return;
            --*alive;
            // If the player has moved to another level meanwhile, the display belongs to that
            // level's load, and a late reply leaves it alone.
            if (tracking && song.passID == main.reallevelId)
                HideLoad(LoadingType::NetworkLoad);
            if (!result) {
                Log::Warning("Download Error:{}", result.GetError().message);
                if (failed)
                    failed(std::move(song));
                return;
            }
            Decode(std::move(song), Source::Cache, std::move(loaded), std::move(failed));
        });
}

void SongDataManager::Decode(Song song, Source source, Callback loaded, Callback failed)
{
    const bool tracking = !constants.isSongLoad;
    if (tracking) {
        ShowLoad(LoadingType::SongLoad);
        ShowProgress(0);
    }
    const std::filesystem::path file = source == Source::Cache ? CachedFile(song.songName) : LocalFile(song.songName);
    std::error_code sizeError;
    // A file of exactly maxSongBytes still passes. If the size cannot be read, for instance
    // because the file is missing, the decoder is left to deal with it.
    if (const std::uintmax_t size = std::filesystem::file_size(file, sizeError); !sizeError && size > maxSongBytes) {
        Log::Error("song {}: {} holds {} bytes, more than the {} a song may have", song.songName, file.string(), size,
            maxSongBytes);
        if (tracking && song.passID == main.reallevelId)
            HideLoad(LoadingType::SongLoad);
        // An oversized packaged song is handed to loaded without a clip, since another try would
        // find the same file. A cached one is removed instead, so that the next LoadSong downloads
        // it again.
        if (source == Source::Packaged) {
            if (loaded)
                loaded(std::move(song));
            return;
        }
        std::filesystem::remove(file, sizeError);
        if (failed)
            failed(std::move(song));
        return;
    }
    ++*pending;
    std::weak_ptr<std::size_t> guard = pending;
    // Copied in a statement of its own: function arguments are evaluated in no fixed order, so
    // reading song.songName in the call below could happen after song has been moved into the
    // lambda.
    std::string name = song.songName;
    decoder.DecodeFileAsync(file, std::move(name),
        [this, guard, tracking, source, file, song = std::move(song), loaded = std::move(loaded),
            failed = std::move(failed)](Result<AudioClip> clip) mutable {
            const auto alive = guard.lock();
            if (!alive)
                return;
            --*alive;
            if (tracking) {
                ShowProgress(1);
                if (song.passID == main.reallevelId)
                    HideLoad(LoadingType::SongLoad);
            }
            if (clip) {
                song.levelClip = std::move(clip.Value());
                if (loaded)
                    loaded(std::move(song));
                return;
            }
            Log::Error("song {}: {}", song.songName, clip.GetError().message);
            if (source == Source::Packaged) {
                if (loaded)
                    loaded(std::move(song)); // plays nothing; asking again would not help
                return;
            }
            // A damaged file is not kept: the next load downloads it afresh.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            if (failed)
                failed(std::move(song));
        },
        ClipKeeping::CheckedStream);
}

// Removes a cached song on the worker, after the jobs already queued. The path is worked out on
// the calling thread, so the job carries copies and does not touch the manager.
void SongDataManager::SyncDelete(std::string songName)
{
    if (!ValidSongName(songName))
        return;
    Post([file = CachedFile(songName), songName] {
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            return;
        Log::Info("Delete======={}", songName);
        std::filesystem::remove(file, error);
    });
}

// Does the same as SyncDelete but at once on the calling thread, without waiting for queued jobs.
void SongDataManager::Delete(std::string_view songName) const
{
    if (!ValidSongName(songName))
        return;
    const std::filesystem::path file = CachedFile(songName);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return;
    Log::Info("Delete======={}", songName);
    std::filesystem::remove(file, error);
}

// Writes beside the final file and then renames, so LoadSong never finds a half-written song under
// the real name. A folder that could not be created shows up as a failed write.
Result<void> SongDataManager::SaveSong(std::string_view bytes, std::string_view songName) const
{
    if (!ValidSongName(songName))
        return Error {fmt::format("\"{}\" is not a song name", songName)};
    std::error_code error;
    std::filesystem::create_directories(CacheFolder(), error);
    const std::filesystem::path file = CachedFile(songName);
    const std::filesystem::path temporary = file.string() + fmt::format(".part-{}-save", static_cast<long>(::getpid()));
    {
        // The inner block closes the stream before the rename. Testing the flush also catches a
        // failed open or write, because the stream keeps its error state.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            return Error {fmt::format("cannot write {}", temporary.string())};
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return Error {fmt::format("cannot move a song into {}", file.string())};
    }
    return {};
}

// Does not check the name; the methods that load, save or delete call ValidSongName first.
std::filesystem::path SongDataManager::CachedFile(std::string_view songName) const
{
    return CacheFolder() / (std::string(songName) + std::string(suffix));
}

std::string SongDataManager::GetComplete(std::string_view songName) const
{
    return "file://" + CachedFile(songName).string();
}

std::filesystem::path SongDataManager::LocalFile(std::string_view songName) const
{
    return assetsDir / localnodePath / (std::string(songName) + std::string(localsuffix));
}

// Deletes stale downloads, songs of other categories and songs below the given level. For category
// 2 and level 15, 2_14 and 1_20 go while 2_15 and 2_20 stay. It works on its arguments alone, so
// the worker can run it without sharing state with the main thread.
void SongDataManager::CleanUp(const std::filesystem::path& folder, int songType, int level)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return; // no cache yet
    for (const auto& entry : entries) {
        if (!entry.is_regular_file(error))
            continue;
        const std::string name = entry.path().filename().string();
        bool outdated = IsStaleDownload(name);
        if (!outdated && name.ends_with(suffix)) {
            const std::size_t underscore = name.find('_');
            const std::size_t dot = name.find('.');
            if (underscore == std::string::npos || dot == std::string::npos || dot < underscore)
                continue;
            const std::optional<int> type = Decimal(std::string_view(name).substr(0, underscore));
            const std::optional<int> number = Decimal(std::string_view(name).substr(underscore + 1, dot - underscore - 1));
            // The suffix has to begin at the first dot, so a name with anything between the number
            // and the suffix is left alone, as are files that do not follow the naming.
            if (!type || !number || dot + suffix.size() != name.size())
                continue;
            outdated = *type != songType || *number < level;
        }
        if (!outdated)
            continue;
        Log::Info("Delete=={}", entry.path().string());
        std::filesystem::remove(entry.path(), error);
    }
}

void SongDataManager::ShowLoad(LoadingType type)
{
    if (loading)
        loading->ShowLoadType(type);
}

// Without a load display the stage's flag is set here directly, so later loads see the stage as
// over and stop tracking it.
void SongDataManager::HideLoad(LoadingType type)
{
    if (loading)
        loading->HideLoadType(type);
    else if (type == LoadingType::NetworkLoad)
        constants.isNetworkLoad = true;
    else if (type == LoadingType::SongLoad)
        constants.isSongLoad = true;
}

void SongDataManager::ShowProgress(float value)
{
    if (loading)
        loading->ShowLoadProgress(value);
}

void SongDataManager::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    wake.notify_one();
}

void SongDataManager::WaitForFileWork()
{
    std::unique_lock lock(mutex);
    // An empty queue is not enough, because the last job has left it while still running; busy
    // covers that time. Calling this from inside a job would wait for itself forever.
    idle.wait(lock, [this] { return jobs.empty() && !busy; });
}

void SongDataManager::Work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) {
                idle.notify_all();
                return; // stopping, and every job posted before has run
            }
            job = std::move(jobs.front());
            jobs.pop_front();
            // Set under the same lock that takes the job off the queue, so WaitForFileWork never
            // sees an empty queue with busy still false.
            busy = true;
        }
        // Runs without the lock, so Post never waits for file work. An exception leaving the
        // thread's function would end the whole program; the directory walk in CleanUp can throw,
        // for one. Caught here, it costs only that job, and busy is still cleared below.
        try {
            job();
        } catch (const std::exception& failure) {
            Log::Error("song cache: {}", failure.what());
        }
        {
            std::lock_guard lock(mutex);
            busy = false;
        }
        idle.notify_all();
    }
}
