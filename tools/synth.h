#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

/// Sample rate of every generated sound.
inline constexpr int kSynthRate = 44100;

/// Interleaved stereo samples that notes are added into. A circular buffer wraps what runs
/// past its end (release tails, reverb) onto its start, so a loop made in it joins without
/// a seam.
class StereoBuffer {
public:
    enum class Edges { Open, Circular };

    StereoBuffer(double seconds, Edges edges);

    [[nodiscard]] std::int64_t Frames() const { return frames; }
    [[nodiscard]] bool Circular() const { return edges == Edges::Circular; }
    [[nodiscard]] std::span<float> Samples() { return samples; }
    [[nodiscard]] std::span<const float> Samples() const { return samples; }

    /// Adds a stereo sample at frame; frames outside are dropped (open) or wrapped (circular).
    void Add(std::int64_t frame, float left, float right)
    {
        if (edges == Edges::Circular)
            frame = ((frame % frames) + frames) % frames;
        else if (frame < 0 || frame >= frames)
            return;
        samples[static_cast<std::size_t>(frame * 2)] += left;
        samples[static_cast<std::size_t>(frame * 2 + 1)] += right;
    }

    /// Adds a mono signal from frame first on, at the two sides' gains; edges as Add().
    void AddMono(std::int64_t first, std::span<const float> mono, float left, float right);

    /// Scales to an RMS of targetRms, but no further than a peak of peakLimit.
    void Normalise(float targetRms, float peakLimit);
    /// Fades the last seconds out (open buffers only; a loop has no end).
    void FadeOut(double seconds);

private:
    std::int64_t frames;
    Edges edges;
    std::vector<float> samples;
};

/// One cycle of a band-limited waveform made of the given harmonic amplitudes; read with
/// linear interpolation, which is cheap enough for thousands of notes.
class Wavetable {
public:
    explicit Wavetable(std::span<const float> harmonics);
    /// phase in cycles; any value.
    [[nodiscard]] float At(double phase) const
    {
        double position = (phase - std::floor(phase)) * kSize;
        auto index = static_cast<std::size_t>(position);
        if (index >= kSize) // rounding of a phase a hair below a whole cycle
            index = 0, position = 0;
        const float fraction = static_cast<float>(position - static_cast<double>(index));
        return table[index] + (table[index + 1] - table[index]) * fraction;
    }
    /// phase in [0, 1): the oscillators keep their phases there, which saves the floor.
    [[nodiscard]] float AtCycle(float phase) const
    {
        const float position = phase * kSize;
        const auto index = static_cast<std::size_t>(position) & (kSize - 1);
        const float fraction = position - static_cast<float>(static_cast<std::size_t>(position));
        return table[index] + (table[index + 1] - table[index]) * fraction;
    }
    [[nodiscard]] static const Wavetable& Sine();

private:
    static constexpr std::size_t kSize = 2048;
    std::array<float, kSize + 1> table {}; // one guard value, so At() never wraps its index
};

/// A small deterministic white-noise source.
class Noise {
public:
    explicit Noise(std::uint32_t seed)
        : state(seed ? seed : 0x9e3779b9u)
    {
    }
    /// A value in [-1, 1).
    float Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

/// How a note's loudness moves: a linear attack, an exponential fall to the sustain level
/// (decay is the time constant), and an exponential release after the note ends.
struct Envelope {
    float attack = 0.01f;
    float decay = 0.3f;
    float sustain = 0.7f;
    float release = 0.2f;

    /// Seconds the release rings after the note ends: four time constants, down to 2 %,
    /// below hearing under the rest of the music and the room.
    [[nodiscard]] double Tail() const { return release * 4.0; }
};

/// Walks an envelope one frame at a time with multiplications only: notes are rendered
/// sample by sample, and an exponential per sample would dominate the generator's time.
class EnvelopeCursor {
public:
    EnvelopeCursor(const Envelope& envelope, double noteLength);
    float Next()
    {
        if (frame < noteFrames) {
            if (frame < attackFrames)
                held = static_cast<float>(frame) / static_cast<float>(attackFrames);
            else {
                held = sustain + (1.0f - sustain) * decayLevel;
                decayLevel *= decayStep;
            }
        } else {
            held *= releaseStep;
        }
        ++frame;
        return held;
    }

private:
    std::int64_t frame = 0;
    std::int64_t attackFrames;
    std::int64_t noteFrames;
    float sustain;
    float decayLevel = 1;
    float decayStep;
    float releaseStep;
    float held = 0;
};

/// The sound of one voice.
struct Instrument {
    enum class Kind { Table, Fm, Pluck };

    Kind kind = Kind::Table;
    const Wavetable* table = nullptr; // Kind::Table
    float detuneCents = 0; // a second, detuned oscillator for width; 0 for none
    float fmRatio = 1; // Kind::Fm: modulator frequency over carrier frequency
    float fmIndex = 0; // Kind::Fm: modulation depth at the start, in radians
    float fmIndexDecay = 0.5f; // seconds for the depth to fall to a third
    float pluckDamping = 0.996f; // Kind::Pluck: how long a string rings (closer to 1 rings longer)
    float pluckBrightness = 0.5f; // Kind::Pluck: 0 dark .. 1 bright attack
    Envelope envelope;
    float vibratoSemitones = 0;
    float vibratoRate = 5.5f;
    float vibratoDelay = 0.25f;
    float gain = 1;
};

/// A note to play: start and length in seconds, MIDI pitch (fractions allowed), loudness
/// 0..1 and pan -1 (left) .. 1 (right).
struct Note {
    double start = 0;
    double length = 0;
    float pitch = 60;
    float velocity = 0.8f;
    float pan = 0;
};

[[nodiscard]] float PitchToHertz(float pitch);

void RenderNote(StereoBuffer& buffer, const Instrument& instrument, const Note& note, std::uint32_t seed);

enum class Drum { Kick, Snare, ClosedHat, OpenHat, Shaker, Clap };
void RenderDrum(StereoBuffer& buffer, Drum drum, double start, float velocity, float pan, std::uint32_t seed);

/// A rising noise wash, for the end of a fanfare.
void RenderCymbal(StereoBuffer& buffer, double start, double length, float velocity, std::uint32_t seed);

struct ReverbSettings {
    float roomSize = 0.78f; // comb feedback; longer tail when larger (below 1)
    float damping = 0.3f; // how fast the high frequencies of the tail die
    float wet = 0.25f;
};
/// A small stereo room added to the dry sound; in a circular buffer the tail runs across
/// the seam.
void ApplyReverb(StereoBuffer& buffer, const ReverbSettings& settings);
