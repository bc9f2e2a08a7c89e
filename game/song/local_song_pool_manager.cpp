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

// The titles the game was made with; the packaged table normally says the same.
const std::vector<std::string> kStandInTitles {
    "吻别", "大海", "雨一直下", "爱如潮水", "爱就一个字", "隐形的翅膀", "我爱你", "亲亲我的宝贝", "朋友", "难念的经",
    "思念是一种病", "有没有人告诉你", "把悲伤留给自己", "干杯朋友", "精忠报国", "北京北京", "一场游戏一场梦", "唯一",
    "我们的歌", "算你狠",
    "太委屈", "好的情人", "突然的自我", "浪人情歌", "爱拼才会赢", "如果这都不是爱", "我是女生", "本草纲目", "忘忧草",
    "让我欢喜让我忧",
    "少年", "你若三冬", "桥边姑娘", "想见你想见你想见你", "我这一生", "下山", "芒种", "侧脸", "体面", "一曲相思"};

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
    isInit = true;
}

Result<void> LocalSongPoolManager::ReadTitles()
{
    const std::filesystem::path file = assetsDir / nodePath / "titles.json";
    Result<nlohmann::json> parsed = JsonReading::ParseFile(file);
    if (!parsed)
        return parsed.GetError();
    const nlohmann::json& document = *parsed;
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
    UseTitles(titles);
    return {};
}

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

const std::string& LocalSongPoolManager::Title(int type, int n) const
{
    return SongName[static_cast<std::size_t>(ValidType(type))][static_cast<std::size_t>(n % kSongsPerCategory)];
}

std::string LocalSongPoolManager::SongFileName(int type, int n) { return fmt::format("{}_{}", type, n + 1); }

std::filesystem::path LocalSongPoolManager::GetComplete(std::string_view name) const
{
    return assetsDir / nodePath / (std::string(name) + std::string(suffix));
}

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
    entry.name = name;
    if (callback)
        entry.waiting.push_back(std::move(callback));
    decoder.DecodeFileAsync(GetComplete(name), name, [this, name, guard = std::weak_ptr<int>(alive)](Result<AudioClip> decoded) {
        if (!guard.expired())
            Finish(name, std::move(decoded));
    });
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
    found->done = true;
    // Callbacks may load further songs, which may reorder the cache: take them first.
    std::vector<ClipCallback> waiting = std::move(found->waiting);
    const AudioClip clip = found->clip;
    for (ClipCallback& callback : waiting)
        callback(clip);
    Trim();
}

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
