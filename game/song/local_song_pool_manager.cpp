/*
 * Serves the songs packaged with the game: picks one for a level, builds the answer choices and
 * delivers its clip through a callback. Titles come from a JSON table, or from the list below when
 * the table cannot be used. GetLevelData loads the level's song and then prepares the next level;
 * the choice made there is kept in planned, so the later call plays the song already loading.
 * Load, Finish and Trim share a cache ordered from least to most recently used.
 */
#include "game/song/local_song_pool_manager.h"

#include "engine/audio/mp3_decoder.h"
#include "engine/core/balanced_deck.h"
#include "engine/core/json_reading.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace {

// The titles of the pieces the build packages; the packaged table normally says the same (or
// names the recordings installed in their place).
const std::vector<std::string> kStandInTitles {
    "茉莉花", "康定情歌", "送别", "樱花", "啊，朋友再见", "哦，苏珊娜", "绿袖子", "奇异恩典", "故乡的亲人", "友谊地久天长",
    "两只老虎", "小星星", "玛丽有只小羊羔", "伦敦桥要倒了", "老麦克唐纳有个农场", "粉刷匠", "小蜜蜂", "划船歌", "这个老人", "扬基歌",
    "欢乐颂", "致爱丽丝", "小夜曲", "蓝色多瑙河", "四季·春", "小步舞曲", "摇篮曲", "天鹅湖", "晨曲", "斗牛士之歌",
    "铃儿响叮当", "平安夜", "祝你圣诞快乐", "普世欢腾", "新年好", "祝你生日快乐", "装饰大厅", "好国王温塞斯拉斯", "天使歌唱", "第一个圣诞"};

} // namespace

LocalSongPoolManager::LocalSongPoolManager(std::filesystem::path assetsDir, Mp3Decoder& decoder, Random& random)
    : assetsDir(std::move(assetsDir))
    , decoder(decoder)
    , random(random)
{
}

LocalSongPoolManager::~LocalSongPoolManager() = default;

void LocalSongPoolManager::Init()
{
    Result<void> read = Error {"titles not read"};
    try {
        read = ReadTitles();
    } catch (const nlohmann::json::exception& error) {
        // The reader checks each value's kind first; this only guards against what it missed.
        read = Error {fmt::format("built-in song titles: {}", JsonReading::Describe(error))};
    }
    if (!read) {
        Log::Error("{}; the built-in titles stand in", read.GetError().message);
        UseTitles(kStandInTitles);
    }
    // Set even when the table failed, so later levels do not read the file again.
    isInit = true;
}

Result<void> LocalSongPoolManager::ReadTitles()
{
    const std::filesystem::path file = assetsDir / nodePath / "titles.json";
    Result<nlohmann::json> parsed = JsonReading::ParseFile(file);
    if (!parsed)
        return parsed.GetError();
    const nlohmann::json& document = *parsed;
    // On a value that is not an object, find returns end(), so the lookup can come before the
    // is_object test.
    const auto rows = document.find("titles");
    if (!document.is_object() || rows == document.end() || !rows->is_array() || rows->size() != kCategories)
        return Error {fmt::format("{}: \"titles\" must hold {} rows", file.string(), kCategories)};
    std::vector<std::string> titles;
    for (std::size_t row = 0; row < rows->size(); ++row) {
        const nlohmann::json& line = (*rows)[row];
        if (!line.is_array() || line.size() != kSongsPerCategory)
            return Error {fmt::format("{}: titles[{}] must hold {} titles", file.string(), row, kSongsPerCategory)};
        for (std::size_t column = 0; column < line.size(); ++column) {
            if (!line[column].is_string() || line[column].get_ref<const std::string&>().empty())
                return Error {fmt::format("{}: titles[{}][{}] is not a title", file.string(), row, column)};
            titles.push_back(line[column].get<std::string>());
        }
    }
    // The tables change only after the last title has passed, so a bad row cannot leave them half
    // filled.
    UseTitles(titles);
    return {};
}

// Expects kCategories times kSongsPerCategory titles, category after category; more would run past
// SongName's rows. With ten songs per category, index 23 goes to row 2, column 3. The deck is
// rebuilt because its cards are indices into SongNames.
void LocalSongPoolManager::UseTitles(const std::vector<std::string>& titles)
{
    SongNames = titles;
    decoys.emplace(SongNames.size(), random);
    for (std::size_t i = 0; i < SongNames.size(); ++i)
        SongName[i / kSongsPerCategory][i % kSongsPerCategory] = SongNames[i];
}

int LocalSongPoolManager::ValidType(int type)
{
    if (type >= 0 && type < kCategories)
        return type;
    Log::Warning("built-in songs: category {} does not exist, category 0 plays", type);
    return 0;
}

// n wraps at the end of the category and must not be negative.
const std::string& LocalSongPoolManager::Title(int type, int n) const
{
    return SongName[static_cast<std::size_t>(ValidType(type))][static_cast<std::size_t>(n % kSongsPerCategory)];
}

// Songs count from 0 in code and from 1 in file names: type 2 with n 0 gives "2_1".
std::string LocalSongPoolManager::SongFileName(int type, int n) { return fmt::format("{}_{}", type, n + 1); }

std::filesystem::path LocalSongPoolManager::GetComplete(std::string_view name) const
{
    return assetsDir / nodePath / (std::string(name) + std::string(suffix));
}

// Levels play the category in order, level 3 giving song 2, and draw at random once past its last
// song. The plan is asked first, since a second draw could pick another song than the one Prepare
// loaded. It holds a single level: after GetLevelData has moved it on, asking for the same random
// level draws anew.
int LocalSongPoolManager::SongNumber(int type, int level)
{
    if (planned.type == type && planned.level == level)
        return planned.n;
    int n = std::max(level, 1) - 1;
    if (n > kSongsPerCategory - 1)
        n = random.Range(0, kSongsPerCategory);
    return n % kSongsPerCategory;
}

SongLevelData LocalSongPoolManager::GetLevelData(int type, int level, ClipCallback callback)
{
    if (!isInit)
        Init();
    type = ValidType(type);
    const int n = SongNumber(type, level);

    SongLevelData data;
    data.passID = n;
    const std::string& right = SongName[static_cast<std::size_t>(type)][static_cast<std::size_t>(n)];
    data.names.assign(kAnswers, std::string());
    const int rightSlot = random.Range(0, kAnswers);
    data.names[static_cast<std::size_t>(rightSlot)] = right;
    const auto taken = [&data](const std::string& title) {
        return std::find(data.names.begin(), data.names.end(), title) != data.names.end();
    };
    // Fills the other slots with titles not yet among the names. The test compares text, not
    // indices, so a title listed twice cannot show up as a second right answer. When no card fits,
    // the slot stays empty.
    for (std::size_t slot = 0; slot < data.names.size(); ++slot) {
        if (slot == static_cast<std::size_t>(rightSlot))
            continue;
        const auto decoy = decoys->Deal([&](std::size_t card) { return !taken(SongNames[card]); });
        if (decoy) {
            data.names[slot] = SongNames[*decoy];
            continue;
        }
        Log::Warning("built-in songs: the title table repeats itself; level {} has too few different titles", level);
    }
    data.index = rightSlot;

    // If the clip is already cached, the callback runs inside this call, before the caller has the
    // returned data.
    Load(SongFileName(type, n), std::move(callback));
    Prepare(type, level + 1);
    return data;
}

void LocalSongPoolManager::LoadSong(int type, int n, ClipCallback callback)
{
    Load(SongFileName(ValidType(type), n % kSongsPerCategory), std::move(callback));
}

void LocalSongPoolManager::Prepare(int type, int level)
{
    if (!isInit)
        Init();
    type = ValidType(type);
    const int n = SongNumber(type, level);
    planned = Plan {type, level, n};
    Load(SongFileName(type, n), nullptr);
}

void LocalSongPoolManager::Load(const std::string& name, ClipCallback callback)
{
    auto found = std::find_if(cache.begin(), cache.end(), [&name](const Entry& entry) { return entry.name == name; });
    if (found != cache.end()) {
        // Used again: it becomes the newest, so trimming keeps it.
        cache.splice(cache.end(), cache, found);
        Entry& entry = cache.back();
        if (!callback)
            return;
        if (entry.done)
            callback(entry.clip);
        else
            entry.waiting.push_back(std::move(callback));
        return;
    }
    Entry& entry = cache.emplace_back();
    // The entry exists before decoding starts, so a second request for the same song joins its
    // waiting list and does not decode it twice.
    entry.name = name;
    if (callback)
        entry.waiting.push_back(std::move(callback));
    // Played from the file: a whole song held decoded costs ten times its file, and the pool
    // keeps a few. Checked through once, so a damaged song fails here as it would decoded.
    decoder.DecodeFileAsync(
        GetComplete(name), name,
        [this, name, guard = std::weak_ptr<int>(alive)](Result<AudioClip> decoded) {
            // The decoder may answer after this manager is gone, so the guard is tested before the
            // manager is touched. name is captured by value because the caller's string may be a
            // temporary.
            if (!guard.expired())
                Finish(name, std::move(decoded));
        },
        ClipKeeping::CheckedStream);
    Trim();
}

void LocalSongPoolManager::Finish(const std::string& name, Result<AudioClip> decoded)
{
    auto found = std::find_if(cache.begin(), cache.end(), [&name](const Entry& entry) { return entry.name == name && !entry.done; });
    if (found == cache.end())
        return;
    if (decoded)
        found->clip = std::move(decoded.Value());
    else
        Log::Error("built-in song {}: {}", name, decoded.GetError().message);
    // A failed song is marked done too: its callbacks still run, with the clip as the entry was
    // created, and it is not decoded again while it stays cached. Marking it before the callbacks
    // lets one that asks for the same song be answered at once.
    found->done = true;
    // Callbacks may load further songs, which may reorder the cache: take them first.
    std::vector<ClipCallback> waiting = std::move(found->waiting);
    // Copied because a callback that loads songs can trim this entry away.
    const AudioClip clip = found->clip;
    for (ClipCallback& callback : waiting)
        callback(clip);
    Trim();
}

// Drops finished entries from the least recently used end until the limit holds. The cache can
// exceed kCachedClips while songs decode, so Finish calls this again.
void LocalSongPoolManager::Trim()
{
    // Songs still decoding stay: their callbacks are waiting for them.
    for (auto entry = cache.begin(); cache.size() > kCachedClips && entry != cache.end();) {
        if (entry->done)
            entry = cache.erase(entry);
        else
            ++entry;
    }
}
