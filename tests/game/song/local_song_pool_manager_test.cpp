/*
 * Checks how the song pool makes a level's question and delivers its song: three titles with the
 * index of the right one, then the clip through a callback. A Pool joins a real decoder to a
 * dispatcher that the test drains itself, so a test waiting for a clip polls through RunUntil,
 * while the tests that look only at the questions pass no callback. The assets come from the build
 * or from a temporary folder holding just what the test needs.
 */
#include "game/song/local_song_pool_manager.h"

#include "engine/audio/mp3_decoder.h"
#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "tests/support/draw_balance.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace {

/// The pool over the built assets, with a dispatcher drained by hand.
struct Pool {
    // The default seed is fixed, so the random draws start from the same state on each run.
    explicit Pool(std::filesystem::path assets = BuildDir() / "assets", std::uint64_t seed = 1)
        : random(seed)
        , pool(std::move(assets), decoder, random)
    {
    }
    /// Drains the dispatcher until the condition holds (the decoder works in real time).
    bool RunUntil(const std::function<bool()>& condition)
    {
        return PollUntil(condition, [this] { dispatcher.Drain(); });
    }

    // The order of these members matters: the decoder is built on the dispatcher and the pool on
    // the decoder and random, and destruction runs the other way, so the pool goes first.
    MainThreadDispatcher dispatcher;
    Mp3Decoder decoder {dispatcher};
    Random random;
    LocalSongPoolManager pool;
};

TEST(LocalSongPoolManager, LevelsPlayTheirCategorysSongsInOrderThenAtRandom)
{
    struct Case {
        int type;
        int level;
        const char* title; // null: any of the category's ten
        const char* file;
    };
    // Levels count from 1, so level 10 is still the category's last song in order, "0_10"; 11 and
    // 250 lie past the ten and have no title known beforehand.
    for (const Case& c : {Case {0, 1, "茉莉花", "0_1"}, Case {0, 10, "友谊地久天长", "0_10"}, Case {3, 4, "普世欢腾", "3_4"},
             Case {2, 5, "四季·春", "2_5"}, Case {1, 11, nullptr, nullptr}, Case {3, 250, nullptr, nullptr}}) {
        SCOPED_TRACE(testing::Message() << "category " << c.type << " level " << c.level);
        Pool p;
        AudioClip clip;
        bool called = false;
        const SongLevelData data = p.pool.GetLevelData(c.type, c.level, [&](AudioClip decoded) {
            clip = std::move(decoded);
            called = true;
        });
        // Fatal checks, because the index is used on the names right below.
        ASSERT_EQ(data.names.size(), 3U);
        ASSERT_GE(data.index, 0);
        ASSERT_LT(data.index, 3);
        const std::string& right = data.names[static_cast<std::size_t>(data.index)];
        if (c.title) {
            EXPECT_EQ(right, c.title);
        } else {
            bool inCategory = false;
            for (int n = 0; n < LocalSongPoolManager::kSongsPerCategory; ++n)
                inCategory = inCategory || p.pool.Title(c.type, n) == right;
            EXPECT_TRUE(inCategory) << right;
        }
        ASSERT_TRUE(p.RunUntil([&] { return called; }));
        ASSERT_FALSE(clip.Empty()) << "the packaged song decodes";
        EXPECT_EQ(clip.Name(), c.file ? std::string(c.file) : LocalSongPoolManager::SongFileName(c.type, data.passID));
        EXPECT_GE(clip.Length(), 19.0);
        EXPECT_LE(clip.Length(), 31.0);
    }
}

TEST(LocalSongPoolManager, QuestionsHoldThreeDifferentTitlesWithTheRightOneOnce)
{
    Pool p;
    std::set<int> rightSlots;
    for (int level = 1; level <= 200; ++level) {
        const int type = level % LocalSongPoolManager::kCategories;
        const SongLevelData data = p.pool.GetLevelData(type, level, nullptr);
        const std::set<std::string> distinct(data.names.begin(), data.names.end());
        ASSERT_EQ(distinct.size(), 3U) << "level " << level;
        for (const std::string& title : data.names)
            ASSERT_FALSE(title.empty());
        // The count rules out the right title turning up again as a wrong answer; the next check
        // ties the index to that title.
        EXPECT_EQ(std::count(data.names.begin(), data.names.end(), p.pool.Title(type, data.passID)), 1);
        EXPECT_EQ(data.names[static_cast<std::size_t>(data.index)], p.pool.Title(type, data.passID));
        rightSlots.insert(data.index);
    }
    EXPECT_EQ(rightSlots, (std::set<int> {0, 1, 2})) << "the right title lands on every button";
}

TEST(LocalSongPoolManager, TheRightTitleSitsAtAnyPlaceAndEveryTitleIsAWrongAnswerAboutAsOften)
{
    // Only the title table: the questions are what is looked at, and songs that are not there
    // fail at once rather than being decoded a thousand times.
    TempDir assets;
    std::filesystem::create_directories(assets.Path() / "LocalMusic");
    std::filesystem::copy_file(BuildDir() / "assets" / "LocalMusic" / "titles.json", assets.Path() / "LocalMusic" / "titles.json");
    LogCapture log;
    Pool p(assets.Path());
    // Needed here because Titles is read before the first level is asked for.
    p.pool.Init();
    std::array<int, LocalSongPoolManager::kAnswers> places {};
    std::map<std::string, int> decoys;
    // Starting each title at zero keeps one that is never drawn in the counts, and at() below
    // throws on a title outside the table.
    for (const std::string& title : p.pool.Titles())
        decoys[title] = 0;
    for (int level = 1; level <= 1000; ++level) {
        const SongLevelData data = p.pool.GetLevelData(0, level, nullptr);
        ++places[static_cast<std::size_t>(data.index)];
        for (std::size_t slot = 0; slot < data.names.size(); ++slot)
            if (slot != static_cast<std::size_t>(data.index))
                ++decoys.at(data.names[slot]);
    }
    // A thousand levels over three places expect about 333 each; 350 / 330 / 320, for instance,
    // gives a chi-square of about 1.4.
    EXPECT_LT(ChiSquareAgainstUniform(places), kChiSquareTwoDegreesOnePercent)
        << places[0] << " / " << places[1] << " / " << places[2];
    std::vector<int> counts;
    for (const auto& [title, times] : decoys)
        counts.push_back(times);
    // Two wrong titles in each of 1000 levels make 2000 draws, a mean of 50 over 40 titles, so the
    // limit lets the commonest reach 100.
    ASSERT_EQ(counts.size(), 40U);
    EXPECT_LE(MostOverMean(counts), 2.0);
}

TEST(LocalSongPoolManager, TheNextLevelsSongIsDecodedAheadAndKeepsItsDraw)
{
    Pool p;
    bool first = false;
    const SongLevelData eleven = p.pool.GetLevelData(0, 11, [&](AudioClip) { first = true; });
    ASSERT_TRUE(p.RunUntil([&] { return first; }));
    // Level 12's random song was chosen and decoded while level 11 played.
    ASSERT_TRUE(p.RunUntil([&] { return p.pool.DecodedClips() == 2; }));
    AudioClip ahead;
    bool called = false;
    // Nothing is drained after this call, so the callback has to run inside it.
    const SongLevelData twelve = p.pool.GetLevelData(0, 12, [&](AudioClip clip) {
        ahead = std::move(clip);
        called = true;
    });
    EXPECT_TRUE(called) << "ready at once";
    // The clip was decoded before this level was asked for, so a matching name shows that the
    // early draw was kept and not made again.
    EXPECT_EQ(ahead.Name(), LocalSongPoolManager::SongFileName(0, twelve.passID));
    EXPECT_TRUE(ahead.IsStreamed()) << "played from its file, not held decoded";
    EXPECT_GT(ahead.Frames(), 0);
    EXPECT_LE(p.pool.CachedClips(), LocalSongPoolManager::kCachedClips);
    (void)eleven;
}

TEST(LocalSongPoolManager, BadTitleTableOrCategoryIsLoggedAndTheBuiltInTitlesPlay)
{
    TempDir assets;
    std::filesystem::create_directories(assets.Path() / "LocalMusic");
    std::ofstream(assets.Path() / "LocalMusic" / "titles.json") << R"({"titles": [["only", "one"]]})";
    LogCapture log;
    Pool p(assets.Path());
    bool called = false;
    AudioClip clip;
    const SongLevelData data = p.pool.GetLevelData(7, 1, [&](AudioClip decoded) {
        clip = std::move(decoded);
        called = true;
    });
    EXPECT_TRUE(log.Contains(LogLevel::Error, "titles.json"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "category 7"));
    // The title and the "0_1" in the log below are those of category 0, level 1: an unknown
    // category falls back to the first.
    EXPECT_EQ(data.names[static_cast<std::size_t>(data.index)], "茉莉花");
    // The callback comes even when the song can't be opened, with an empty clip, so a caller isn't
    // left waiting.
    ASSERT_TRUE(p.RunUntil([&] { return called; }));
    EXPECT_TRUE(clip.Empty()) << "a song file that is missing plays silence";
    EXPECT_TRUE(log.Contains(LogLevel::Error, "0_1"));
}

} // namespace
