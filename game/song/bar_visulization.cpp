/*
 * Draws a row of bars from a spectrum or from random numbers. The constructor collects the bars
 * and starts Update, which calls Step until its routine owner goes. SetAudioAudioSource, Forget
 * and StartRandom only set the state that the next Step reads, and SetBar gives one bar its height
 * and colour.
 */
#include "game/song/bar_visulization.h"

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/image.h"

#include <algorithm>

BarVisulization::BarVisulization(Node& barsRoot, RoutineScheduler& scheduler, Random& random)
    : root(barsRoot.Ref())
    , random(random)
    , routines(scheduler)
{
    for (const auto& child : barsRoot.Children()) {
        if (auto* image = child->GetWidget<Image>())
            barsSprites.push_back(image);
    }
    if (barsSprites.size() < static_cast<std::size_t>(kBands))
        Log::Warning("spectrum {}: {} bars for {} bands; the outer bands are not drawn", barsRoot.Path(),
            barsSprites.size(), kBands);
    routines.Start(Update());
}

Routine BarVisulization::Update()
{
    for (;;) {
        Step();
        co_await Wait(kUpdateSeconds);
    }
}

void BarVisulization::SetAudioAudioSource(const AudioSource& source)
{
    followed = &source;
    isStart = true;
    isRandom = false;
}

void BarVisulization::Forget(const AudioSource& source)
{
    // A source that was already replaced must not stop the one now followed.
    if (followed != &source)
        return;
    followed = nullptr;
    isStart = false;
}

void BarVisulization::StartRandom()
{
    isStart = true;
    isRandom = true;
}

// A sample of 0.01 gives 50, 0.1 is cut from 500 to 250, and 0.0001 gives 0.5, stretched to 25.
float BarVisulization::BarHeight(float sample)
{
    const float v = std::min(sample * kGain, kMaxHeight);
    return v <= 1 ? v * kQuietStretch : v;
}

// With 44 bars, steps 0, 1, 2 and 3 give 22, 23, 21 and 24. The last, step 43, gives 44, one past
// the end, and wraps to bar 0, still free.
int BarVisulization::BarPosition(int step, int barCount)
{
    const int k = step + 1;
    int p = k % 2 == 0 ? barCount / 2 + k / 2 : barCount / 2 - k / 2;
    if (p >= barCount)
        p -= barCount;
    return p >= 0 && p < barCount ? p : -1;
}

Node* BarVisulization::Bar(int position) const
{
    // The image pointers are usable only while the root's tree lives.
    if (root.Expired() || position < 0 || position >= BarCount())
        return nullptr;
    return &barsSprites[static_cast<std::size_t>(position)]->Owner();
}

void BarVisulization::SetBar(int step, float height)
{
    const int position = BarPosition(step, BarCount());
    if (position < 0)
        return;
    Image& bar = *barsSprites[static_cast<std::size_t>(position)];
    bar.Owner().SetSizeDelta({kBarWidth, height});
    const float along = static_cast<float>(position) / kBands;
    // The cast cuts off the fraction, so adding 0.5 rounds to the nearest value: 0.71 gives 181.55
    // and thus 181.
    const auto channel = [](float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255 + 0.5f); };
    bar.SetColor(Color {channel(RCurve.Evaluate(along)), channel(GCurve.Evaluate(along)), channel(BCurve.Evaluate(along)), 255});
}

void BarVisulization::Step()
{
    if (root.Expired())
        return;
    if (isRandom) {
        for (int i = 0; i < kBands; ++i) {
            const float c = RandomCurve.Evaluate(static_cast<float>(i) / kBands);
            // A curve value of 0.8 gives heights from 40 to 240.
            SetBar(i, random.Range(c * kQuietStretch, c * kRandomPeak));
        }
        return;
    }
    // With nothing playing, the bars keep their last heights.
    if (!isStart || !followed || !followed->IsPlaying())
        return;
    spectrum.GetSpectrumData(*followed, samples, 0, FftWindow::Triangular);
    for (int i = 0; i < kBands; ++i)
        SetBar(i, BarHeight(samples[static_cast<std::size_t>(i)]));
}
