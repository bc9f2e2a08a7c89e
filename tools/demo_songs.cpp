/*
 * Turns the demo catalogue's text into songs ready to play. ParseDemoSongs groups "field: value"
 * lines into blocks, one per title, and only after the whole text has been read does BuildSong
 * turn each block into a plan and an arrangement. Small token parsers read keys, chords and notes
 * and return nothing on bad input, which BuildSong reports as an error naming the piece. Melody
 * and chord pitches stay relative to "1"; the key goes separately into the plan as its tonic. The
 * first error ends the parse, so a caller gets the complete list or none of it.
 */
#include "tools/demo_songs.h"

#include "engine/core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace {

// Semitones above "1" for degrees 1 to 7, indexed from 0: degree 5 is index 4, 7 semitones.
constexpr std::array<int, 7> kMajorSteps {0, 2, 4, 5, 7, 9, 11};

// Matches the whole name, case included, so "flute" finds nothing where the table has "Flute".
template <typename E, std::size_t N>
std::optional<E> Named(std::string_view name, const std::array<std::pair<std::string_view, E>, N>& names)
{
    for (const auto& [text, value] : names)
        if (text == name)
            return value;
    return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, Lead>, 8> kLeads {{{"Flute", Lead::Flute}, {"Square", Lead::Square}, {"Bell", Lead::Bell},
    {"Strings", Lead::Strings}, {"Organ", Lead::Organ}, {"ElectricPiano", Lead::ElectricPiano}, {"Pluck", Lead::Pluck}, {"Clarinet", Lead::Clarinet}}};
constexpr std::array<std::pair<std::string_view, Accompaniment>, 5> kAccompaniments {{{"Pad", Accompaniment::Pad},
    {"Arpeggio", Accompaniment::Arpeggio}, {"BrokenPiano", Accompaniment::BrokenPiano}, {"Strum", Accompaniment::Strum},
    {"OrganStabs", Accompaniment::OrganStabs}}};
constexpr std::array<std::pair<std::string_view, Bass>, 4> kBasses {{{"Round", Bass::Round}, {"Plucked", Bass::Plucked}, {"Synth", Bass::Synth},
    {"Walking", Bass::Walking}}};
constexpr std::array<std::pair<std::string_view, Beat>, 5> kBeats {{{"Brushed", Beat::Brushed}, {"Pop", Beat::Pop},
    {"FourOnFloor", Beat::FourOnFloor}, {"HalfTime", Beat::HalfTime}, {"Shuffle", Beat::Shuffle}}};

std::string Trim(std::string_view text) { return std::string(Strings::Trim(text, " \t\r")); }

std::vector<std::string> Words(std::string_view text)
{
    std::istringstream in {std::string(text)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

/// "C4", "F#3", "Bb4" as a MIDI pitch.
std::optional<int> KeyPitch(std::string_view name)
{
    // The letters start at C so that a letter's place here is also its index in kMajorSteps;
    // reordering either one breaks the other.
    constexpr std::string_view kLetters = "CDEFGAB";
    if (name.size() < 2 || kLetters.find(name[0]) == std::string_view::npos)
        return std::nullopt;
    int pitch = kMajorSteps[kLetters.find(name[0])];
    std::size_t at = 1;
    if (name[at] == '#' || name[at] == 'b')
        pitch += name[at++] == '#' ? 1 : -1;
    // Exactly one octave digit must be left. The length test comes first, so "C#", which has none,
    // is refused before name[at] would read past the end.
    if (at + 1 != name.size() || name[at] < '1' || name[at] > '7')
        return std::nullopt;
    // C4 gives 0 + 12 * 5 = 60, F#3 gives 5 + 1 + 48 = 54 and Bb4 gives 11 - 1 + 60 = 70.
    return pitch + 12 * (name[at] - '0' + 1);
}

/// A chord token: an optional accidental, a degree 1..7 of the major scale over "1", and m or M
/// where the chord is not the scale's own (minor on 2, 3, 6 and 7, major on 1, 4 and 5).
std::optional<Arrangement::Chord> ParseChord(std::string_view token)
{
    Arrangement::Chord chord;
    std::size_t at = 0;
    int accidental = 0;
    if (at < token.size() && (token[at] == '#' || token[at] == 'b'))
        accidental = token[at++] == '#' ? 1 : -1;
    if (at >= token.size() || token[at] < '1' || token[at] > '7')
        return std::nullopt;
    const int degree = token[at++] - '1';
    chord.root = kMajorSteps[static_cast<std::size_t>(degree)] + accidental;
    // The default follows the degree alone and ignores the accidental: "b7" is minor on 11 - 1 =
    // 10 semitones, and a major chord there has to be written "b7M".
    chord.minor = degree == 1 || degree == 2 || degree == 5 || degree == 6;
    if (at < token.size()) {
        if (token[at] != 'm' && token[at] != 'M')
            return std::nullopt;
        chord.minor = token[at++] == 'm';
    }
    if (at != token.size())
        return std::nullopt;
    return chord;
}

struct Parsed {
    std::optional<int> pitch; // semitones above "1"; nothing for a rest
    double beats = 1;
};

/// A note token: an optional accidental, a degree (0 a rest), ' or , for each octave up or
/// down, _ for each halving and . for half as long again.
std::optional<Parsed> ParseNote(std::string_view token)
{
    Parsed note;
    std::size_t at = 0;
    int accidental = 0;
    if (at < token.size() && (token[at] == '#' || token[at] == 'b'))
        accidental = token[at++] == '#' ? 1 : -1;
    if (at >= token.size() || token[at] < '0' || token[at] > '7')
        return std::nullopt;
    const int degree = token[at++] - '0';
    int octave = 0;
    for (; at < token.size() && (token[at] == '\'' || token[at] == ','); ++at)
        octave += token[at] == '\'' ? 1 : -1;
    // The marks are read in a fixed order: octaves, then halvings, then one dot. "5'_." is 7 + 12
    // = 19 semitones for 1 / 2 * 1.5 = 0.75 beats, while "5_'" leaves a character over and is
    // refused.
    for (; at < token.size() && token[at] == '_'; ++at)
        note.beats /= 2;
    if (at < token.size() && token[at] == '.') {
        note.beats *= 1.5;
        ++at;
    }
    if (at != token.size())
        return std::nullopt;
    // A rest keeps its length but leaves pitch unset, so an accidental or octave mark on a 0 has
    // no effect.
    if (degree > 0)
        note.pitch = kMajorSteps[static_cast<std::size_t>(degree - 1)] + 12 * octave + accidental;
    return note;
}

// The raw fields of one piece, with line the number of its title line. Errors from BuildSong carry
// that number, not the line of the faulty field.
struct Block {
    int line = 0;
    std::map<std::string, std::string> fields;
};

Result<DemoSong> BuildSong(const Block& block)
{
    const auto where = [&](std::string_view what) { return Error {fmt::format("demo songs, line {}: {}", block.line, what)}; };
    // A missing field reads as an empty string, so the checks below treat absent and empty alike.
    const auto field = [&](const char* name) -> std::string {
        const auto found = block.fields.find(name);
        return found == block.fields.end() ? std::string() : found->second;
    };
    DemoSong song;
    song.title = field("title");
    song.source = field("source");
    if (song.title.empty() || song.source.empty())
        return where("a piece needs a title and its source");
    const std::string category = field("category");
    if (category.size() != 1 || category[0] < '0' || category[0] > '3')
        return where(fmt::format("\"{}\": category is not 0..3", song.title));
    song.category = category[0] - '0';

    SongPlan& plan = song.plan;
    const std::optional<int> key = KeyPitch(field("key"));
    if (!key)
        return where(fmt::format("\"{}\": key is not a note name such as F4", song.title));
    plan.tonic = *key;
    // atof gives 0 for a missing or non-numeric tempo, which the range check then refuses. Text
    // after a leading number is ignored: "120 bpm" reads as 120.
    plan.bpm = std::atof(field("tempo").c_str());
    if (plan.bpm < 40 || plan.bpm > 240)
        return where(fmt::format("\"{}\": tempo is not 40..240", song.title));
    const std::string meter = field("meter");
    if (meter != "3" && meter != "4")
        return where(fmt::format("\"{}\": meter is not 3 or 4", song.title));
    plan.beatsPerBar = meter[0] - '0';
    const std::vector<std::string> voices = Words(field("voices"));
    std::optional<Lead> lead;
    std::optional<Accompaniment> accompaniment;
    std::optional<Bass> bass;
    std::optional<Beat> beat;
    // Any other number of words leaves all four unset and ends in the same error as an unknown
    // name. The order of the words is fixed.
    if (voices.size() == 4) {
        lead = Named(voices[0], kLeads);
        accompaniment = Named(voices[1], kAccompaniments);
        bass = Named(voices[2], kBasses);
        beat = Named(voices[3], kBeats);
    }
    if (!lead || !accompaniment || !bass || !beat)
        return where(fmt::format("\"{}\": voices are a lead, an accompaniment, a bass and a beat", song.title));
    plan.lead = *lead;
    plan.accompaniment = *accompaniment;
    plan.bass = *bass;
    plan.beat = *beat;
    // The seed depends on the title's bytes alone, so a piece keeps its seed when it moves in the
    // catalogue and gets a new one when it is renamed. The multiplication wraps, as unsigned
    // arithmetic may.
    std::uint64_t seed = 1469598103934665603ULL;
    for (const char c : song.title)
        seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    plan.seed = seed;
    plan.form = Form::Piece;

    // Bars of the melody; the first may be a pickup and the last may be short.
    std::vector<std::vector<std::string>> bars(1);
    // Bar lines count only as separate words: "5 | 1" is two bars, but "5|" stays one token and
    // fails as a note.
    for (const std::string& word : Words(field("melody"))) {
        if (word == "|")
            bars.emplace_back();
        else
            bars.back().push_back(word);
    }
    // A closing "|" opens an empty bar, dropped here. An empty melody also ends up with no bars
    // and fails the next check.
    if (!bars.empty() && bars.back().empty())
        bars.pop_back();
    if (bars.size() < 2)
        return where(fmt::format("\"{}\": the melody has fewer than two bars", song.title));
    std::vector<double> lengths;
    std::vector<Arrangement::Note> notes;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t last = kNone; // the note a "-" holds longer
    double beatAt = 0;
    for (std::size_t bar = 0; bar < bars.size(); ++bar) {
        double length = 0;
        for (const std::string& token : bars[bar]) {
            // A "-" adds one whole beat whatever the note's own length: "5_ -" lasts 1.5 beats. As
            // last survives the bar line, a "-" opening a bar holds the previous bar's note, and
            // its beat counts towards the new bar.
            if (token == "-") {
                if (last == kNone)
                    return where(fmt::format("\"{}\", bar {}: \"-\" holds no note", song.title, bar + 1));
                notes[last].beats += 1;
                length += 1;
                beatAt += 1;
                continue;
            }
            const std::optional<Parsed> note = ParseNote(token);
            if (!note)
                return where(fmt::format("\"{}\", bar {}: \"{}\" is not a note", song.title, bar + 1, token));
            if (note->pitch) {
                notes.push_back({beatAt, note->beats, *note->pitch});
                last = notes.size() - 1;
            } else {
                // Clearing last makes a "-" after a rest an error instead of lengthening the note
                // before the rest.
                last = kNone;
            }
            length += note->beats;
            beatAt += note->beats;
        }
        const bool edge = bar == 0 || bar + 1 == bars.size();
        // No bar may be too long; only the first and last may be too short.
        if (length > plan.beatsPerBar + 1e-9 || (!edge && std::fabs(length - plan.beatsPerBar) > 1e-9))
            return where(fmt::format("\"{}\", bar {}: {} beats in a bar of {}", song.title, bar + 1, length, plan.beatsPerBar));
        lengths.push_back(length);
    }
    // A short first bar is a pickup: its notes end where the second bar begins.
    const double shift = plan.beatsPerBar - lengths.front();
    for (Arrangement::Note& note : notes)
        note.beat += shift;
    song.arrangement.melody = std::move(notes);

    std::vector<std::string> chordBars;
    // Kept in a named string because the view in the loop below points into it.
    const std::string chords = field("chords");
    for (std::string_view text = chords;;) {
        const std::size_t bar = text.find('|');
        chordBars.push_back(Trim(text.substr(0, bar)));
        if (bar == std::string_view::npos)
            break;
        text.remove_prefix(bar + 1);
    }
    if (!chordBars.empty() && chordBars.back().empty())
        chordBars.pop_back();
    // One chord per bar, the pickup bar included. An empty entry between two "|" still counts here
    // and is then refused by ParseChord.
    if (chordBars.size() != bars.size())
        return where(fmt::format("\"{}\": {} chords for {} bars", song.title, chordBars.size(), bars.size()));
    for (const std::string& token : chordBars) {
        const std::optional<Arrangement::Chord> chord = ParseChord(token);
        if (!chord)
            return where(fmt::format("\"{}\": \"{}\" is not a chord", song.title, token));
        song.arrangement.chords.push_back(*chord);
    }
    // Without a home field the home chord is "1": root 0, major.
    const std::string home = field("home").empty() ? "1" : field("home");
    const std::optional<Arrangement::Chord> homeChord = ParseChord(home);
    if (!homeChord)
        return where(fmt::format("\"{}\": \"{}\" is not a chord", song.title, home));
    song.arrangement.home = *homeChord;
    return song;
}

} // namespace

// Names count from 1 and are padded to at least two digits: index 0 is demo_01.mp3, index 99 is
// demo_100.mp3.
std::string DemoSongFile(std::size_t index) { return fmt::format("demo_{:02}.mp3", index + 1); }

Result<std::vector<DemoSong>> ParseDemoSongs(std::string_view text)
{
    constexpr std::array<std::string_view, 11> kFields {"title", "source", "category", "key", "tempo", "meter", "voices", "melody", "chords",
        "home", "note"};
    std::vector<Block> blocks;
    std::istringstream in {std::string(text)};
    std::string line;
    // Blank and comment lines advance the number too, so errors match the line in the text.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        // Only the first colon splits the line, so a title may contain colons.
        const std::size_t colon = trimmed.find(':');
        if (colon == std::string::npos)
            return Error {fmt::format("demo songs, line {}: not \"field: value\"", number)};
        const std::string name = Trim(trimmed.substr(0, colon));
        const std::string value = Trim(trimmed.substr(colon + 1));
        if (std::find(kFields.begin(), kFields.end(), name) == kFields.end())
            return Error {fmt::format("demo songs, line {}: unknown field \"{}\"", number, name)};
        // Each title opens a new block, and the fields that follow belong to it until the next
        // title.
        if (name == "title")
            blocks.push_back({number, {}});
        if (blocks.empty())
            return Error {fmt::format("demo songs, line {}: a piece starts with its title", number)};
        std::string& stored = blocks.back().fields[name];
        // Melody and chord lines go on from one line to the next.
        stored += stored.empty() ? value : (name == "melody" ? " | " : " | ") + value;
    }
    std::vector<DemoSong> songs;
    for (const Block& block : blocks) {
        Result<DemoSong> song = BuildSong(block);
        if (!song)
            return song.GetError();
        songs.push_back(std::move(*song));
    }
    return songs;
}
