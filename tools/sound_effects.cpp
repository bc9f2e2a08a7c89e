/*
 * Synthesises four short game sounds, each built from scratch on every call. A public function
 * makes a buffer of fixed length in seconds, sets up an instrument, renders notes at set times
 * into that buffer, then normalises it and fades its end. Reverb comes before those last two
 * steps, except in the buzz, which has none. All seeds are constants, so no variation is drawn
 * from call to call.
 */
#include "tools/sound_effects.h"

#include "engine/core/random.h"

#include <array>

namespace {

Instrument Bell()
{
    Instrument bell;
    bell.kind = Instrument::Kind::Fm;
    bell.fmRatio = 3.5f;
    bell.fmIndex = 2.5f;
    bell.fmIndexDecay = 0.25f;
    bell.envelope = {0.002f, 0.35f, 0.0f, 0.3f};
    bell.gain = 0.6f;
    return bell;
}

// Static because instruments keep only the table's address, which must stay valid after this
// function returns.
const Wavetable& BuzzTable()
{
    // Odd and even harmonics that fall slowly: a rough, nasal tone.
    static const Wavetable table(std::array {1.0f, 0.8f, 0.7f, 0.6f, 0.5f, 0.45f, 0.4f, 0.35f, 0.3f, 0.25f});
    return table;
}

const Wavetable& BrassTable()
{
    static const Wavetable table(std::array {1.0f, 0.75f, 0.55f, 0.42f, 0.3f, 0.22f, 0.15f, 0.1f});
    return table;
}

const Wavetable& CoinTable()
{
    static const Wavetable table(std::array {1.0f, 0.0f, 0.3f, 0.0f, 0.15f});
    return table;
}

} // namespace

StereoBuffer RightAnswerChime()
{
    StereoBuffer buffer(1.1, StereoBuffer::Edges::Open);
    const Instrument bell = Bell();
    // C6 E6 G6 C7, quick and rising.
    constexpr std::array<float, 4> kPitches {84, 88, 91, 96};
    // Starts are 0.075 s apart, so the last note begins at 0.225 s. It alone is held for 0.5 s,
    // ending at 0.725 s and leaving the rest of the 1.1 s to the tail.
    for (std::size_t i = 0; i < kPitches.size(); ++i)
        RenderNote(buffer, bell, {0.075 * static_cast<double>(i), i + 1 == kPitches.size() ? 0.5 : 0.12, kPitches[i], 0.8f,
                                     -0.3f + 0.2f * static_cast<float>(i)},
            static_cast<std::uint32_t>(i + 1));
    // The order matters: levels are set with the reverb already in the mix, and the fade comes
    // last so that no later step alters the ending.
    ApplyReverb(buffer, {0.75f, 0.3f, 0.25f});
    buffer.Normalise(0.2f, 0.85f);
    buffer.FadeOut(0.1);
    return buffer;
}

StereoBuffer WrongAnswerBuzz()
{
    StereoBuffer buffer(0.65, StereoBuffer::Edges::Open);
    Instrument buzz;
    buzz.kind = Instrument::Kind::Table;
    buzz.table = &BuzzTable();
    buzz.detuneCents = 28; // the beating of two close tones is what makes it sound wrong
    buzz.envelope = {0.008f, 0.2f, 0.8f, 0.04f};
    buzz.gain = 0.5f;
    RenderNote(buffer, buzz, {0.0, 0.2, 52, 0.9f, 0}, 1); // E3
    RenderNote(buffer, buzz, {0.25, 0.3, 48, 0.9f, 0}, 2); // C3
    buffer.Normalise(0.25f, 0.85f);
    buffer.FadeOut(0.05);
    return buffer;
}

StereoBuffer LevelFinishedFanfare()
{
    StereoBuffer buffer(2.8, StereoBuffer::Edges::Open);
    Instrument brass;
    brass.kind = Instrument::Kind::Table;
    brass.table = &BrassTable();
    brass.detuneCents = 7;
    brass.envelope = {0.03f, 0.3f, 0.75f, 0.15f};
    brass.vibratoSemitones = 0.1f;
    brass.vibratoDelay = 0.3f;
    brass.gain = 0.3f;
    // Three quick pickups on G4, then C5 E5 G5 and a held C major chord.
    struct Hit {
        double start;
        double length;
        float pitch;
    };
    constexpr std::array<Hit, 6> kLine {{{0.0, 0.1, 67}, {0.13, 0.1, 67}, {0.26, 0.1, 67}, {0.4, 0.22, 72}, {0.65, 0.22, 76}, {0.9, 1.2, 79}}};
    // One counter runs through line, chord, kick and cymbal (1 to 11), so adding a hit shifts the
    // seeds of everything after it.
    std::uint32_t seed = 1;
    for (const Hit& hit : kLine)
        RenderNote(buffer, brass, {hit.start, hit.length, hit.pitch, 0.85f, 0.1f}, seed++);
    // These start and stop with the line's last G5, which supplies the chord's fifth. All end at
    // 2.1 s, leaving 0.7 s to ring.
    for (float pitch : {60.0f, 64.0f, 72.0f})
        RenderNote(buffer, brass, {0.9, 1.2, pitch, 0.6f, pitch < 70 ? -0.35f : 0.35f}, seed++);
    RenderDrum(buffer, Drum::Kick, 0.9, 0.8f, 0, seed++);
    RenderCymbal(buffer, 0.9, 1.6, 0.6f, seed++);
    ApplyReverb(buffer, {0.8f, 0.3f, 0.28f});
    buffer.Normalise(0.2f, 0.88f);
    buffer.FadeOut(0.3);
    return buffer;
}

StereoBuffer CoinSparkle()
{
    StereoBuffer buffer(1.0, StereoBuffer::Edges::Open);
    Instrument coin;
    coin.kind = Instrument::Kind::Table;
    coin.table = &CoinTable();
    coin.envelope = {0.002f, 0.12f, 0.0f, 0.08f};
    coin.gain = 0.45f;
    RenderNote(buffer, coin, {0.0, 0.06, 83, 0.9f, 0}, 1); // B5
    Instrument ring = coin;
    ring.envelope = {0.002f, 0.3f, 0.0f, 0.2f};
    RenderNote(buffer, ring, {0.06, 0.3, 88, 0.9f, 0}, 2); // E6
    // Glitter: short bell pings high up on a pentatonic scale, scattered and fading.
    Instrument ping = Bell();
    ping.envelope = {0.001f, 0.12f, 0.0f, 0.1f};
    ping.gain = 0.3f;
    constexpr std::array<float, 5> kGlitter {96, 98, 100, 103, 105};
    // The draws are taken in a fixed order, so an extra one changes every later ping.
    Random random(0x601d);
    for (int i = 0; i < 8; ++i) {
        // The jitter stays below the 0.07 s step, so pings never swap order; the last starts
        // between 0.61 and 0.64 s.
        const double start = 0.12 + 0.07 * i + random.Range(0.0f, 0.03f);
        // Relies on the integer Range excluding its upper bound, since 5 would index past the end.
        const float pitch = kGlitter[static_cast<std::size_t>(random.Range(0, static_cast<int>(kGlitter.size())))];
        RenderNote(buffer, ping, {start, 0.05, pitch, 0.8f - 0.07f * static_cast<float>(i), random.Range(-0.7f, 0.7f)},
            static_cast<std::uint32_t>(i + 3));
    }
    ApplyReverb(buffer, {0.7f, 0.25f, 0.2f});
    buffer.Normalise(0.18f, 0.85f);
    buffer.FadeOut(0.1);
    return buffer;
}
