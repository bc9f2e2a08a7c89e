/*
 * Builds the list of levels the server hands out, either by drawing them from a song folder
 * (Generate) or by reading a catalogue file (Load), and answers lookups from it. Both ways end in
 * the same state: per category, a list in which level n sits at position n - 1, which is what
 * Level counts on. Both also refuse a level whose song file is not there, and return an Error at
 * the first problem rather than a partial catalogue. ToJson writes the form that Load reads.
 */
#include "server/song_catalog.h"

#include "engine/core/balanced_deck.h"
#include "engine/core/random.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>

namespace {

// Seeds the draws of a generated catalogue; any fixed number does, so it never changes.
constexpr std::uint64_t kCatalogueSeed = 0x50C9'A11E;

/// Titles per category from titles.json; a missing or short table gets stand-in titles.
std::array<std::vector<std::string>, SongCatalog::kCategories> ReadTitles(const std::filesystem::path& songsDir)
{
    std::array<std::vector<std::string>, SongCatalog::kCategories> titles;
    std::ifstream in(songsDir / "titles.json");
    const nlohmann::json table = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
    const nlohmann::json* lists = nullptr;
    if (table.is_object() && table.contains("titles") && table["titles"].is_array())
        lists = &table["titles"];
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        for (int n = 0; n < SongCatalog::kSongsPerCategory; ++n) {
            std::string title = fmt::format("歌曲{}-{}", type + 1, n + 1);
            if (lists && static_cast<std::size_t>(type) < lists->size()) {
                const nlohmann::json& list = (*lists)[static_cast<std::size_t>(type)];
                if (list.is_array() && static_cast<std::size_t>(n) < list.size() && list[static_cast<std::size_t>(n)].is_string())
                    title = list[static_cast<std::size_t>(n)].get<std::string>();
            }
            titles[static_cast<std::size_t>(type)].push_back(std::move(title));
        }
    }
    return titles;
}

Result<CatalogLevel> ReadLevel(const nlohmann::json& entry, std::string_view where)
{
    // The contains test must come first, because operator[] on a const object has no defined
    // result for an absent key. A number written as 2.0 is not an integer here and counts as
    // missing.
    const auto integer = [&](const char* key) -> std::optional<int> {
        if (!entry.contains(key) || !entry[key].is_number_integer())
            return std::nullopt;
        return entry[key].get<int>();
    };
    if (!entry.is_object())
        return Error {fmt::format("{}: not an object", where)};
    CatalogLevel level;
    const auto type = integer("type");
    const auto passID = integer("passID");
    const auto index = integer("index");
    if (!type || *type < 0 || *type >= SongCatalog::kCategories)
        return Error {fmt::format("{}: \"type\" is not a category 0..3", where)};
    if (!passID || *passID < 1)
        return Error {fmt::format("{}: \"passID\" is not a level number", where)};
    if (!entry.contains("names") || !entry["names"].is_array())
        return Error {fmt::format("{}: \"names\" is not a list of titles", where)};
    for (const auto& name : entry["names"]) {
        if (!name.is_string())
            return Error {fmt::format("{}: \"names\" is not a list of titles", where)};
        level.names.push_back(name.get<std::string>());
    }
    if (level.names.size() < static_cast<std::size_t>(SongCatalog::kAnswers))
        return Error {fmt::format("{}: fewer than {} titles", where, SongCatalog::kAnswers)};
    // Checked after names has been filled, since the list's length is the bound: with three
    // titles, 0 to 2 pass.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= level.names.size())
        return Error {fmt::format("{}: \"index\" does not point into \"names\"", where)};
    if (!entry.contains("song") || !entry["song"].is_string())
        return Error {fmt::format("{}: \"song\" is not a file name", where)};
    level.song = entry["song"].get<std::string>();
    // The name is later joined to the song folder. Refusing a slash and a leading dot rules out
    // "../x.text", absolute paths and "..", which would lead out of that folder.
    if (level.song.empty() || level.song.find('/') != std::string::npos || level.song.starts_with('.'))
        return Error {fmt::format("{}: \"song\" must name a file inside the song folder", where)};
    level.type = *type;
    level.passID = *passID;
    level.index = *index;
    return level;
}

} // namespace

Result<SongCatalog> SongCatalog::Generate(const std::filesystem::path& songsDir, int levelsPerCategory)
{
    SongCatalog catalog;
    catalog.songsDir = songsDir;
    const auto titles = ReadTitles(songsDir);
    // Wrong answers are drawn from the titles of all categories together; a card number of the
    // deck below is a position in this list.
    std::vector<std::string> allTitles;
    for (const auto& list : titles)
        allTitles.insert(allTitles.end(), list.begin(), list.end());

    for (int type = 0; type < kCategories; ++type) {
        // One draw a category, seeded by the category alone: the same folder gives the same
        // levels, and a level asked for again shows its titles in the same order.
        Random random(kCatalogueSeed + static_cast<std::uint64_t>(type));
        // Made once per category, outside the level loop, so the balance between titles carries
        // over from level to level. The deck and the right answer's place draw on the same seeded
        // sequence, so adding, removing or reordering a draw changes the levels that follow.
        BalancedDeck decoys(allTitles.size(), random);
        // A smaller request is raised to ten levels, so that each song of the category gets at
        // least one.
        for (int passID = 1; passID <= std::max(levelsPerCategory, kSongsPerCategory); ++passID) {
            // Songs repeat every ten levels: passID 23 gives 22 % 10 = 2, so category 2 plays
            // "2_3.text" with the third title of its list.
            const int n = (passID - 1) % kSongsPerCategory;
            CatalogLevel level;
            level.type = type;
            level.passID = passID;
            level.song = fmt::format("{}_{}.text", type, n + 1);
            std::error_code error;
            if (!std::filesystem::is_regular_file(songsDir / level.song, error))
                return Error {fmt::format("song catalogue: {} is missing", (songsDir / level.song).string())};

            const std::string& right = titles[static_cast<std::size_t>(type)][static_cast<std::size_t>(n)];
            // Used directly as a position in names, so it has to lie in 0..2.
            level.index = random.Range(0, kAnswers);
            level.names.assign(kAnswers, std::string());
            // The right title goes in before the wrong ones are dealt, so the search through names
            // below keeps it from being dealt a second time.
            level.names[static_cast<std::size_t>(level.index)] = right;
            for (std::size_t slot = 0; slot < level.names.size(); ++slot) {
                if (slot == static_cast<std::size_t>(level.index))
                    continue;
                // Compares the titles themselves and not card numbers, so two songs that share a
                // title cannot both appear among one level's answers.
                const auto decoy = decoys.Deal([&](std::size_t card) {
                    return std::find(level.names.begin(), level.names.end(), allTitles[card]) == level.names.end();
                });
                // No card is left once the different titles run out: with only "A" and "B" in the
                // whole table, the second wrong answer cannot be found.
                if (!decoy)
                    return Error {fmt::format("song catalogue: {} has fewer than {} different titles", (songsDir / "titles.json").string(), kAnswers)};
                level.names[slot] = allTitles[*decoy];
            }
            catalog.levels[static_cast<std::size_t>(type)].push_back(std::move(level));
        }
    }
    return catalog;
}

Result<SongCatalog> SongCatalog::Load(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        return Error {fmt::format("song catalogue {}: cannot be read", file.string())};
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object() || !document.contains("levels") || !document["levels"].is_array())
        return Error {fmt::format("song catalogue {}: not an object with a \"levels\" list", file.string())};
    SongCatalog catalog;
    catalog.songsDir = file.parent_path();
    // Joining with an absolute path replaces the left side, so an absolute songsDir is taken as it
    // stands. Without the key, songs are looked for beside the catalogue file.
    if (document.contains("songsDir") && document["songsDir"].is_string())
        catalog.songsDir = catalog.songsDir / document["songsDir"].get<std::string>();
    // The key may be left out, but once present it must be a list of exactly four strings; a wrong
    // one is an error and is not ignored.
    if (const auto names = document.find("categories"); names != document.end()) {
        const bool fits = names->is_array() && names->size() == kCategories
            && std::all_of(names->begin(), names->end(), [](const nlohmann::json& name) { return name.is_string(); });
        if (!fits)
            return Error {fmt::format("song catalogue {}: \"categories\" is not a list of {} names", file.string(), kCategories)};
        for (std::size_t i = 0; i < catalog.categoryNames.size(); ++i)
            catalog.categoryNames[i] = (*names)[i].get<std::string>();
    }

    // Level numbers met so far, per category; the same passID may appear in two categories, but
    // not twice in one.
    std::array<std::set<int>, kCategories> seen;
    for (std::size_t i = 0; i < document["levels"].size(); ++i) {
        const std::string where = fmt::format("song catalogue {}: level entry {}", file.string(), i);
        Result<CatalogLevel> level = ReadLevel(document["levels"][i], where);
        if (!level)
            return level.GetError();
        if (!seen[static_cast<std::size_t>(level->type)].insert(level->passID).second)
            return Error {fmt::format("{}: level {} of category {} comes twice", where, level->passID, level->type)};
        std::error_code error;
        if (!std::filesystem::is_regular_file(catalog.songsDir / level->song, error))
            return Error {fmt::format("{}: {} is missing", where, (catalog.songsDir / level->song).string())};
        catalog.levels[static_cast<std::size_t>(level->type)].push_back(std::move(level.Value()));
    }
    // Entries may come in any order in the file. Sorting and then requiring 1, 2, 3 and so on
    // makes position and number agree, as Level needs. Numbers 1, 2, 4 fail at i = 2, reporting
    // that level 3 is absent. A category without entries passes.
    for (int type = 0; type < kCategories; ++type) {
        auto& list = catalog.levels[static_cast<std::size_t>(type)];
        std::sort(list.begin(), list.end(), [](const CatalogLevel& a, const CatalogLevel& b) { return a.passID < b.passID; });
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].passID != static_cast<int>(i) + 1)
                return Error {fmt::format("song catalogue {}: category {} has no level {}", file.string(), type, i + 1)};
        }
    }
    return catalog;
}

const CatalogLevel* SongCatalog::Level(int type, int passID) const
{
    if (type < 0 || type >= kCategories || passID < 1)
        return nullptr;
    const auto& list = levels[static_cast<std::size_t>(type)];
    if (list.empty())
        return nullptr;
    // With 60 levels, passID 60 gives position 59 and passID 61 wraps to position 0. The empty
    // list was turned away above because the remainder would divide by zero. The pointer refers
    // into this catalogue and must not outlive it.
    return &list[static_cast<std::size_t>(passID - 1) % list.size()];
}

std::size_t SongCatalog::LevelCount(int type) const
{
    return type < 0 || type >= kCategories ? 0 : levels[static_cast<std::size_t>(type)].size();
}

std::size_t SongCatalog::TotalLevels() const
{
    std::size_t total = 0;
    for (const auto& list : levels)
        total += list.size();
    return total;
}

std::vector<std::string> SongCatalog::SongFiles() const
{
    // Several levels can play one song, so the set drops repeats. It also sorts the names as text:
    // "0_1.text", "0_10.text", "0_2.text".
    std::set<std::string> files;
    for (const auto& list : levels) {
        for (const CatalogLevel& level : list)
            files.insert(level.song);
    }
    return {files.begin(), files.end()};
}

nlohmann::ordered_json SongCatalog::ToJson() const
{
    nlohmann::ordered_json document;
    document["songsDir"] = songsDir.string();
    // One name is enough for the whole list to be written, blanks included, because Load takes
    // four strings or no key at all.
    if (std::any_of(categoryNames.begin(), categoryNames.end(), [](const std::string& name) { return !name.empty(); }))
        document["categories"] = categoryNames;
    // Set before the loop so that a catalogue without levels still writes an empty list; Load
    // refuses a document lacking "levels".
    document["levels"] = nlohmann::ordered_json::array();
    for (const auto& list : levels) {
        for (const CatalogLevel& level : list) {
            nlohmann::ordered_json entry;
            entry["type"] = level.type;
            entry["passID"] = level.passID;
            entry["names"] = level.names;
            entry["index"] = level.index;
            entry["song"] = level.song;
            document["levels"].push_back(std::move(entry));
        }
    }
    return document;
}
