/*
 * Turns a music folder into a catalogue of quiz levels with one MP3 clip a track. ImportLibrary
 * finds the tracks, has workers run ImportOne on each, then drops repeated titles and lets
 * CatalogDocument deal the levels. Clips are named by a hash of file bytes and settings, so a
 * later run reuses those listed in the state file. OutputGuard undoes a run that ends before the
 * catalogue is written; the state file and the removal of old clips come after that point.
 */
#include "tools/import/library_import.h"

#include "engine/core/balanced_deck.h"
#include "engine/core/random.h"
#include "engine/core/text.h"
#include "tools/import/audio_file.h"
#include "tools/import/import_support.h"
#include "tools/import/track_tags.h"
#include "tools/mp3_writer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace {

// The digits 0..3 in ReadCategoryMapping and CategoryFromName follow this number and have to
// change with it.
constexpr int kCategories = 4;
// Titles offered in a level, the right one included; also the least number of tracks a catalogue
// can be made of.
constexpr int kAnswers = 3;
// Compared with the result of LowerExtension, so entries are lower case and start with a dot.
constexpr std::array<std::string_view, 5> kAudioExtensions {".mp3", ".flac", ".ogg", ".oga", ".wav"};

/// Bracket pairs whose contents are notes about a version, not the title.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNoteBrackets {{
    {"(", ")"}, {"[", "]"}, {"\xEF\xBC\x88", "\xEF\xBC\x89"} /* （） */, {"\xE3\x80\x90", "\xE3\x80\x91"} /* 【】 */,
}};

/// What is left around a title once its notes are cut out: blanks and the dashes before them.
constexpr std::string_view kTitleLeftovers = " \t\r\n-";

// "Hello (Live) - Remastered" loses the bracket, then everything from " - " on, and is trimmed to
// "Hello". The result may be empty, as for "(Intro)", and both callers have a fallback for that.
std::string WithoutNotes(std::string_view title)
{
    std::string text(title);
    for (const auto& [open, close] : kNoteBrackets) {
        for (std::size_t at; (at = text.find(open)) != std::string::npos;) {
            // A bracket that is never closed takes the rest of the title with it. Each pass
            // removes at least the opening bracket, so the loop ends.
            const std::size_t end = text.find(close, at + open.size());
            text.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
        }
    }
    if (const std::size_t dash = text.find(" - "); dash != std::string::npos && dash > 0)
        text.erase(dash);
    return std::string(Strings::Trim(text, kTitleLeftovers));
}

/// A small fixed mixing function, so the levels come out the same on every machine and run.
std::uint32_t Mix(std::uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352DU;
    value ^= value >> 15;
    value *= 0x846CA68BU;
    value ^= value >> 16;
    return value;
}

// Written out instead of using std::hash, whose values may differ between libraries and would
// change the level order with them.
std::uint32_t TextSeed(std::string_view text)
{
    std::uint32_t hash = 2166136261U;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    return hash;
}

/// The category of each first-level folder named in a mapping file.
Result<std::map<std::string, int>> ReadCategoryMapping(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        return Error {fmt::format("{}: the category mapping cannot be read", file.string())};
    std::map<std::string, int> mapping;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto fields = SplitMappingLine(line);
        if (!fields)
            continue;
        const std::string& category = fields->second;
        // One character from 0 to 3 and nothing else, so a header line fails here too. A wrong
        // line ends the import, since carrying on would put songs into the wrong category or skip
        // them.
        if (category.size() != 1 || category[0] < '0' || category[0] > '3')
            return Error {fmt::format("{}:{}: \"{}\" needs a category 0..3 after the comma", file.string(), number, fields->first)};
        // A folder named twice takes the category of its last line.
        mapping[fields->first] = category[0] - '0';
    }
    return mapping;
}

/// A folder named "2" or "2 香港" (a digit 0..3, then nothing or not a digit) is that category.
std::optional<int> CategoryFromName(std::string_view folder)
{
    // An empty name is caught first, before its first character is read.
    if (folder.empty() || folder[0] < '0' || folder[0] > '3')
        return std::nullopt;
    // "20s" is not category 2, while "2nd wave" is, as its second character is not a digit.
    if (folder.size() > 1 && folder[1] >= '0' && folder[1] <= '9')
        return std::nullopt;
    return folder[0] - '0';
}

/// What a category folder calls its songs: a mapped folder its whole name, a numbered one what
/// follows its digit and the separators after it ("2 香港" and "2-香港" say "香港", "2" nothing).
std::string CategoryNameOf(std::string_view folder, bool mapped)
{
    if (mapped)
        return std::string(Strings::Trim(folder));
    // The search starts behind the digit, which CategoryFromName has already vouched for. The
    // separators are ASCII, so a UTF-8 character is never cut: "2 - 香港" gives "香港" and "2 " gives
    // nothing.
    const std::size_t first = folder.find_first_not_of(" \t_-.", 1);
    return first == std::string_view::npos ? std::string() : std::string(Strings::Trim(folder.substr(first)));
}

// A file chosen for import. The source is its path relative to the library, and the category stays
// 0 for files that lie directly in the library folder.
struct Candidate {
    std::filesystem::path path;
    std::string source;
    int category = 0;
};

// What became of one candidate. A set track means a usable clip; otherwise reason says why the
// file is skipped, or outputFailed ends the run. ImportOne fills it by position in its early
// returns, so the order of the fields matters.
struct Outcome {
    std::optional<ImportedTrack> track;
    // Names the clip file and keys its entry in the state file.
    std::string hash;
    std::string reason; // when not imported
    std::optional<Error> outputFailed; // the catalogue folder took no clip: the run stops
    bool madeClip = false; // the clip file is new in this run
};

/// What a run made in the output folder, removed again unless the run succeeds.
class OutputGuard {
public:
    explicit OutputGuard(const std::filesystem::path& out)
        : out(out)
    {
        // Only what surely was not there is removed again: a folder that cannot be looked at
        // counts as there.
        std::error_code error;
        // Has to be looked up before CheckWritableFolder creates the folders. The link itself is
        // examined, not its target, so a dangling link counts as there and is not removed.
        madeOut = std::filesystem::symlink_status(out, error).type() == std::filesystem::file_type::not_found;
        madeSongs = std::filesystem::symlink_status(out / kSongsFolder, error).type() == std::filesystem::file_type::not_found;
    }
    // A copy would delete the output a second time, or delete it while the original is told to
    // keep it.
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
    // Removes the largest thing this run made: the whole output folder, else the songs folder,
    // else just the new clips. Errors are swallowed because a destructor must not throw.
    ~OutputGuard()
    {
        if (kept)
            return;
        std::error_code error;
        if (madeOut) {
            std::filesystem::remove_all(out, error);
            return;
        }
        if (madeSongs) {
            std::filesystem::remove_all(out / kSongsFolder, error);
            return;
        }
        for (const std::filesystem::path& clip : clips)
            std::filesystem::remove(clip, error);
    }

    void Made(const std::filesystem::path& clip) { clips.push_back(clip); }
    // Called once the catalogue is written; from then on its clips have to stay.
    void Keep() { kept = true; }

private:
    std::filesystem::path out;
    bool madeOut = false;
    bool madeSongs = false;
    bool kept = false;
    std::vector<std::filesystem::path> clips;
};

// A clip the state file remembers. ReadState fills just the measurements in track, so source,
// category and song have to come from the current run.
struct PreviousClip {
    std::string title;
    std::string artist;
    ImportedTrack track;
};

// Takes in each setting that shapes a clip, so changing one gives all files new hashes and has
// them encoded again. A new setting that alters the sound belongs here as well, or clips made
// without it would be reused.
std::string Salt(const ImportOptions& options)
{
    const ClipSettings& clip = options.clip;
    return fmt::format("clip1 {} {} {} {} {} {} {}", clip.clipSeconds, clip.targetLufs, clip.ceiling, clip.fadeInSeconds,
        clip.fadeOutSeconds, clip.longestSeconds, options.kilobits);
}

std::map<std::string, PreviousClip> ReadState(const std::filesystem::path& file, std::vector<std::string>& warnings)
{
    std::map<std::string, PreviousClip> clips;
    std::ifstream in(file);
    // No state file is the normal case of a first run, so there is no warning.
    if (!in)
        return clips;
    const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
    if (!state.is_object() || !state.contains("clips") || !state["clips"].is_object()) {
        warnings.push_back(fmt::format("{}: unreadable, every track is encoded again", file.string()));
        return clips;
    }
    for (const auto& [hash, entry] : state["clips"].items()) {
        if (!entry.is_object())
            continue;
        PreviousClip clip;
        clip.title = entry.value("title", "");
        clip.artist = entry.value("artist", "");
        clip.track.start = entry.value("start", 0.0);
        clip.track.seconds = entry.value("seconds", 0.0);
        clip.track.loudnessBefore = entry.value("loudnessBefore", 0.0);
        clip.track.loudnessAfter = entry.value("loudnessAfter", 0.0);
        clip.track.wholeTrack = entry.value("wholeTrack", false);
        // An entry without a title is dropped, and its track is encoded and its tags read afresh.
        if (!clip.title.empty())
            clips[hash] = std::move(clip);
    }
    return clips;
}

// Collects the audio files first and sorts them, then gives each a category from its top folder.
// Folders without a category do not fail the import; their files go into the report as skipped.
std::vector<Candidate> FindTracks(const ImportOptions& options, const std::map<std::string, int>& mapping, ImportReport& report)
{
    std::vector<Candidate> found;
    std::error_code error;
    const auto outside = std::filesystem::weakly_canonical(options.out, error);
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(options.library, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Without this, clips of an earlier run would be found and imported as tracks.
        if (it->is_directory() && std::filesystem::weakly_canonical(it->path(), error) == outside) {
            it.disable_recursion_pending(); // the catalogue may sit inside the library
            continue;
        }
        if (it->is_regular_file(error)
            && std::find(kAudioExtensions.begin(), kAudioExtensions.end(), LowerExtension(it->path())) != kAudioExtensions.end())
            files.push_back(it->path());
    }
    if (error)
        report.warnings.push_back(fmt::format("{}: not every folder could be read ({})", options.library.string(), error.message()));
    // Directory order is unspecified. Path order makes runs repeatable and decides which folder
    // names a category and which of two equal titles is kept.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::filesystem::path relative = file.lexically_relative(options.library);
        Candidate candidate {file, relative.generic_string(), 0};
        // "2 香港/Album/a.mp3" has three parts and takes its category from the first; "a.mp3" has
        // one and stays in category 0.
        if (std::distance(relative.begin(), relative.end()) > 1) {
            const std::string folder = relative.begin()->string();
            const auto mapped = mapping.find(folder);
            // The mapping wins over the digit: a folder "1 Old" mapped to 3 goes to category 3.
            const std::optional<int> category = mapped != mapping.end() ? std::optional(mapped->second) : CategoryFromName(folder);
            if (!category) {
                report.skipped.push_back({candidate.source, fmt::format("the folder \"{}\" has no category (name it 0..3 or map it)", folder)});
                continue;
            }
            candidate.category = *category;
            // Files are walked in path order: the first folder of a category names it.
            std::string& name = report.categoryNames[static_cast<std::size_t>(*category)];
            // A folder called "2" leaves the name empty, so a later "2 香港" can still supply it.
            if (name.empty())
                name = CategoryNameOf(folder, mapped != mapping.end());
        }
        found.push_back(std::move(candidate));
    }
    return found;
}

// Hashes the file, reuses its clip if it can, and otherwise reads tags, decodes, cuts, encodes and
// writes. It runs on several threads at once and reads its arguments without changing them. A bad
// source gives a reason and the run goes on; a failed write sets outputFailed.
Outcome ImportOne(const Candidate& candidate, const ImportOptions& options, const std::string& salt,
    const std::map<std::string, PreviousClip>& previous)
{
    Outcome outcome;
    const std::optional<std::string> hash = HashFile(candidate.path, salt);
    if (!hash)
        return {std::nullopt, {}, "cannot be read", std::nullopt, false};
    outcome.hash = *hash;
    ImportedTrack track;
    track.source = candidate.source;
    track.category = candidate.category;
    // The same bytes under the same settings give the same name, so moving or renaming a track
    // does not cost a new clip.
    track.song = *hash + ".mp3";
    const std::filesystem::path song = options.out / kSongsFolder / track.song;

    std::error_code error;
    // Both the remembered entry and the clip itself must be there; if a clip was deleted by hand,
    // the track is encoded again. Source and category still come from the candidate, so a track
    // moved to another folder changes category without being decoded.
    if (const auto kept = previous.find(*hash); kept != previous.end() && std::filesystem::is_regular_file(song, error)) {
        const ImportedTrack& before = kept->second.track;
        track.title = kept->second.title;
        track.artist = kept->second.artist;
        track.start = before.start;
        track.seconds = before.seconds;
        track.loudnessBefore = before.loudnessBefore;
        track.loudnessAfter = before.loudnessAfter;
        track.wholeTrack = before.wholeTrack;
        outcome.track = std::move(track);
        return outcome;
    }

    const TrackTags tags = ReadTrackTags(candidate.path);
    // A file without a title tag goes by its name without the extension.
    track.title = tags.title.empty() ? candidate.path.stem().string() : tags.title;
    track.artist = tags.artist;
    Result<PcmAudio> audio = ReadAudioFile(candidate.path, options.clip.longestSeconds);
    if (!audio) {
        // The decoder's message starts with the path, which the summary already shows.
        const std::string& message = audio.GetError().message;
        // Cuts "a/b.mp3: not audio" down to "not audio".
        const std::size_t colon = message.find(": ");
        return {std::nullopt, *hash, colon == std::string::npos ? message : message.substr(colon + 2), std::nullopt, false};
    }
    Result<Clip> clip = MakeClip(*audio, options.clip);
    if (!clip)
        return {std::nullopt, *hash, clip.GetError().message, std::nullopt, false};
    Result<std::vector<unsigned char>> mp3 = EncodeMp3(clip->stereo, clip->rate, options.kilobits);
    if (!mp3)
        return {std::nullopt, *hash, mp3.GetError().message, std::nullopt, false};
    // Asked before the write, after which the file would be there in any case. A clip that existed
    // already is not marked, so OutputGuard leaves it alone.
    outcome.madeClip = !std::filesystem::exists(song, error);
    if (Result<void> written = WriteFileWhole(*mp3, song); !written) {
        outcome.outputFailed = written.GetError();
        return outcome;
    }
    track.encoded = true;
    track.start = clip->section.start;
    track.seconds = clip->section.seconds;
    track.loudnessBefore = clip->loudnessBefore;
    track.loudnessAfter = clip->loudnessAfter;
    track.wholeTrack = clip->wholeTrack;
    outcome.track = std::move(track);
    return outcome;
}

/// The seed of a category's draws: its number and its titles in level order, so the same
/// library always gives the same levels and another library other ones.
std::uint64_t CategorySeed(int category, const std::vector<const ImportedTrack*>& tracks)
{
    // Starting from the category gives two categories with equal titles different seeds.
    std::uint64_t seed = static_cast<std::uint64_t>(category);
    for (const ImportedTrack* track : tracks)
        seed = seed * 0x100000001B3ULL + TextSeed(TitleKey(track->title));
    return seed;
}

/// Levels of one category: the tracks in an order drawn from their titles, each with its right
/// title at a place drawn for the level and two wrong titles of the same category (of the others
/// when it has too few), dealt so that every title is a wrong answer about as often as the others.
void AddLevels(nlohmann::ordered_json& levels, const std::vector<const ImportedTrack*>& tracks,
    const std::vector<const ImportedTrack*>& everyone, std::vector<std::string>& warnings)
{
    if (tracks.empty())
        return;
    const int category = tracks.front()->category;
    if (tracks.size() < static_cast<std::size_t>(kAnswers))
        warnings.push_back(fmt::format("category {} has fewer than {} titles: wrong answers come from the other categories", category, kAnswers));
    // Three tracks are enough: one right title and two wrong ones. With fewer, the wrong titles
    // are drawn from all categories.
    const std::vector<const ImportedTrack*>& pool = tracks.size() >= static_cast<std::size_t>(kAnswers) ? tracks : everyone;
    // One generator, seeded by the titles, serves the whole category. An extra draw anywhere in
    // the loop would change the levels of a library that has not changed.
    Random random(CategorySeed(category, tracks));
    BalancedDeck decoys(pool.size(), random);
    for (std::size_t n = 0; n < tracks.size(); ++n) {
        const ImportedTrack& right = *tracks[n];
        const int index = random.Range(0, kAnswers);
        std::vector<std::string> names(kAnswers);
        // Set before the wrong titles are dealt, so the search through names below rules it out,
        // just as it rules out the wrong title dealt first. With index 1 the slots are wrong,
        // right, wrong.
        names[static_cast<std::size_t>(index)] = right.title;
        for (std::size_t slot = 0; slot < names.size(); ++slot) {
            if (slot == static_cast<std::size_t>(index))
                continue;
            // Titles are one a song (TitleKey), and a pool holds three at least: a card is there.
            const auto decoy = decoys.Deal([&](std::size_t card) {
                return pool[card] != &right && std::find(names.begin(), names.end(), pool[card]->title) == names.end();
            });
            assert(decoy);
            names[slot] = pool[*decoy]->title;
        }
        nlohmann::ordered_json level;
        level["type"] = category;
        // Levels count from 1 in the sorted order: the first track is level 1.
        level["passID"] = static_cast<int>(n) + 1;
        level["names"] = names;
        level["index"] = index;
        level["song"] = right.song;
        level["source"] = right.source;
        if (!right.artist.empty())
            level["artist"] = right.artist;
        levels.push_back(std::move(level));
    }
}

Result<void> WriteJson(const nlohmann::ordered_json& document, const std::filesystem::path& file)
{
    const std::string text = document.dump(2) + "\n";
    return WriteFileWhole(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), file);
}

// Call this after repeated titles were dropped, so that just the kept tracks are remembered.
// Reused clips are written again too; otherwise the next run would encode them anew.
nlohmann::ordered_json StateDocument(const std::vector<Outcome>& outcomes)
{
    nlohmann::ordered_json clips = nlohmann::ordered_json::object();
    for (const Outcome& outcome : outcomes) {
        if (!outcome.track)
            continue;
        const ImportedTrack& track = *outcome.track;
        clips[outcome.hash] = {{"title", track.title}, {"artist", track.artist}, {"start", track.start}, {"seconds", track.seconds},
            {"loudnessBefore", track.loudnessBefore}, {"loudnessAfter", track.loudnessAfter}, {"wholeTrack", track.wholeTrack}};
    }
    return {{"clips", clips}};
}

/// Clips of earlier runs that no track uses any more.
void RemoveUnusedSongs(const std::filesystem::path& songs, const std::set<std::string>& used)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(songs, error)) {
        const std::string name = entry.path().filename().string();
        // Matches names this importer gives: 16 lower case hex digits and ".mp3" make 20
        // characters, and the first one that is not a hex digit is the dot at position 16. An MP3
        // with another name, put there by hand, is not deleted.
        const bool ours = name.size() == 20 && name.ends_with(".mp3")
            && name.find_first_not_of("0123456789abcdef") == 16;
        if ((ours && !used.contains(name)) || name.ends_with(".partial"))
            std::filesystem::remove(entry.path(), error);
    }
}

} // namespace

// The form in which titles are compared: "Don't Stop! (Live)" and "DON'T STOP" both become
// "dontstop". Bytes from 0x80 up are kept, so titles in other scripts still differ.
std::string TitleKey(std::string_view title)
{
    std::string key;
    for (const unsigned char c : WithoutNotes(title)) {
        if (c < 0x80 && !std::isalnum(c))
            continue; // spaces and ASCII punctuation
        key.push_back(static_cast<char>(std::tolower(c)));
    }
    // "(Intro)" and "(Outro)" both lose everything above; falling back to the full title keeps
    // them from counting as the same song.
    return key.empty() ? std::string(title) : key;
}

std::string DisplayTitle(std::string_view title)
{
    std::string shown = WithoutNotes(title);
    // A title that is nothing but a note, such as "(Intro)", is shown with its brackets and not as
    // a blank.
    return shown.empty() ? std::string(Strings::Trim(title, kTitleLeftovers)) : shown;
}

// Groups the tracks by category, sorts each group and deals its levels; ordered receives the
// tracks in that same order. The groups hold pointers into tracks, which must stay unchanged until
// the return.
nlohmann::ordered_json CatalogDocument(const std::vector<ImportedTrack>& tracks, std::vector<ImportedTrack>& ordered,
    std::vector<std::string>& warnings, const CategoryNames& names)
{
    std::array<std::vector<const ImportedTrack*>, kCategories> byCategory;
    std::vector<const ImportedTrack*> everyone;
    for (const ImportedTrack& track : tracks) {
        // The clamp keeps an out-of-range category from indexing past the array.
        byCategory[static_cast<std::size_t>(std::clamp(track.category, 0, kCategories - 1))].push_back(&track);
        everyone.push_back(&track);
    }
    nlohmann::ordered_json catalog;
    catalog["songsDir"] = kSongsFolder;
    // Written when at least one category has a name, and then as the full list, with empty strings
    // for the others.
    if (std::any_of(names.begin(), names.end(), [](const std::string& name) { return !name.empty(); }))
        catalog["categories"] = names;
    catalog["levels"] = nlohmann::ordered_json::array();
    // Too few titles for a single level: the levels stay an empty array and ordered is left as it
    // was.
    if (everyone.size() < static_cast<std::size_t>(kAnswers))
        return catalog;
    for (auto& list : byCategory) {
        // Sorting by a mixed hash looks like a shuffle but depends on the titles alone, so a new
        // track slips in without reordering the others. Should two hashes be equal, the stable
        // sort keeps the incoming order.
        std::stable_sort(list.begin(), list.end(), [](const ImportedTrack* a, const ImportedTrack* b) {
            return Mix(TextSeed(TitleKey(a->title))) < Mix(TextSeed(TitleKey(b->title)));
        });
        // Comes after the sort, because both the seed and the level numbers follow the order of
        // the list.
        AddLevels(catalog["levels"], list, everyone, warnings);
        if (list.empty())
            warnings.push_back(fmt::format("category {} has no tracks: the game finds no levels there", &list - byCategory.data()));
        for (const ImportedTrack* track : list)
            ordered.push_back(*track);
    }
    return catalog;
}

// The threads deal only with single files; everything that compares tracks happens after they have
// joined, in path order, so the outcome does not depend on timing. Each return before guard.Keep()
// lets the guard clean up.
Result<ImportReport> ImportLibrary(const ImportOptions& options, const ImportProgress& progress)
{
    const auto started = std::chrono::steady_clock::now();
    std::error_code error;
    if (!std::filesystem::is_directory(options.library, error))
        return Error {fmt::format("{}: not a folder", options.library.string())};
    std::map<std::string, int> mapping;
    const std::filesystem::path mappingFile = options.categories.empty() ? options.library / "categories.csv" : options.categories;
    // A mapping given by option must be readable, while the default categories.csv may be absent;
    // folder names alone then decide.
    if (!options.categories.empty() || std::filesystem::is_regular_file(mappingFile, error)) {
        Result<std::map<std::string, int>> read = ReadCategoryMapping(mappingFile);
        if (!read)
            return read.GetError();
        mapping = std::move(*read);
    }
    // Built before the two checks below, since they create the folders whose absence it has to
    // notice.
    OutputGuard guard(options.out);
    if (Result<void> writable = CheckWritableFolder(options.out); !writable)
        return writable.GetError();
    if (Result<void> writable = CheckWritableFolder(options.out / kSongsFolder); !writable)
        return writable.GetError();

    ImportReport report;
    const std::vector<Candidate> candidates = FindTracks(options, mapping, report);
    const std::map<std::string, PreviousClip> previous = ReadState(options.out / kStateFile, report.warnings);
    const std::string salt = Salt(options);
    // Sized in advance so that each worker writes its own slot without a lock.
    std::vector<Outcome> outcomes(candidates.size());
    std::mutex progressLock;
    std::size_t done = 0;
    std::atomic<bool> outputFailed = false;
    std::atomic<bool> stopped = false;
    report.jobs = RunParallel(candidates.size(), options.jobs, [&](std::size_t i) {
        // RunParallel cannot be cancelled, so the remaining indices are used up here without work.
        if (outputFailed || stopped)
            return; // a full disk takes no more clips
        // Asked before each file; one that is already under way is finished first.
        if (options.stopRequested && options.stopRequested()) {
            stopped = true;
            return;
        }
        outcomes[i] = ImportOne(candidates[i], options, salt, previous);
        if (outcomes[i].outputFailed)
            outputFailed = true;
        const std::lock_guard lock(progressLock);
        ++done;
        if (progress)
            progress(done, candidates.size(), candidates[i].source);
    });
    // Has to run before the returns below, or the guard would not know which clips to remove. It
    // waits for the join because OutputGuard has no lock.
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].madeClip && !outcomes[i].outputFailed)
            guard.Made(options.out / kSongsFolder / (outcomes[i].hash + ".mp3"));

    for (const Outcome& outcome : outcomes)
        if (outcome.outputFailed)
            return *outcome.outputFailed;
    // Asked once more, for a stop that came during the last file, when no worker was left to
    // notice it.
    if (stopped || (options.stopRequested && options.stopRequested()))
        return Error {fmt::format("stopped after {} of {} file(s); {} is as it was", done, candidates.size(), options.out.string())};

    // One track a title, the first in path order.
    std::map<std::string, std::string> sourceOfTitle;
    std::vector<const ImportedTrack*> everyone;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        Outcome& outcome = outcomes[i];
        if (!outcome.track) {
            report.skipped.push_back({candidates[i].source, outcome.reason});
            continue;
        }
        outcome.track->title = DisplayTitle(outcome.track->title);
        // The first track with a key keeps it, and at->second then names that track in the message
        // for later ones.
        const auto [at, inserted] = sourceOfTitle.emplace(TitleKey(outcome.track->title), outcome.track->source);
        if (!inserted) {
            report.skipped.push_back({outcome.track->source, fmt::format("same title \"{}\" as {}", outcome.track->title, at->second)});
            // Emptied so that StateDocument passes over it. Its clip is removed by
            // RemoveUnusedSongs, unless the kept track has the same hash.
            outcome.track.reset();
            continue;
        }
        // Points into outcomes, which is not resized from here on.
        everyone.push_back(&*outcome.track);
    }
    if (everyone.size() < static_cast<std::size_t>(kAnswers))
        return Error {fmt::format("{}: {} track(s) with a title of their own; a level needs {} different titles",
            options.library.string(), everyone.size(), kAnswers)};

    std::vector<ImportedTrack> unique;
    for (const ImportedTrack* track : everyone)
        unique.push_back(*track);
    const nlohmann::ordered_json catalog = CatalogDocument(unique, report.imported, report.warnings, report.categoryNames);
    if (Result<void> written = WriteJson(catalog, options.out / kCatalogFile); !written)
        return written.GetError();
    // The catalogue on disk now refers to the clips. A failure from here on is no reason to undo
    // them: losing the state file costs time in the next run, hence just a warning.
    guard.Keep();
    if (Result<void> written = WriteJson(StateDocument(outcomes), options.out / kStateFile); !written)
        report.warnings.push_back(written.GetError().message + ": the next run encodes everything again");
    std::set<std::string> used;
    for (const ImportedTrack& track : report.imported)
        used.insert(track.song);
    // Left until the new catalogue is in place, because the old one may still name these clips.
    RemoveUnusedSongs(options.out / kSongsFolder, used);
    // Skipped files were noted in two passes, by FindTracks and by the title check, so they are
    // put into one order here.
    std::sort(report.skipped.begin(), report.skipped.end(), [](const SkippedTrack& a, const SkippedTrack& b) { return a.source < b.source; });
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

std::string DescribeReport(const ImportReport& report)
{
    std::size_t encoded = 0;
    double lowBefore = 0, highBefore = 0, lowAfter = 0, highAfter = 0;
    for (std::size_t i = 0; i < report.imported.size(); ++i) {
        const ImportedTrack& track = report.imported[i];
        encoded += track.encoded ? 1 : 0;
        // The first track sets all four limits. Loudness is usually negative, so a maximum that
        // started at 0 would stay there: clips at -20 and -14 must give -14.
        if (i == 0) {
            lowBefore = highBefore = track.loudnessBefore;
            lowAfter = highAfter = track.loudnessAfter;
        }
        lowBefore = std::min(lowBefore, track.loudnessBefore);
        highBefore = std::max(highBefore, track.loudnessBefore);
        lowAfter = std::min(lowAfter, track.loudnessAfter);
        highAfter = std::max(highAfter, track.loudnessAfter);
    }
    std::string text = fmt::format("imported {} track(s) ({} encoded, {} unchanged) in {:.1f} s on {} thread(s)\n",
        report.imported.size(), encoded, report.imported.size() - encoded, report.seconds, report.jobs);
    if (!report.imported.empty())
        text += fmt::format("loudness of the clips: {:.1f} to {:.1f} LUFS before ({:.1f} LU apart), {:.1f} to {:.1f} LUFS after ({:.1f} LU apart)\n",
            lowBefore, highBefore, highBefore - lowBefore, lowAfter, highAfter, highAfter - lowAfter);
    // These tracks were imported all the same; the note explains why their clips are short.
    for (const ImportedTrack& track : report.imported) {
        if (track.wholeTrack)
            text += fmt::format("note: {} is shorter than a clip ({:.1f} s): the whole track plays\n", track.source, track.seconds);
    }
    text += fmt::format("skipped {} file(s)\n", report.skipped.size());
    for (const SkippedTrack& skipped : report.skipped)
        text += fmt::format("  {}: {}\n", skipped.source, skipped.reason);
    for (const std::string& warning : report.warnings)
        text += fmt::format("warning: {}\n", warning);
    return text;
}
