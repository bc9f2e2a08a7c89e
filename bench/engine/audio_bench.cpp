#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_spectrum.h"
#include "engine/audio/mp3_decoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <numbers>
#include <vector>

namespace {

/// Ten seconds of a chord-like tone at the given rate and channel count.
AudioClip Tone(int rate, int channels, double hertz)
{
    const auto frames = static_cast<std::size_t>(10 * rate);
    std::vector<float> values(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto value = static_cast<float>(0.1 * (std::sin(2 * std::numbers::pi * hertz * t) + std::sin(3 * std::numbers::pi * hertz * t)));
        for (int channel = 0; channel < channels; ++channel)
            values[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] = value;
    }
    return AudioClip("tone", rate, channels, std::move(values));
}

/// Eight looping sources as the game might have them at once: music, a song and effects,
/// some at another rate than the device so the resampling path is part of the cost.
struct EightSources {
    AudioMixer mixer {44100};
    std::vector<std::unique_ptr<AudioSource>> sources;

    EightSources()
    {
        const std::vector<AudioClip> clips {Tone(44100, 2, 220), Tone(44100, 2, 330), Tone(44100, 2, 440), Tone(44100, 2, 550),
            Tone(22050, 1, 660), Tone(22050, 1, 770), Tone(48000, 2, 880), Tone(48000, 2, 990)};
        for (const AudioClip& clip : clips) {
            auto source = std::make_unique<AudioSource>(mixer);
            source->SetClip(clip);
            source->SetLoop(true);
            source->SetVolume(0.8f);
            source->Play();
            sources.push_back(std::move(source));
        }
    }
};

void BM_MixEightSourcesTenMilliseconds(benchmark::State& state)
{
    EightSources setup;
    std::vector<float> device(441 * AudioMixer::kChannels); // 10 ms at 44.1 kHz
    for (auto _ : state) {
        setup.mixer.Mix(device);
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
    // Seconds of audio made per second of work; 10 ms of audio per iteration.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixEightSourcesTenMilliseconds);

void BM_Spectrum512Bands(benchmark::State& state)
{
    EightSources setup;
    Spectrum spectrum;
    std::vector<float> bands(512);
    std::vector<float> device(441 * AudioMixer::kChannels);
    setup.mixer.Mix(device);
    for (auto _ : state) {
        spectrum.GetSpectrumData(*setup.sources[0], bands, 0);
        benchmark::DoNotOptimize(bands.data());
    }
}
BENCHMARK(BM_Spectrum512Bands);

/// A packaged level song, decoded whole (how songs were held) or streamed from its file (how
/// level songs and the background music play).
AudioClip Song(bool streamed)
{
    const std::filesystem::path file = std::filesystem::path(SQ_ASSETS_DIR) / "LocalMusic" / "1_4.text";
    Result<AudioClip> clip = streamed ? Mp3Decoder::OpenStream(file, "1_4") : Mp3Decoder::DecodeFile(file);
    if (!clip)
        throw std::runtime_error(clip.GetError().message);
    return std::move(*clip);
}

/// A cached level song made ready on the decoder's worker: 0 decoded whole (as songs were
/// held), 1 checked by a decode that keeps nothing and opened as a stream (as they are now).
void BM_ReadyCachedSong(benchmark::State& state)
{
    const std::filesystem::path file = std::filesystem::path(SQ_ASSETS_DIR) / "LocalMusic" / "1_4.text";
    for (auto _ : state) {
        Result<AudioClip> clip = state.range(0) == 1 ? Mp3Decoder::OpenCheckedStream(file, "1_4") : Mp3Decoder::DecodeFile(file);
        if (!clip)
            state.SkipWithError(clip.GetError().message.c_str());
        benchmark::DoNotOptimize(clip);
    }
}
BENCHMARK(BM_ReadyCachedSong)->ArgName("streamed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// One level song looping as the level plays it, mixed 1/60 s at a time as the headless host
/// pumps it; argument 0 is the song decoded whole, 1 the same song streamed from its file.
void BM_MixSongOneFrame(benchmark::State& state)
{
    AudioMixer mixer {44100};
    AudioSource source(mixer);
    source.SetClip(Song(state.range(0) == 1));
    source.SetLoop(true);
    source.Play();
    std::vector<float> device(735 * AudioMixer::kChannels);
    for (auto _ : state) {
        mixer.Mix(device);
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 735 / 44100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixSongOneFrame)->ArgName("streamed")->Arg(0)->Arg(1);

/// What handing a level song to its player costs the main thread. 0: the song decoded whole;
/// 1: streamed, its first player (a level start, which takes the reader the clip was opened
/// with on the decoder's worker); 2: streamed, a later player (a replay, which opens and scans
/// the file again).
void BM_SetSongClip(benchmark::State& state)
{
    AudioMixer mixer {44100};
    AudioSource source(mixer);
    const bool streamed = state.range(0) != 0;
    AudioClip song = Song(streamed);
    if (state.range(0) == 2)
        source.SetClip(song); // the first player has taken the reader
    for (auto _ : state) {
        if (state.range(0) == 1)
            song = Song(true);
        const auto start = std::chrono::steady_clock::now();
        source.SetClip(song);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        source.SetClip(AudioClip());
    }
}
// A fixed count: the streamed clip's opening, outside the timed part, costs a millisecond each.
BENCHMARK(BM_SetSongClip)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
