#include "tools/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

/// Equal-power pan: the sum of both sides' power stays the same across the field.
std::pair<float, float> PanGains(float pan)
{
    // Maps -1..1 to an angle of 0..pi/2. Pan 0 gives pi/4 and 0.707 on both sides; -1 gives 1 and
    // 0. Clamping keeps a pan outside the range from turning a gain negative.
    const double angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// Rounds to the nearest frame, so 0.01 s is 441 frames and 0.012 s (529.2) is 529.
std::int64_t ToFrame(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * kSynthRate)); }

/// A phase in cycles moved on by step (less than a cycle) and kept in [0, 1).
float Advance(float phase, float step)
{
    // One subtraction is enough because phase and step are both below 1, so their sum is below 2:
    // 0.9 + 0.3 becomes 0.2.
    phase += step;
    return phase >= 1.0f ? phase - 1.0f : phase;
}

/// Pitch factor of each frame: the instrument's vibrato, faded in after its delay.
class Vibrato {
public:
    // Turns semitones into a relative frequency change once, so Next() needs no exponential: half
    // a semitone gives a depth of about 0.029.
    explicit Vibrato(const Instrument& instrument)
        : depth(static_cast<float>(instrument.vibratoSemitones * std::numbers::ln2 / 12))
        , delayFrames(ToFrame(instrument.vibratoDelay))
        , fadeFrames(ToFrame(0.3))
        , step(instrument.vibratoRate / kSynthRate)
    {
    }
    float Next()
    {
        // With a depth of 0 the counter is never touched. Otherwise it advances on every call,
        // during the delay and after it, which is what the fade below is measured from.
        if (depth == 0 || frame++ < delayFrames)
            return 1.0f;
        // The counter has already moved on, so the fade starts at 1/13230 and reaches 1 after 0.3
        // s.
        const float fade = std::min(1.0f, static_cast<float>(frame - delayFrames) / static_cast<float>(fadeFrames));
        phase = Advance(phase, step);
        // 2^(s/12) is 1 + s ln2 / 12 to well within a cent for a vibrato's fraction of a semitone.
        return 1.0f + depth * fade * Wavetable::Sine().AtCycle(phase);
    }

private:
    float depth;
    std::int64_t delayFrames;
    std::int64_t fadeFrames;
    float step;
    float phase = 0;
    std::int64_t frame = 0;
};

/// The samples of one note before they are panned into the buffer; one per thread, kept
/// between notes so rendering thousands of them does not allocate each time.
std::vector<float>& NoteScratch(std::int64_t frames)
{
    // The reference is valid for one note at a time: the next call on the same thread overwrites
    // the samples and may move them. assign() also clears what the last note left. The frame count
    // must not be negative, as the cast would make it huge.
    thread_local std::vector<float> scratch;
    scratch.assign(static_cast<std::size_t>(frames), 0.0f);
    return scratch;
}

// Includes the release: a note of 1 s with the default release of 0.2 s takes 1.8 s, or 79380
// frames.
std::int64_t NoteFrames(const Instrument& instrument, const Note& note)
{
    return ToFrame(note.length + instrument.envelope.Tail());
}

void AddPanned(StereoBuffer& buffer, const Note& note, std::span<const float> mono)
{
    const auto [left, right] = PanGains(note.pan);
    buffer.AddMono(ToFrame(note.start), mono, left, right);
}

void RenderOscillator(StereoBuffer& buffer, const Instrument& instrument, const Note& note)
{
    const Wavetable& table = instrument.table ? *instrument.table : Wavetable::Sine();
    const double hertz = PitchToHertz(note.pitch);
    std::vector<float>& out = NoteScratch(NoteFrames(instrument, note));
    EnvelopeCursor envelope(instrument.envelope, note.length);
    Vibrato vibrato(instrument);
    const auto step = static_cast<float>(hertz / kSynthRate);
    const auto step2 = static_cast<float>(hertz * std::exp2(instrument.detuneCents / 1200.0) / kSynthRate);
    const float level = instrument.gain * note.velocity;
    const bool pair = instrument.detuneCents != 0;
    float phase = 0;
    float phase2 = 0.37f; // apart from the first, so the pair starts wide, not as one loud wave
    for (float& sample : out) {
        const float bend = vibrato.Next();
        float value = table.AtCycle(phase);
        phase = Advance(phase, step * bend);
        if (pair) {
            // The detuned twin is the quieter: as equals the two would cancel to silence
            // once a beat of their difference, and the note would seem to drop out.
            value = 0.65f * value + 0.35f * table.AtCycle(phase2);
            phase2 = Advance(phase2, step2 * bend);
        }
        sample = value * level * envelope.Next();
    }
    AddPanned(buffer, note, out);
}

// The modulator's sine is added to the carrier's phase when the table is read, not to the stored
// phase, so the carrier keeps its own pitch while the timbre changes.
void RenderFm(StereoBuffer& buffer, const Instrument& instrument, const Note& note)
{
    const Wavetable& sine = Wavetable::Sine();
    const double hertz = PitchToHertz(note.pitch);
    std::vector<float>& out = NoteScratch(NoteFrames(instrument, note));
    EnvelopeCursor envelope(instrument.envelope, note.length);
    Vibrato vibrato(instrument);
    const auto step = static_cast<float>(hertz / kSynthRate);
    const float ratio = instrument.fmRatio;
    // The depth is kept in cycles of the carrier's phase and falls by a constant factor.
    auto depth = static_cast<float>(instrument.fmIndex / kTwoPi);
    // After fmIndexDecay seconds the depth is 1/e of its start, about 37 %, and the tone moves
    // towards a pure sine.
    const auto depthStep = static_cast<float>(std::exp(-1.0 / (instrument.fmIndexDecay * kSynthRate)));
    const float level = instrument.gain * note.velocity;
    float carrier = 0;
    float modulator = 0;
    for (float& sample : out) {
        const float bend = vibrato.Next();
        // At() is needed here because the offset can push the phase below 0 or past 1; the
        // modulator's own phase stays in range, so AtCycle() will do.
        const float value = sine.At(carrier + depth * sine.AtCycle(modulator));
        carrier = Advance(carrier, step * bend);
        // The bend scales both oscillators, which keeps their frequency ratio, and so the timbre,
        // steady under vibrato.
        modulator = Advance(modulator, step * ratio * bend);
        depth *= depthStep;
        sample = value * level * envelope.Next();
    }
    AddPanned(buffer, note, out);
}

/// A plucked string: a burst of noise circulating through a delay line of one period,
/// smoothed on every pass, so the highs die first as on a real string.
void RenderPluck(StereoBuffer& buffer, const Instrument& instrument, const Note& note, std::uint32_t seed)
{
    const double hertz = PitchToHertz(note.pitch);
    // One trip round the loop must last exactly one period. Each slot is refilled from
    // itself and the slot read next, which takes half a sample off the line's whole samples;
    // a first-order allpass adds the fraction left over (kept in 0.1 .. 1.1 samples, where its
    // delay is nearly flat over the string's partials). Whole samples alone would play high
    // notes up to half a semitone sharp.
    const double loop = std::max(2.6, kSynthRate / hertz + 0.5);
    const auto period = static_cast<std::size_t>(std::floor(loop - 0.1));
    const double fraction = loop - static_cast<double>(period);
    const auto allpass = static_cast<float>((1.0 - fraction) / (1.0 + fraction));
    float allpassIn = 0;
    float allpassOut = 0;
    std::vector<float> line(period);
    Noise noise(seed);
    float smooth = 0;
    const float keep = 1.0f - instrument.pluckBrightness;
    // The string starts in the shape of a pluck a fifth of its length from the bridge (a
    // triangle, whose partials fall off as 1/n^2, so the fundamental carries the note), roughened
    // by filtered noise for the attack's grain; without its mean, which would never die away.
    constexpr double kPluckPoint = 0.2;
    double mean = 0;
    for (std::size_t i = 0; i < period; ++i) {
        smooth = keep * smooth + (1.0f - keep) * noise.Next();
        const double place = static_cast<double>(i) / static_cast<double>(period);
        const double shape = place < kPluckPoint ? place / kPluckPoint : (1.0 - place) / (1.0 - kPluckPoint);
        line[i] = static_cast<float>(0.8 * shape) + 0.5f * smooth;
        mean += line[i];
    }
    mean /= static_cast<double>(period);
    for (float& value : line)
        value -= static_cast<float>(mean);
    std::vector<float>& out = NoteScratch(NoteFrames(instrument, note));
    EnvelopeCursor envelope(instrument.envelope, note.length);
    const float level = instrument.gain * note.velocity;
    const float damping = instrument.pluckDamping * 0.5f;
    std::size_t cursor = 0;
    for (float& sample : out) {
        const std::size_t next = cursor + 1 == period ? 0 : cursor + 1;
        const float value = line[cursor];
        const float smoothed = damping * (line[cursor] + line[next]);
        allpassOut = allpass * (smoothed - allpassOut) + allpassIn;
        allpassIn = smoothed;
        line[cursor] = allpassOut;
        cursor = next;
        sample = value * level * envelope.Next();
    }
    AddPanned(buffer, note, out);
}

/// One-pole filters over noise, enough for the drum kit.
struct OnePole {
    float state = 0;
    // Moves the state a fraction of the way to the input: with 0.25, a jump from 0 to 1 gives
    // 0.25, then 0.4375. An amount of 1 passes the input through. Subtracting the result from the
    // input leaves the highs, which is how the drums get their hiss.
    float LowPass(float input, float amount)
    {
        state += amount * (input - state);
        return state;
    }
};

/// Lowpass-feedback comb and allpass of the room.
class Comb {
public:
    explicit Comb(std::size_t length)
        : line(length)
    {
    }
    float Process(float input, float feedback, float damping)
    {
        // The slot at the cursor holds what was written one full line ago, so it must be read
        // before it is overwritten.
        const float out = line[cursor];
        // The filter sits in the feedback path only: each trip round loses more highs, while the
        // returned echo is the unfiltered line. Feedback has to stay below 1 for the echoes to die
        // away.
        filtered = out * (1 - damping) + filtered * damping;
        line[cursor] = input + filtered * feedback;
        cursor = cursor + 1 == line.size() ? 0 : cursor + 1;
        return out;
    }

private:
    std::vector<float> line;
    std::size_t cursor = 0;
    float filtered = 0;
};

class Allpass {
public:
    explicit Allpass(std::size_t length)
        : line(length)
    {
    }
    // A single input of 1 comes out as -1 at once, then as 1 after one line length, 0.5 after two
    // and 0.25 after three, which thickens the combs' echoes.
    float Process(float input)
    {
        const float delayed = line[cursor];
        const float out = delayed - input;
        line[cursor] = input + delayed * 0.5f;
        cursor = cursor + 1 == line.size() ? 0 : cursor + 1;
        return out;
    }

private:
    std::vector<float> line;
    std::size_t cursor = 0;
};

/// One side of the room; the right side's lines are a little longer, which decorrelates
/// the two sides and makes the tail wide.
class RoomSide {
public:
    explicit RoomSide(std::size_t spread)
    {
        // Mutually prime lengths (in frames) so the echoes do not pile up on one period.
        for (std::size_t length : {1116u, 1277u, 1356u, 1491u})
            combs.emplace_back(length + spread);
        for (std::size_t length : {556u, 441u})
            allpasses.emplace_back(length + spread);
    }
    float Process(float input, const ReverbSettings& settings)
    {
        float sum = 0;
        // The combs run side by side on the same input and are summed; the allpasses below run in
        // series, each taking the previous one's output.
        for (Comb& comb : combs)
            sum += comb.Process(input, settings.roomSize, settings.damping);
        for (Allpass& allpass : allpasses)
            sum = allpass.Process(sum);
        return sum;
    }

private:
    std::vector<Comb> combs;
    std::vector<Allpass> allpasses;
};

} // namespace

// There is at least one frame even for zero seconds, so wrapping never divides by zero. The sample
// vector is sized from the frames member, which must stay declared before it.
StereoBuffer::StereoBuffer(double seconds, Edges edges)
    : frames(std::max<std::int64_t>(1, ToFrame(seconds)))
    , edges(edges)
    , samples(static_cast<std::size_t>(frames * 2), 0.0f)
{
}

void StereoBuffer::AddMono(std::int64_t first, std::span<const float> mono, float left, float right)
{
    auto count = static_cast<std::int64_t>(mono.size());
    std::int64_t skip = 0;
    if (edges == Edges::Circular) {
        // The second modulo handles negative starts: in 100 frames, -5 becomes 95.
        first = ((first % frames) + frames) % frames;
    } else {
        if (first < 0) {
            skip = -first;
            first = 0;
        }
        // The limit is an index into mono, so skipped samples count towards it. With 100 frames, a
        // start of -5 and 200 samples, indices 5 to 104 are used. A start past the end gives a
        // limit of zero or less and adds nothing.
        count = std::min(count, frames - first + skip);
    }
    // Runs of frames up to the end of the buffer; a circular buffer continues at its start.
    std::int64_t frame = first;
    for (std::int64_t i = skip; i < count; ++i) {
        // Reached by circular buffers only, since the limit above stops an open one first. A
        // signal longer than the loop goes round again and adds onto itself.
        if (frame == frames)
            frame = 0;
        const float value = mono[static_cast<std::size_t>(i)];
        samples[static_cast<std::size_t>(frame * 2)] += value * left;
        samples[static_cast<std::size_t>(frame * 2 + 1)] += value * right;
        ++frame;
    }
}

void StereoBuffer::Normalise(float targetRms, float peakLimit)
{
    double sumSquares = 0;
    float peak = 0;
    for (float value : samples) {
        sumSquares += static_cast<double>(value) * value;
        peak = std::max(peak, std::abs(value));
    }
    const double rms = std::sqrt(sumSquares / static_cast<double>(samples.size()));
    // A silent buffer is left as it is; the divisions below need both values above zero.
    if (rms <= 0 || peak <= 0)
        return;
    // The smaller gain wins: an RMS of 0.05 aimed at 0.1 asks for 2, but a peak of 0.5 limited to
    // 0.9 allows 1.8, so 1.8 is used.
    const float gain = std::min(static_cast<float>(targetRms / rms), peakLimit / peak);
    for (float& value : samples)
        value *= gain;
}

void StereoBuffer::FadeOut(double seconds)
{
    if (Circular())
        return;
    const std::int64_t length = std::min(frames, ToFrame(seconds));
    // Works backwards from the last frame, which gets a gain of 0. Over four frames the gains from
    // the end are 0, 0.25, 0.5 and 0.75. A fade longer than the buffer is shortened to it.
    for (std::int64_t i = 0; i < length; ++i) {
        const float gain = static_cast<float>(i) / static_cast<float>(length);
        const std::int64_t frame = frames - 1 - i;
        samples[static_cast<std::size_t>(frame * 2)] *= gain;
        samples[static_cast<std::size_t>(frame * 2 + 1)] *= gain;
    }
}

// The first entry is the fundamental, the next the second harmonic, and so on. The sum is scaled
// to a peak of 1, so the amplitudes matter only relative to each other; with no harmonics the
// table stays zero.
Wavetable::Wavetable(std::span<const float> harmonics)
{
    float peak = 0;
    for (std::size_t i = 0; i < kSize; ++i) {
        double value = 0;
        for (std::size_t h = 0; h < harmonics.size(); ++h)
            value += harmonics[h] * std::sin(kTwoPi * static_cast<double>((h + 1) * i) / kSize);
        table[i] = static_cast<float>(value);
        peak = std::max(peak, std::abs(table[i]));
    }
    if (peak > 0)
        for (float& value : table)
            value /= peak;
    // Interpolation from the last real entry reads this one, so it must equal the first for the
    // cycle to close without a step.
    table[kSize] = table[0];
}

const Wavetable& Wavetable::Sine()
{
    // Built on the first call and kept for the rest of the program, so callers may hold the
    // reference.
    static const Wavetable sine(std::array {1.0f});
    return sine;
}

// The attack lasts at least one frame, as Next() divides by it. The two steps are per-frame
// factors: after decay seconds the distance to the sustain level is 1/e of what it was. Release
// multiplies the last level reached, so a note that ends during its attack fades from there
// without a jump.
EnvelopeCursor::EnvelopeCursor(const Envelope& envelope, double noteLength)
    : attackFrames(std::max<std::int64_t>(1, ToFrame(envelope.attack)))
    , noteFrames(ToFrame(noteLength))
    , sustain(envelope.sustain)
    , decayStep(static_cast<float>(std::exp(-1.0 / (envelope.decay * kSynthRate))))
    , releaseStep(static_cast<float>(std::exp(-1.0 / (envelope.release * kSynthRate))))
{
}

// Pitch 69 is 440 Hz and 12 steps double it: 81 gives 880 Hz, 60 about 261.6 Hz.
float PitchToHertz(float pitch) { return static_cast<float>(440.0 * std::exp2((pitch - 69.0) / 12.0)); }

// The seed matters only to plucked strings, where the same seed repeats the same burst.
void RenderNote(StereoBuffer& buffer, const Instrument& instrument, const Note& note, std::uint32_t seed)
{
    switch (instrument.kind) {
    case Instrument::Kind::Table:
        RenderOscillator(buffer, instrument, note);
        return;
    case Instrument::Kind::Fm:
        RenderFm(buffer, instrument, note);
        return;
    case Instrument::Kind::Pluck:
        RenderPluck(buffer, instrument, note, seed);
        return;
    }
}

namespace {

/// exp(-t / seconds) one frame at a time.
class Decay {
public:
    explicit Decay(double seconds)
        : step(static_cast<float>(std::exp(-1.0 / (seconds * kSynthRate))))
    {
    }
    float Next()
    {
        // Returns the level before stepping it, so the first value is exactly 1.
        const float value = level;
        level *= step;
        return value;
    }

private:
    float level = 1;
    float step;
};

} // namespace

// Each case fills the scratch samples at full level; velocity and pan are applied once at the end
// for all of them.
void RenderDrum(StereoBuffer& buffer, Drum drum, double start, float velocity, float pan, std::uint32_t seed)
{
    const Wavetable& sine = Wavetable::Sine();
    const double length = drum == Drum::Kick ? 0.45 : drum == Drum::OpenHat ? 0.35 : 0.25;
    std::vector<float>& out = NoteScratch(ToFrame(length));
    Noise noise(seed);
    OnePole low;
    OnePole band;
    float phase = 0;
    switch (drum) {
    case Drum::Kick: {
        // A falling sine: the fast drop from 140 Hz is the beater, the 48 Hz body follows.
        Decay sweep(0.035);
        Decay body(0.16);
        for (float& sample : out) {
            // Adding up the changing frequency as phase keeps the wave continuous while the pitch
            // falls: 140 Hz at first, about 82 Hz after 35 ms.
            phase = Advance(phase, (48.0f + 92.0f * sweep.Next()) / kSynthRate);
            sample = sine.AtCycle(phase) * body.Next();
        }
        break;
    }
    case Drum::Snare: {
        Decay rattle(0.07);
        Decay tone(0.04);
        for (float& sample : out) {
            const float white = noise.Next();
            const float bright = white - low.LowPass(white, 0.25f);
            phase = Advance(phase, 185.0f / kSynthRate);
            // The noise outlasts the 185 Hz tone, so the hit starts with body and ends as rattle.
            sample = 0.6f * bright * rattle.Next() + 0.4f * sine.AtCycle(phase) * tone.Next();
        }
        break;
    }
    case Drum::ClosedHat:
    case Drum::OpenHat: {
        // The two hats differ in ring time and in the length chosen above; the noise and filter
        // are the same.
        Decay ring(drum == Drum::OpenHat ? 0.09 : 0.022);
        for (float& sample : out) {
            const float white = noise.Next();
            sample = 0.5f * (white - low.LowPass(white, 0.6f)) * ring.Next();
        }
        break;
    }
    case Drum::Shaker: {
        Decay fall(0.045);
        const std::int64_t rise = ToFrame(0.012);
        std::int64_t frame = 0;
        for (float& sample : out) {
            const float white = noise.Next();
            // Two filters in a row: the first takes away the lows, the second softens the highs,
            // leaving a band between. Each needs its own state.
            const float hiss = band.LowPass(white - low.LowPass(white, 0.4f), 0.5f);
            // The fall is already running during this 529-frame rise, so the envelope peaks at
            // about 0.77, not 1.
            const float attack = std::min(1.0f, static_cast<float>(frame++) / static_cast<float>(rise));
            sample = 0.7f * hiss * attack * fall.Next();
        }
        break;
    }
    case Drum::Clap: {
        // Three quick bursts then a short tail, like several hands not quite together.
        const std::int64_t burstFrames = ToFrame(0.01);
        Decay tail(0.06);
        const float burstStep = static_cast<float>(std::exp(-1.0 / (0.003 * kSynthRate)));
        float burst = 1;
        std::int64_t frame = 0;
        for (float& sample : out) {
            const float white = noise.Next();
            const float body = band.LowPass(white - low.LowPass(white, 0.15f), 0.6f);
            float shape = 0;
            if (frame < 3 * burstFrames) {
                // Restarts the burst at frames 0, 441 and 882; each drops to about 4 % before the
                // next. From frame 1323 the tail takes over at full level, because it has not been
                // stepped until then.
                if (frame % burstFrames == 0)
                    burst = 1;
                shape = burst;
                burst *= burstStep;
            } else {
                shape = tail.Next();
            }
            ++frame;
            sample = 0.8f * body * shape;
        }
        break;
    }
    }
    for (float& sample : out)
        sample *= velocity;
    const auto [left, right] = PanGains(pan);
    buffer.AddMono(ToFrame(start), out, left, right);
}

void RenderCymbal(StereoBuffer& buffer, double start, double length, float velocity, std::uint32_t seed)
{
    Noise noiseLeft(seed);
    // A different seed gives the right side its own noise, which makes the wash wide. The unsigned
    // product may wrap.
    Noise noiseRight(seed * 7919u + 1);
    OnePole lowLeft;
    OnePole lowRight;
    const std::int64_t first = ToFrame(start);
    const std::int64_t count = ToFrame(length);
    Decay fall(length / 3);
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSynthRate;
        // Full after a 10 ms rise, then falling with a third of the length as time constant, so
        // about 5 % is left at the end.
        const double shape = std::min(1.0, t / 0.01) * fall.Next();
        const float l = noiseLeft.Next();
        const float r = noiseRight.Next();
        const float hissLeft = l - lowLeft.LowPass(l, 0.5f);
        const float hissRight = r - lowRight.LowPass(r, 0.5f);
        buffer.Add(first + i, static_cast<float>(hissLeft * shape * velocity * 0.4), static_cast<float>(hissRight * shape * velocity * 0.4));
    }
}

// Both rooms hear the same mono sum; the width comes from the right side's lines being 23 frames
// longer. The wet signal is added in place, and in an open buffer the tail stops at the last
// frame.
void ApplyReverb(StereoBuffer& buffer, const ReverbSettings& settings)
{
    RoomSide leftRoom(0);
    RoomSide rightRoom(23);
    std::span<float> samples = buffer.Samples();
    const std::int64_t frames = buffer.Frames();
    const auto run = [&](bool write) {
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::size_t at = static_cast<std::size_t>(i * 2);
            // Quiet input: the combs sum to several times their input.
            const float input = (samples[at] + samples[at + 1]) * 0.1f;
            const float wetLeft = leftRoom.Process(input, settings);
            const float wetRight = rightRoom.Process(input, settings);
            // The filling pass must leave the samples alone, or the second pass would feed reverb
            // back into the rooms.
            if (write) {
                samples[at] += wetLeft * settings.wet;
                samples[at + 1] += wetRight * settings.wet;
            }
        }
    };
    // A loop passes once to fill the room with its own end, then again for real, so the
    // tail at its start is the one its end leaves.
    if (buffer.Circular())
        run(false);
    // The rooms keep their state from the filling pass; building new ones here would lose the tail
    // carried over the seam.
    run(true);
}
