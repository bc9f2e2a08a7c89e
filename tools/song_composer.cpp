/*
 * Composes and renders music from a SongPlan. RenderSong makes up a tune from random motifs, while
 * RenderArrangement plays a given melody and chords. Both hand their notes to Performer, which
 * turns beats into seconds and plays accompaniment, bass and drums into a StereoBuffer; reverb,
 * levelling and a fade finish it. One Random, seeded from the plan, is shared by all parts of a
 * render, so an added, removed or moved draw changes the music after it. Scale degrees count from
 * 0 at the tonic and may be negative; pitches are in semitones.
 */
#include "tools/song_composer.h"

#include "engine/core/random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Heptatonic scales as semitones above the tonic; the harmony is built on them.
constexpr std::array<std::array<int, 7>, 5> kModes {{
    {0, 2, 4, 5, 7, 9, 11}, // major
    {0, 2, 3, 5, 7, 8, 10}, // natural minor
    {0, 2, 3, 5, 7, 9, 10}, // dorian
    {0, 2, 4, 5, 7, 9, 10}, // mixolydian
    {0, 2, 4, 5, 7, 9, 11}, // major, sung on its five-note subset
}};

// Sorts the modes by their third note: natural minor and dorian have it 3 semitones up, the other
// three rows 4.
bool MinorThird(int mode) { return kModes[static_cast<std::size_t>(mode)][2] == 3; }

// Rhythms of one bar in eighth notes; a negative length is a rest.
const std::vector<std::vector<int>> kBarRhythms {
    {2, 2, 2, 2}, {1, 1, 2, 2, 2}, {3, 1, 2, 2}, {2, 1, 1, 4}, {1, 1, 1, 1, 2, 2},
    {4, 2, 2}, {3, 3, 2}, {2, 2, 4}, {-1, 1, 2, 2, 2}, {2, 2, 3, 1}, {1, 2, 1, 2, 2}, {6, 2},
};

// Rounds down below zero too, where plain division would round towards zero: FloorDiv(-1, 7) is -1
// and FloorDiv(-8, 7) is -2. Together with Modulo, which is never negative for a positive divisor,
// it splits a degree into its octave and its place in the scale.
int FloorDiv(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }
int Modulo(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

// For tonic 65 in major, degree 9 is one octave up at place 2: 65 + 12 + 4 = 81. Degree -1 is one
// octave down at place 6: 65 - 12 + 11 = 64. plan.mode must be a row of kModes, 0 to 4.
int DegreeToPitch(const SongPlan& plan, int degree)
{
    return plan.tonic + 12 * FloorDiv(degree, 7) + kModes[static_cast<std::size_t>(plan.mode)][static_cast<std::size_t>(Modulo(degree, 7))];
}

/// Degrees the melody may use: all seven, or the five of the pentatonic subset (the two
/// half-step neighbours left out).
bool MelodyAllows(const SongPlan& plan, int degree)
{
    if (!plan.pentatonicMelody)
        return true;
    const int inOctave = Modulo(degree, 7);
    // Minor-like modes drop the second and sixth, the others the fourth and seventh. Natural minor
    // keeps 0, 3, 5, 7 and 10 semitones; major keeps 0, 2, 4, 7 and 9.
    if (MinorThird(plan.mode))
        return inOctave != 1 && inOctave != 5;
    return inOctave != 3 && inOctave != 6;
}

bool IsChordTone(int degree, int chordRoot)
{
    // A chord is stacked in thirds of the scale, so its tones lie 0, 2 and 4 places above the
    // root, in any octave. Over root 5, degrees 5, 7 and 9 count, and so does 0, as (0 - 5) modulo
    // 7 is 2.
    const int interval = Modulo(degree - chordRoot, 7);
    return interval == 0 || interval == 2 || interval == 4;
}

/// The allowed chord tone nearest to degree (ties go down), or the nearest allowed degree.
int NearestChordTone(const SongPlan& plan, int degree, int chordRoot)
{
    // Three degrees each way are enough because the scale repeats every seven. The lower candidate
    // is tried first, which settles ties: degree 3 over root 0 gives 2, not 4.
    for (int distance = 0; distance <= 3; ++distance)
        for (int candidate : {degree - distance, degree + distance})
            if (IsChordTone(candidate, chordRoot) && MelodyAllows(plan, candidate))
                return candidate;
    for (int distance = 1; distance <= 3; ++distance)
        for (int candidate : {degree - distance, degree + distance})
            if (MelodyAllows(plan, candidate))
                return candidate;
    return degree;
}

/// Moves by steps scale degrees, skipping degrees the melody leaves out.
int Step(const SongPlan& plan, int degree, int steps)
{
    // With steps 0 the loop does not run and the degree comes back as it was. In the major
    // pentatonic, one step up from 2 passes over 3 and lands on 4.
    const int direction = steps > 0 ? 1 : -1;
    for (int taken = 0; taken != steps; taken += direction) {
        degree += direction;
        while (!MelodyAllows(plan, degree))
            degree += direction;
    }
    return degree;
}

// A note of the generated tune. It stays a scale degree until RenderSong adds the tonic and the
// lead voice's octave, so steps and chord snapping can work in the scale.
struct MelodyNote {
    double beat; // from the first melody bar
    double beats;
    int degree;
    float velocity;
};

/// A two-bar idea: its rhythm and the steps between its notes.
struct Motif {
    std::array<std::vector<int>, 2> rhythm;
    std::vector<int> steps;
    int startDegree = 2; // where it begins (snapped to the bar's chord), so a repeat is recognisable
};

Motif MakeMotif(Random& random, std::span<const int> rhythmPalette)
{
    Motif motif;
    // The index draws rely on Range leaving out its upper bound. The two bars draw independently,
    // so both may get the same rhythm.
    for (auto& bar : motif.rhythm)
        bar = kBarRhythms[static_cast<std::size_t>(rhythmPalette[static_cast<std::size_t>(random.Range(0, static_cast<int>(rhythmPalette.size())))])];
    std::size_t notes = 0;
    for (const auto& bar : motif.rhythm)
        notes += static_cast<std::size_t>(std::count_if(bar.begin(), bar.end(), [](int length) { return length > 0; }));
    // Mostly steps, some leaps; a motif leans one way so it has a shape.
    constexpr std::array<int, 10> kSteps {1, 1, 1, -1, -1, 2, -2, 0, 3, -3};
    const int lean = random.Chance(0.5) ? 1 : -1;
    // There is one step fewer than there are sounding notes, since startDegree places the first
    // one. Rests take no step.
    for (std::size_t i = 1; i < notes; ++i) {
        int step = kSteps[static_cast<std::size_t>(random.Range(0, static_cast<int>(kSteps.size())))];
        // About three steps in ten are turned to the leaning side: with lean -1 a drawn 2 becomes
        // -2, while -1 and 0 stay as they are.
        if (random.Chance(0.3))
            step = std::abs(step) * lean;
        motif.steps.push_back(step);
    }
    motif.startDegree = random.Range(0, 6);
    return motif;
}

/// The same idea with its ending moved, for the answer to a phrase.
Motif Vary(const Motif& motif, Random& random)
{
    Motif varied = motif;
    // Only the last two steps are redrawn, so rhythm and opening stay the same: of nine steps,
    // those at index 7 and 8 change. With two steps or fewer, all are redrawn.
    for (std::size_t i = varied.steps.size() > 2 ? varied.steps.size() - 2 : 0; i < varied.steps.size(); ++i)
        varied.steps[i] = random.Range(-2, 3);
    return varied;
}

enum class Ending { Open, HalfCadence, FullCadence };

// Turns motifs into notes over the chord of each bar. The member degree is the last note written,
// from which the next step, a turned-back leap and the cadence are measured. The plan, chords and
// random generator are held by reference and must outlive the writer.
class MelodyWriter {
public:
    MelodyWriter(const SongPlan& plan, const std::vector<int>& chords, Random& random)
        : plan(plan)
        , chords(chords)
        , random(random)
    {
    }

    /// Plays motif over bars firstBar and firstBar + 1.
    void Write(const Motif& motif, int firstBar, Ending ending)
    {
        std::size_t stepIndex = 0;
        bool first = true;
        for (int half = 0; half < 2; ++half) {
            const int bar = firstBar + half;
            const int chord = chords[static_cast<std::size_t>(bar)];
            // A full cadence replaces the motif's second bar altogether, with its rhythm and its
            // remaining steps.
            if (half == 1 && ending == Ending::FullCadence) {
                WriteCadence(bar, chord);
                return;
            }
            int eighth = 0;
            const auto& rhythm = motif.rhythm[static_cast<std::size_t>(half)];
            for (std::size_t n = 0; n < rhythm.size(); ++n) {
                const int length = rhythm[n];
                if (length < 0) {
                    // The length of a rest is negative, so subtracting it moves the time forward.
                    eighth -= length;
                    continue;
                }
                // The first note starts from the motif's own degree and not from where the tune
                // was, so a returning motif begins at the same height over the same chord. Later
                // notes move on from the one just written; when the steps run out, 0 repeats it.
                int target = first ? NearestChordTone(plan, motif.startDegree, chord)
                                   : Step(plan, degree, stepIndex < motif.steps.size() ? motif.steps[stepIndex++] : 0);
                first = false;
                // Eighths 0 and 4 are the first and third beat. Notes there are pulled onto the
                // chord; the others may pass between its tones.
                if (eighth % 4 == 0)
                    target = NearestChordTone(plan, target, chord);
                // A move out of range is turned round: from degree 8, a leap to 11 becomes 8 - 3 =
                // 5, which then snaps to the chord. The clamp catches what still falls outside.
                // Both limits, -3 and 9, are degrees that either pentatonic subset keeps, so
                // clamping brings in no left-out note.
                if (target < kLowest || target > kHighest)
                    target = NearestChordTone(plan, degree - (target - degree), chord);
                target = std::clamp(target, kLowest, kHighest);
                const bool lastOfMotif = half == 1 && n + 1 == rhythm.size();
                // A half cadence rests on a chord tone even when its last note falls on a weak
                // eighth, which the snap above does not cover.
                if (lastOfMotif && ending == Ending::HalfCadence)
                    target = NearestChordTone(plan, target, chord);
                degree = target;
                const float accent = eighth == 0 ? 0.9f : eighth % 2 == 0 ? 0.8f : 0.7f;
                // Bars count four beats of two eighths here: bar 3, eighth 6 starts at beat 15.
                notes.push_back({bar * 4.0 + eighth / 2.0, length / 2.0, degree, accent + random.Range(-0.05f, 0.05f)});
                eighth += length;
            }
        }
    }

    [[nodiscard]] const std::vector<MelodyNote>& Notes() const { return notes; }

private:
    /// Comes home: a note beside the tonic, then the tonic held (the home note of the loop's
    /// last bar is short, so the loop can start again).
    void WriteCadence(int bar, int chord)
    {
        // Picks the tonic closer to the tune: from degree 4 upwards the one an octave higher,
        // otherwise 0. The snap moves it only if the bar's chord does not contain the tonic.
        const int home = NearestChordTone(plan, degree > 3 ? 7 : 0, chord);
        // Comes from the side the tune is on: from degree 5 with home at 7 the approach is 6, or 5
        // where the melody leaves 6 out.
        const int approach = Step(plan, home, degree >= home ? 1 : -1);
        notes.push_back({bar * 4.0, 1.0, approach, 0.8f});
        const double held = plan.form == Form::Loop ? 2.0 : 3.0;
        notes.push_back({bar * 4.0 + 1.0, held, home, 0.85f});
        degree = home;
    }

    // The melody's range in degrees around its tonic: about an octave and a half.
    static constexpr int kLowest = -3;
    static constexpr int kHighest = 9;

    const SongPlan& plan;
    const std::vector<int>& chords;
    Random& random;
    std::vector<MelodyNote> notes;
    int degree = 2;
};

/// Chord roots of the melody's bars: phrases of four bars alternate between the two
/// progressions; a piece's last two bars turn home through the dominant.
std::vector<int> BuildChords(const SongPlan& plan, const std::vector<int>& motifOfSection)
{
    std::vector<int> chords;
    for (int bar = 0; bar < plan.melodyBars; ++bar) {
        const int section = bar / 2;
        const int phraseStart = (section / 2) * 2;
        // The label that opens a four-bar phrase chooses its progression: 1 takes progressionA,
        // the others progressionB. Labels 1 1 2 2 1 1 3 1 give the phrases A, B, A, B.
        const bool second = motifOfSection[static_cast<std::size_t>(phraseStart)] != 1;
        const auto& progression = second ? plan.progressionB : plan.progressionA;
        chords.push_back(progression[static_cast<std::size_t>(bar % 4)]);
    }
    if (plan.form == Form::Piece) {
        chords[chords.size() - 2] = 4;
        chords.back() = 0;
    }
    return chords;
}

// The timbres. Harmonic amplitudes from the fundamental up.
const Wavetable& FluteTable() { static const Wavetable table(std::array {1.0f, 0.12f, 0.05f}); return table; }
// Only odd harmonics, each at about one over its number (1, 1/3, 1/5, 1/7, 1/9), which is the
// series of a square wave cut short.
const Wavetable& SquareTable() { static const Wavetable table(std::array {1.0f, 0.0f, 0.33f, 0.0f, 0.2f, 0.0f, 0.14f, 0.0f, 0.11f}); return table; }
const Wavetable& SawTable() { static const Wavetable table(std::array {1.0f, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f}); return table; }
const Wavetable& OrganTable() { static const Wavetable table(std::array {1.0f, 0.7f, 0.4f, 0.5f, 0.0f, 0.25f, 0.0f, 0.15f}); return table; }
const Wavetable& ClarinetTable() { static const Wavetable table(std::array {1.0f, 0.0f, 0.75f, 0.0f, 0.5f, 0.0f, 0.14f, 0.0f, 0.1f}); return table; }
const Wavetable& SoftSawTable() { static const Wavetable table(std::array {1.0f, 0.4f, 0.2f, 0.1f, 0.05f}); return table; }
const Wavetable& RoundTable() { static const Wavetable table(std::array {1.0f, 0.3f, 0.1f}); return table; }
const Wavetable& SynthBassTable() { static const Wavetable table(std::array {1.0f, 0.5f, 0.33f, 0.25f}); return table; }

Instrument TableVoice(const Wavetable& table, Envelope envelope, float gain, float detune = 0)
{
    Instrument voice;
    voice.kind = Instrument::Kind::Table;
    // Only a pointer is kept. The tables above are function-local statics, built on first use and
    // alive until the program ends, so copies of the Instrument stay valid; a temporary table must
    // not be passed in.
    voice.table = &table;
    voice.envelope = envelope;
    voice.gain = gain;
    voice.detuneCents = detune;
    return voice;
}

Instrument FmVoice(float ratio, float index, float indexDecay, Envelope envelope, float gain)
{
    Instrument voice;
    voice.kind = Instrument::Kind::Fm;
    voice.fmRatio = ratio;
    voice.fmIndex = index;
    voice.fmIndexDecay = indexDecay;
    voice.envelope = envelope;
    voice.gain = gain;
    return voice;
}

Instrument PluckVoice(float damping, float brightness, float release, float gain)
{
    Instrument voice;
    voice.kind = Instrument::Kind::Pluck;
    voice.pluckDamping = damping;
    voice.pluckBrightness = brightness;
    // The envelope stays open so that the string's own damping makes the note die away; release
    // only shapes how it is stopped.
    voice.envelope = {0.001f, 10.0f, 1.0f, release};
    voice.gain = gain;
    return voice;
}

struct LeadVoice {
    Instrument instrument;
    // Counted in semitones, 12 or 0, because it is added straight to the pitch.
    int octave = 0; // bright voices sit an octave up
};

LeadVoice MakeLead(Lead lead)
{
    switch (lead) {
    case Lead::Flute: {
        Instrument voice = TableVoice(FluteTable(), {0.06f, 0.4f, 0.8f, 0.15f}, 0.5f);
        voice.vibratoSemitones = 0.18f;
        voice.vibratoRate = 5.0f;
        return {voice, 12};
    }
    case Lead::Square:
        return {TableVoice(SquareTable(), {0.01f, 0.25f, 0.6f, 0.1f}, 0.3f, 6), 0};
    case Lead::Bell:
        return {FmVoice(3.5f, 0.9f, 0.4f, {0.002f, 0.8f, 0.0f, 0.4f}, 0.55f), 12};
    case Lead::Strings: {
        Instrument voice = TableVoice(SawTable(), {0.08f, 0.5f, 0.85f, 0.25f}, 0.28f, 9);
        voice.vibratoSemitones = 0.12f;
        return {voice, 0};
    }
    case Lead::Organ: {
        Instrument voice = TableVoice(OrganTable(), {0.01f, 0.2f, 0.9f, 0.08f}, 0.28f);
        voice.vibratoSemitones = 0.08f;
        voice.vibratoRate = 6.5f;
        voice.vibratoDelay = 0;
        return {voice, 0};
    }
    case Lead::ElectricPiano:
        return {FmVoice(1.0f, 1.8f, 0.3f, {0.003f, 0.9f, 0.25f, 0.3f}, 0.5f), 0};
    case Lead::Pluck:
        return {PluckVoice(0.9995f, 0.7f, 0.12f, 0.9f), 12};
    case Lead::Clarinet: {
        Instrument voice = TableVoice(ClarinetTable(), {0.05f, 0.3f, 0.8f, 0.12f}, 0.34f);
        voice.vibratoSemitones = 0.1f;
        return {voice, 0};
    }
    }
    // Reached only for a value outside the enumerators, as each case above returns.
    return {TableVoice(FluteTable(), {}, 0.5f), 0};
}

Instrument MakeBass(Bass bass)
{
    switch (bass) {
    case Bass::Round:
    case Bass::Walking:
        return TableVoice(RoundTable(), {0.01f, 0.3f, 0.7f, 0.1f}, 0.5f);
    case Bass::Plucked:
        return PluckVoice(0.993f, 0.3f, 0.1f, 0.45f);
    case Bass::Synth:
        return TableVoice(SynthBassTable(), {0.005f, 0.2f, 0.5f, 0.08f}, 0.34f);
    }
    return TableVoice(RoundTable(), {}, 0.5f);
}

/// Renders the notes of one piece; times in beats from the start of the buffer.
class Performer {
public:
    Performer(const SongPlan& plan, StereoBuffer& buffer, Random& random)
        : plan(plan)
        , buffer(buffer)
        , random(random)
        , beatSeconds(60.0 / plan.bpm)
        , beats(plan.beatsPerBar)
    {
    }

    // Here beats is the length of the note and hides the member of that name, which is the length
    // of a bar.
    void Play(const Instrument& instrument, double beat, double beats, float pitch, float velocity, float pan)
    {
        // A few milliseconds of looseness, so stacked voices do not hit as one machine.
        const double loose = random.Range(-0.004f, 0.004f);
        // A note on beat 0 may be moved to before the start, so max holds it at 0. Each note also
        // draws its own seed, even for voices played together.
        RenderNote(buffer, instrument, {std::max(0.0, beat * beatSeconds + loose), beats * beatSeconds, pitch, velocity, pan},
            static_cast<std::uint32_t>(random.Next()));
    }

    // Drums get no timing offset, so they hold the grid around which the other voices are loose.
    void Hit(Drum drum, double beat, float velocity, float pan)
    {
        RenderDrum(buffer, drum, beat * beatSeconds, velocity, pan, static_cast<std::uint32_t>(random.Next()));
    }

    /// Pitches of a chord on root degree, close together below the melody.
    [[nodiscard]] std::array<int, 3> Voicing(int root) const
    {
        // Folds each tone into the twelve semitones from tonic - 15 to tonic - 4, so neighbouring
        // chords lie close together. For tonic 65 in major, root 0 gives 53, 57, 60 and root 4
        // gives 52, 55, 60 after sorting; the root need not be the lowest.
        const int low = plan.tonic - 15;
        std::array<int, 3> pitches {};
        for (int i = 0; i < 3; ++i) {
            int pitch = DegreeToPitch(plan, root + 2 * i);
            while (pitch < low)
                pitch += 12;
            while (pitch >= low + 12)
                pitch -= 12;
            pitches[static_cast<std::size_t>(i)] = pitch;
        }
        std::sort(pitches.begin(), pitches.end());
        return pitches;
    }

    [[nodiscard]] int BassPitch(int degree) const
    {
        // Two octaves down, then folded into 33 to 50. That range is wider than an octave, so the
        // second loop cannot undo the first: 41 and 48 stay, 55 becomes 43.
        int pitch = DegreeToPitch(plan, degree) - 24;
        while (pitch < 33)
            pitch += 12;
        while (pitch > 50)
            pitch -= 12;
        return pitch;
    }

    void Accompany(int bar, int chord, bool ending) { AccompanyVoicing(bar, Voicing(chord), ending); }

    /// The accompaniment of one bar over a chord's three pitches (close, below the melody).
    void AccompanyVoicing(int bar, const std::array<int, 3>& voicing, bool ending)
    {
        // Bars count from the start of the buffer, introduction included, and last as many beats
        // as the plan says.
        const double start = bar * static_cast<double>(beats);
        if (ending) {
            const Instrument pad = TableVoice(SoftSawTable(), {0.02f, 1.0f, 0.7f, 0.6f}, 0.1f, 10);
            for (std::size_t i = 0; i < voicing.size(); ++i)
                Play(pad, start, beats - 0.5, static_cast<float>(voicing[i]), 0.8f, -0.3f + 0.3f * static_cast<float>(i));
            return;
        }
        switch (plan.accompaniment) {
        case Accompaniment::Pad: {
            const Instrument pad = TableVoice(SoftSawTable(), {0.3f, 1.0f, 0.8f, 0.3f}, 0.1f, 12);
            for (std::size_t i = 0; i < voicing.size(); ++i)
                Play(pad, start, beats, static_cast<float>(voicing[i]), 0.8f, -0.5f + 0.5f * static_cast<float>(i));
            break;
        }
        case Accompaniment::Arpeggio: {
            const Instrument pluck = PluckVoice(0.994f, 0.4f, 0.15f, 0.3f);
            // One entry for each eighth, so a bar may have at most four beats here. Over 53, 57,
            // 60 it plays 53 57 60 57 53 72 57 60, the sixth note lifted an octave; a three-beat
            // bar ends on that note.
            constexpr std::array<int, 8> kOrder {0, 1, 2, 1, 0, 2, 1, 2};
            for (int eighth = 0; eighth < 2 * beats; ++eighth) {
                const int pitch = voicing[static_cast<std::size_t>(kOrder[static_cast<std::size_t>(eighth)])] + (eighth == 5 ? 12 : 0);
                Play(pluck, start + eighth * 0.5, 0.5, static_cast<float>(pitch), eighth % 2 == 0 ? 0.75f : 0.6f, 0.35f);
            }
            break;
        }
        case Accompaniment::BrokenPiano: {
            const Instrument piano = FmVoice(1.0f, 1.2f, 0.25f, {0.003f, 0.7f, 0.2f, 0.25f}, 0.22f);
            // The lowest tone sounds alone on the first beat, an octave down; the full chord
            // follows on each later beat.
            Play(piano, start, 1.0, static_cast<float>(voicing[0] - 12), 0.8f, -0.2f);
            for (int beat = 1; beat < beats; ++beat)
                for (std::size_t i = 0; i < voicing.size(); ++i)
                    Play(piano, start + beat, 0.8, static_cast<float>(voicing[i]), 0.55f, -0.2f + 0.2f * static_cast<float>(i));
            break;
        }
        case Accompaniment::Strum: {
            const Instrument guitar = PluckVoice(0.995f, 0.55f, 0.12f, 0.14f);
            // Down strums on the beats, an up strum on the "and" of two and of three.
            constexpr std::array<double, 6> kStrums {0.0, 1.0, 1.5, 2.5, 3.0, 3.5};
            // The positions ascend, so the first one past the bar ends the loop: three beats keep
            // 0, 1, 1.5 and 2.5.
            for (std::size_t s = 0; s < kStrums.size() && kStrums[s] < beats; ++s) {
                // Positions with a fraction are up strums: softer, and running from the highest
                // string down. The strings follow each other by 0.03 beat, about 19 ms at 96 bpm.
                const bool up = kStrums[s] != std::floor(kStrums[s]);
                for (std::size_t i = 0; i < voicing.size(); ++i) {
                    const std::size_t string = up ? voicing.size() - 1 - i : i;
                    Play(guitar, start + kStrums[s] + 0.03 * static_cast<double>(i), 0.5,
                        static_cast<float>(voicing[string]), up ? 0.55f : 0.75f, 0.3f);
                }
            }
            break;
        }
        case Accompaniment::OrganStabs: {
            const Instrument organ = TableVoice(SoftSawTable(), {0.05f, 0.5f, 0.9f, 0.1f}, 0.07f);
            const Instrument stab = FmVoice(2.0f, 1.0f, 0.1f, {0.002f, 0.15f, 0.0f, 0.05f}, 0.18f);
            for (std::size_t i = 0; i < voicing.size(); ++i) {
                Play(organ, start, beats, static_cast<float>(voicing[i]), 0.8f, -0.4f);
                // The stabs fall halfway through each beat, an octave above the held chord and on
                // the other side of the stereo field.
                for (double offbeat = 0.5; offbeat < beats; offbeat += 1.0)
                    Play(stab, start + offbeat, 0.25, static_cast<float>(voicing[i] + 12), 0.6f, 0.4f);
            }
            break;
        }
        }
    }

    void PlayBass(const Instrument& bass, int bar, int chord, int nextChord, bool ending)
    {
        // Third and fifth are counted in scale degrees, so they follow the mode. Each is folded
        // into the bass register by itself and may land below the root: for tonic 65 in major,
        // chord 4 has its root at 48 and its third at 40.
        PlayBassLine(bass, bar, BassPitch(chord), BassPitch(chord + 2), BassPitch(chord + 4), BassPitch(nextChord), ending);
    }

    /// The bass of one bar from its chord's root, third and fifth (bass register) and the next
    /// bar's root.
    void PlayBassLine(const Instrument& bass, int bar, int rootPitch, int thirdPitch, int fifthPitch, int next, bool ending)
    {
        const double start = bar * static_cast<double>(beats);
        const auto root = static_cast<float>(rootPitch);
        const auto fifth = static_cast<float>(fifthPitch);
        if (ending) {
            Play(bass, start, 3.0, root, 0.9f, 0);
            return;
        }
        switch (plan.bass) {
        case Bass::Round:
            // Each of the two notes stops 0.2 beat early, before the next one starts: the second
            // lasts 1.8 beats in a four-beat bar and 0.8 in a three-beat one.
            Play(bass, start, 1.8, root, 0.9f, 0);
            Play(bass, start + 2, beats - 2.2, fifth, 0.8f, 0);
            break;
        case Bass::Plucked:
            for (double beat : {0.0, 1.5, 2.0, 3.5})
                if (beat < beats)
                    Play(bass, start + beat, 0.45, beat == 2.0 ? fifth : root, beat == 0.0 ? 0.95f : 0.75f, 0);
            break;
        case Bass::Synth:
            for (int eighth = 0; eighth < 2 * beats; ++eighth)
                Play(bass, start + eighth * 0.5, 0.35, eighth == 2 * beats - 1 ? fifth : root, eighth % 2 == 0 ? 0.85f : 0.65f, 0);
            break;
        case Bass::Walking: {
            // Root, third, fifth, then a step towards the next bar's root.
            const auto third = static_cast<float>(thirdPitch);
            // One semitone short of the next root, on the side the line comes from: after fifth
            // 43, a next root of 48 is led to by 47; after fifth 48, a next root of 45 by 46.
            const auto lead = static_cast<float>(next + (next > static_cast<int>(fifth) ? -1 : 1));
            // Three beats: root, third, fifth.
            const std::array<float, 4> line {root, third, fifth, lead};
            for (int beat = 0; beat < std::min(beats, 4); ++beat)
                Play(bass, start + beat, 0.9, line[static_cast<std::size_t>(beat)], beat == 0 ? 0.9f : 0.75f, 0);
            break;
        }
        }
    }

    // The introduction thins the pattern, so the full beat enters with the melody: four of the
    // patterns keep only their hats or shaker, FourOnFloor a softer kick and its open hat. An
    // ending bar gets one kick and a cymbal whatever the pattern.
    void Drums(int bar, bool intro, bool ending)
    {
        const double start = bar * static_cast<double>(beats);
        if (ending) {
            Hit(Drum::Kick, start, 0.9f, 0);
            RenderCymbal(buffer, start * beatSeconds, 2.5, 0.7f, static_cast<std::uint32_t>(random.Next()));
            return;
        }
        const float hatPan = 0.35f;
        switch (plan.beat) {
        case Beat::Brushed:
            for (int eighth = 0; eighth < 2 * beats; ++eighth)
                Hit(Drum::Shaker, start + eighth * 0.5, eighth % 2 == 0 ? 0.5f : 0.35f, hatPan);
            if (!intro)
                Hit(Drum::Kick, start, 0.6f, 0);
            break;
        case Beat::Pop:
            for (int eighth = 0; eighth < 2 * beats; ++eighth)
                Hit(Drum::ClosedHat, start + eighth * 0.5, eighth % 2 == 0 ? 0.5f : 0.35f, hatPan);
            if (!intro) {
                Hit(Drum::Kick, start, 0.85f, 0);
                // Only in four: in a three-beat bar, beat 2 already belongs to the second snare,
                // which sits at beats - 1.
                if (beats == 4)
                    Hit(Drum::Kick, start + 2, 0.8f, 0);
                Hit(Drum::Snare, start + 1, 0.55f, -0.1f);
                Hit(Drum::Snare, start + beats - 1, 0.55f, -0.1f);
            }
            break;
        case Beat::FourOnFloor:
            for (int beat = 0; beat < beats; ++beat) {
                Hit(Drum::Kick, start + beat, intro ? 0.5f : 0.85f, 0);
                Hit(Drum::OpenHat, start + beat + 0.5, 0.3f, hatPan);
            }
            if (!intro) {
                Hit(Drum::Clap, start + 1, 0.5f, -0.15f);
                Hit(Drum::Clap, start + beats - 1, 0.5f, -0.15f);
            }
            break;
        case Beat::HalfTime:
            for (int beat = 0; beat < beats; ++beat)
                Hit(Drum::ClosedHat, start + beat, 0.45f, hatPan);
            if (!intro) {
                Hit(Drum::Kick, start, 0.85f, 0);
                Hit(Drum::Kick, start + 2.5, 0.7f, 0);
                Hit(Drum::Snare, start + 2, 0.6f, -0.1f);
            }
            break;
        case Beat::Shuffle:
            // Swung eighths: the off-beat falls two thirds of the way through the beat.
            for (int beat = 0; beat < beats; ++beat) {
                Hit(Drum::ClosedHat, start + beat, 0.5f, hatPan);
                Hit(Drum::ClosedHat, start + beat + 2.0 / 3.0, 0.3f, hatPan);
            }
            if (!intro) {
                Hit(Drum::Kick, start, 0.85f, 0);
                Hit(Drum::Kick, start + 2 + 2.0 / 3.0, 0.6f, 0);
                Hit(Drum::Snare, start + 1, 0.5f, -0.1f);
                Hit(Drum::Snare, start + beats - 1, 0.5f, -0.1f);
            }
            break;
        }
    }

private:
    const SongPlan& plan;
    StereoBuffer& buffer;
    Random& random;
    double beatSeconds;
    int beats; // a bar
};

/// Labels of the two-bar sections: 1, 2 and 3 are motifs; the final section comes home.
std::vector<int> SectionMotifs(int melodyBars)
{
    // Each label covers two bars, so a row needs half as many labels as melodyBars; the default
    // row fits 16 bars. Each row ends on 1, which brings the opening motif back at the close.
    switch (melodyBars) {
    case 6:
        return {1, 2, 1};
    case 8:
        return {1, 1, 2, 1};
    case 10:
        return {1, 1, 2, 2, 1};
    case 12:
        return {1, 1, 2, 2, 1, 1};
    default:
        return {1, 1, 2, 2, 1, 1, 3, 1};
    }
}

constexpr double kPieceTailSeconds = 1.2; // the last chord and the room ring out

// Four beats of 60 / bpm seconds: 2.5 s at 96 bpm. MelodyWriter counts four beats to a bar as
// well, so a generated song needs beatsPerBar to be 4 for tune and backing to line up.
double BarSeconds(const SongPlan& plan) { return 240.0 / plan.bpm; }

} // namespace

SongPlan PlanBackgroundMusic()
{
    SongPlan plan;
    // The seed picks the tune: another value gives other motifs over the same chords.
    plan.seed = 0xb6a'0001ull;
    plan.bpm = 96;
    plan.tonic = 65; // F major: warm and bright at once
    plan.mode = 0;
    // Chord roots as scale degrees, one a bar: F, D minor, B flat, C here, and B flat, C, A minor,
    // D minor in the second progression.
    plan.progressionA = {0, 5, 3, 4};
    plan.progressionB = {3, 4, 2, 5};
    plan.melodyBars = 16;
    plan.lead = Lead::ElectricPiano;
    plan.accompaniment = Accompaniment::Arpeggio;
    plan.bass = Bass::Round;
    plan.beat = Beat::Brushed;
    plan.reverb = {0.8f, 0.3f, 0.28f};
    plan.form = Form::Loop;
    return plan;
}

double SongLength(const SongPlan& plan)
{
    // A loop is exactly as long as its bars, so its end meets its first beat: 16 bars at 96 bpm
    // are 40 s. The same 16 bars as a piece take 17 * 2.5 + 1.2 = 43.7 s with introduction and
    // tail.
    if (plan.form == Form::Loop)
        return plan.melodyBars * BarSeconds(plan);
    return (1 + plan.melodyBars) * BarSeconds(plan) + kPieceTailSeconds;
}

StereoBuffer RenderSong(const SongPlan& plan)
{
    const bool loop = plan.form == Form::Loop;
    StereoBuffer buffer(SongLength(plan), loop ? StereoBuffer::Edges::Circular : StereoBuffer::Edges::Open);
    Random random(plan.seed);

    const std::vector<int> motifOfSection = SectionMotifs(plan.melodyBars);
    const std::vector<int> chords = BuildChords(plan, motifOfSection);
    std::array<std::vector<int>, 2> palette;
    // Draws three rhythms for the opening motif and three for the other two, so the contrasting
    // sections can move differently from the opening.
    for (auto& choices : palette)
        for (int i = 0; i < 3; ++i)
            choices.push_back(random.Range(0, static_cast<int>(kBarRhythms.size())));
    std::vector<Motif> motifs;
    for (int m = 0; m < 3; ++m)
        motifs.push_back(MakeMotif(random, palette[m == 0 ? 0 : 1]));

    MelodyWriter melody(plan, chords, random);
    for (std::size_t section = 0; section < motifOfSection.size(); ++section) {
        const Motif& motif = motifs[static_cast<std::size_t>(motifOfSection[section] - 1)];
        const bool last = section + 1 == motifOfSection.size();
        const bool answer = section % 2 == 1;
        // Odd sections answer the one before with a varied motif and a half cadence. The last
        // section takes the full cadence even when it is odd, and its motif is left unvaried, so
        // the opening is heard again before the close.
        const Ending ending = last ? Ending::FullCadence : answer ? Ending::HalfCadence : Ending::Open;
        melody.Write(answer && !last ? Vary(motif, random) : motif, static_cast<int>(section) * 2, ending);
    }

    const int introBars = loop ? 0 : 1;
    Performer performer(plan, buffer, random);
    const LeadVoice lead = MakeLead(plan.lead);
    for (const MelodyNote& note : melody.Notes()) {
        const int pitch = DegreeToPitch(plan, note.degree) + lead.octave;
        // The tune's beats count from the first melody bar, so the introduction is added here.
        // Notes sound for 95 percent of their length, which keeps repeated pitches apart.
        performer.Play(lead.instrument, introBars * 4 + note.beat, note.beats * 0.95, static_cast<float>(pitch), note.velocity, 0.05f);
    }

    const Instrument bass = MakeBass(plan.bass);
    const int bars = introBars + plan.melodyBars;
    for (int bar = 0; bar < bars; ++bar) {
        const int melodyBar = bar - introBars;
        // The introduction is melody bar -1 and stands on the tonic chord. After the last bar,
        // chords[0] is named as the next one, which is what a loop goes on to.
        const int chord = melodyBar < 0 ? 0 : chords[static_cast<std::size_t>(melodyBar)];
        const int nextChord = melodyBar + 1 < plan.melodyBars ? chords[static_cast<std::size_t>(melodyBar + 1)] : chords[0];
        const bool ending = !loop && bar == bars - 1;
        performer.Accompany(bar, chord, ending);
        performer.PlayBass(bass, bar, chord, nextChord, ending);
        performer.Drums(bar, melodyBar < 0, ending);
    }

    // The reverb adds to the signal, so the level is set only after it.
    ApplyReverb(buffer, plan.reverb);
    buffer.Normalise(0.16f, 0.89f);
    buffer.FadeOut(0.3);
    return buffer;
}

namespace {

/// Three pitches of a chord close together below the melody, as the generated songs voice them.
std::array<int, 3> ChordVoicing(const SongPlan& plan, const Arrangement::Chord& chord)
{
    // The same window as in Performer::Voicing, here for chords given in semitones from the tonic;
    // the two must change together to keep sounding alike. For tonic 60, a major chord on root 7
    // has 67, 71, 74, which fold to 55, 47, 50 and sort to 47, 50, 55.
    const int low = plan.tonic - 15;
    std::array<int, 3> pitches {};
    const std::array<int, 3> intervals {0, chord.minor ? 3 : 4, 7};
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        int pitch = plan.tonic + chord.root + intervals[i];
        while (pitch < low)
            pitch += 12;
        while (pitch >= low + 12)
            pitch -= 12;
        pitches[i] = pitch;
    }
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

// The fold of Performer::BassPitch for a pitch that is already in semitones: 67 becomes 43; 76
// becomes 52 and then 40.
int BassRegister(int pitch)
{
    pitch -= 24;
    while (pitch < 33)
        pitch += 12;
    while (pitch > 50)
        pitch -= 12;
    return pitch;
}

} // namespace

namespace {

// Uses the plan's own metre, unlike BarSeconds: three beats at 90 bpm last 2 s.
double ArrangementBarSeconds(const SongPlan& plan) { return plan.beatsPerBar * 60.0 / plan.bpm; }

/// Times the melody is played: once, or as often as makes minSeconds (at most four).
int ArrangementPasses(const SongPlan& plan, const Arrangement& arrangement, double minSeconds)
{
    const int bars = std::max<int>(1, static_cast<int>(arrangement.chords.size()));
    int passes = 1;
    // The 2 stands for the introduction and the closing chord. With 8 bars of 2 s and minSeconds
    // 60, one pass gives 21.2 s, two 37.2 s, three 53.2 s and four 69.2 s, so four are played. The
    // cap may leave a very short tune under minSeconds.
    while (passes < 4 && (2 + passes * bars) * ArrangementBarSeconds(plan) + kPieceTailSeconds < minSeconds)
        ++passes;
    return passes;
}

// How far the backing sits under the lead. Chords, bass and kick put their energy into few
// partials (the low ones most of all), so at equal loudness their fundamentals would stand
// above the tune's: the chords go about 9 dB under the lead, bass and drums 20 dB.
constexpr float kChordsGain = 0.35f;
constexpr float kLowGain = 0.1f;

} // namespace

// RenderArrangement plays this very list, so the same arguments give a caller the notes as they
// are scheduled, apart from the few milliseconds of looseness that Play adds.
std::vector<SoundedNote> MelodyTimeline(const SongPlan& plan, const Arrangement& arrangement, double minSeconds)
{
    const int bars = std::max<int>(1, static_cast<int>(arrangement.chords.size()));
    const int passes = ArrangementPasses(plan, arrangement, minSeconds);
    const double beatSeconds = 60.0 / plan.bpm;
    const int octave = MakeLead(plan.lead).octave;
    std::vector<SoundedNote> timeline;
    for (int pass = 0; pass < passes; ++pass) {
        // Leaves the introduction bar free: with 8 bars of 4 beats, the first pass starts at beat
        // 4 and the second at beat 36. Passes start on a bar line, so a note's place in its bar
        // follows from its own beat alone.
        const double first = (1 + pass * bars) * static_cast<double>(plan.beatsPerBar);
        for (const Arrangement::Note& note : arrangement.melody)
            timeline.push_back({(first + note.beat) * beatSeconds, note.beats * 0.95 * beatSeconds, plan.tonic + note.pitch + octave,
                std::fmod(note.beat, plan.beatsPerBar)});
    }
    return timeline;
}

StereoBuffer RenderArrangement(const SongPlan& plan, const Arrangement& arrangement, double minSeconds)
{
    const int bars = std::max<int>(1, static_cast<int>(arrangement.chords.size()));
    const double barSeconds = ArrangementBarSeconds(plan);
    // A bar of introduction, the passes, the closing chord and the room's tail.
    const int passes = ArrangementPasses(plan, arrangement, minSeconds);
    const int totalBars = 2 + passes * bars;
    const double seconds = totalBars * barSeconds + kPieceTailSeconds;
    StereoBuffer buffer(seconds, StereoBuffer::Edges::Open);
    StereoBuffer backing(seconds, StereoBuffer::Edges::Open);
    Random random(plan.seed);
    StereoBuffer low(seconds, StereoBuffer::Edges::Open);
    // One performer for each buffer, so lead, chords and low parts can be weighted separately in
    // the mix. They share one generator, so the order of the calls below is part of the result.
    Performer melody(plan, buffer, random);
    Performer chords(plan, backing, random);
    Performer rhythm(plan, low, random); // bass and drums
    const LeadVoice lead = MakeLead(plan.lead);
    const Instrument bass = MakeBass(plan.bass);
    // Bar 0 and the bars after the last pass stand on the home chord. With 8 chords and two
    // passes, bar 9 is the first chord again and bar 17 the closing one; the look-ahead to bar 18
    // gets home as well.
    const auto chordAt = [&](int bar) {
        if (bar < 1 || bar > passes * bars)
            return arrangement.home;
        return arrangement.chords[static_cast<std::size_t>((bar - 1) % bars)];
    };

    // Each note of the tune makes room for the next: a long release would hold the last
    // pitch over the new one (the room still rings after both).
    Instrument leadVoice = lead.instrument;
    leadVoice.envelope.release = std::min(leadVoice.envelope.release, 0.06f);
    const double beatSeconds = 60.0 / plan.bpm;
    for (const SoundedNote& note : MelodyTimeline(plan, arrangement, minSeconds)) {
        // The same accents as in the generated tunes: 0.9 on the first beat, 0.8 on other whole
        // beats, 0.7 between them. The tolerance allows for small rounding in the beat values.
        const float accent = note.beatInBar < 1e-6 ? 0.9f : std::fmod(note.beatInBar, 1.0) < 1e-6 ? 0.8f : 0.7f;
        // Play expects beats, so the seconds of the timeline are turned back.
        melody.Play(leadVoice, note.start / beatSeconds, note.seconds / beatSeconds, static_cast<float>(note.pitch),
            accent + random.Range(-0.05f, 0.05f), 0.05f);
    }
    for (int bar = 0; bar < totalBars; ++bar) {
        const bool ending = bar == totalBars - 1;
        const Arrangement::Chord chord = chordAt(bar);
        const Arrangement::Chord next = chordAt(bar + 1);
        const int root = plan.tonic + chord.root;
        chords.AccompanyVoicing(bar, ChordVoicing(plan, chord), ending);
        // Root, third and fifth are folded one by one, so the walking line stays in the bass
        // register even when the chord itself spans more.
        rhythm.PlayBassLine(bass, bar, BassRegister(root), BassRegister(root + (chord.minor ? 3 : 4)), BassRegister(root + 7),
            BassRegister(plan.tonic + next.root), ending);
        rhythm.Drums(bar, bar == 0, ending);
    }
    const std::span<float> mixed = buffer.Samples();
    const std::span<const float> under = backing.Samples();
    const std::span<const float> bassLine = low.Samples();
    // The buffers were made with the same duration, so one index fits all three. Mixing before the
    // reverb puts the parts in one room, and the levelling then acts on their sum.
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] += kChordsGain * under[i] + kLowGain * bassLine[i];
    ApplyReverb(buffer, plan.reverb);
    buffer.Normalise(0.16f, 0.89f);
    buffer.FadeOut(0.3);
    return buffer;
}
