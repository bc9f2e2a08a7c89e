#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/core/balanced_deck.h"
#include "engine/core/result.h"
#include "game/song/song_level_data.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Mp3Decoder;
class Random;

/// The levels played without the game server: ten packaged songs in each of the four
/// categories, and a question built locally for each level (the right title at a random
/// button, two other titles dealt from all forty so each is a wrong answer about as often as
/// the others). Songs are decoded on the decoder's worker;
/// the song of the level after the one just built is decoded ahead, so a level's song is
/// usually there the moment the level opens.
class LocalSongPoolManager {
public:
    using ClipCallback = std::function<void(AudioClip clip)>;

    static constexpr int kCategories = 4;
    static constexpr int kSongsPerCategory = 10;
    static constexpr int kAnswers = 3;
    static constexpr std::string_view nodePath = "LocalMusic";
    static constexpr std::string_view suffix = ".text";
    /// Decoded songs kept: the one playing and the one decoded ahead.
    static constexpr std::size_t kCachedClips = 2;

    /// assetsDir holds the LocalMusic folder; decoder and random outlive this.
    LocalSongPoolManager(std::filesystem::path assetsDir, Mp3Decoder& decoder, Random& random);
    ~LocalSongPoolManager();
    LocalSongPoolManager(const LocalSongPoolManager&) = delete;
    LocalSongPoolManager& operator=(const LocalSongPoolManager&) = delete;

    /// Reads the title table from LocalMusic/titles.json; a missing or malformed table is
    /// logged and the titles the game was made with stand in.
    void Init();
    [[nodiscard]] bool IsInit() const { return isInit; }

    /// The question of a level of a category; its song is read in the background and handed
    /// to callback on the main thread (an empty clip when the file cannot be decoded). Levels 1
    /// to 10 play the category's songs in order, later levels a random one of the ten.
    SongLevelData GetLevelData(int type, int level, ClipCallback callback);
    /// Reads song n (0-based) of a category.
    void LoadSong(int type, int n, ClipCallback callback);
    /// Chooses the song of a level now and starts decoding it, so GetLevelData for that
    /// level finds it ready.
    void Prepare(int type, int level);

    /// The packaged file of a song name such as "2_5".
    [[nodiscard]] std::filesystem::path GetComplete(std::string_view name) const;
    /// "type_(n+1)", the name of song n of a category.
    [[nodiscard]] static std::string SongFileName(int type, int n);

    /// All forty titles, category by category.
    [[nodiscard]] const std::vector<std::string>& Titles() const { return SongNames; }
    [[nodiscard]] const std::string& Title(int type, int n) const;
    /// Songs decoded or being decoded.
    [[nodiscard]] std::size_t CachedClips() const { return cache.size(); }
    /// Songs whose decoding has finished.
    [[nodiscard]] std::size_t DecodedClips() const
    {
        return static_cast<std::size_t>(std::count_if(cache.begin(), cache.end(), [](const Entry& entry) { return entry.done; }));
    }

private:
    struct Entry {
        std::string name;
        bool done = false;
        AudioClip clip;
        std::vector<ClipCallback> waiting;
    };

    [[nodiscard]] int SongNumber(int type, int level);
    [[nodiscard]] static int ValidType(int type);
    void Load(const std::string& name, ClipCallback callback);
    void Finish(const std::string& name, Result<AudioClip> decoded);
    void Trim();
    Result<void> ReadTitles();
    void UseTitles(const std::vector<std::string>& titles);

    std::filesystem::path assetsDir;
    Mp3Decoder& decoder;
    Random& random;
    bool isInit = false;
    std::vector<std::string> SongNames; // 40, category by category
    std::optional<BalancedDeck> decoys; // over SongNames, made with them
    std::array<std::array<std::string, kSongsPerCategory>, kCategories> SongName;
    struct Plan {
        int type = -1;
        int level = -1;
        int n = 0;
    };
    Plan planned; // the song chosen ahead for a level beyond the tenth
    std::list<Entry> cache; // oldest first
    // Decode callbacks hold it weakly, so one arriving after the pool is gone does nothing.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
