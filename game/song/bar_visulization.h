#pragma once

#include "engine/audio/audio_spectrum.h"
#include "engine/core/routine.h"
#include "engine/scene/node.h"
#include "game/util/animation_curve.h"

#include <array>
#include <vector>

class AudioSource;
class Image;
class Random;

/// Spectrum bars of whatever source it is given: every 0.2 s the lowest 44 bands of the
/// source's spectrum set the heights of the bars, the lowest in the middle and higher ones
/// spreading out to both sides alternately, coloured along the row.
class BarVisulization {
public:
    static constexpr int kSpectrumSize = 512;
    static constexpr int kBands = 44;
    static constexpr float kBarWidth = 22;
    static constexpr double kUpdateSeconds = 0.2;
    /// Magnitudes are small: this brings a loud band to the cap.
    static constexpr float kGain = 5000;
    static constexpr float kMaxHeight = 250;
    /// Quiet bands (gained value up to 1) are stretched by this, so soft music still moves.
    static constexpr float kQuietStretch = 50;
    /// Random mode: a bar reaches up to this times its curve value.
    static constexpr float kRandomPeak = 300;

    /// barsRoot's children with an image are the bars, in order; barsRoot, routines and random
    /// outlive this, or barsRoot goes first.
    BarVisulization(Node& barsRoot, RoutineScheduler& routines, Random& random);
    BarVisulization(const BarVisulization&) = delete;
    BarVisulization& operator=(const BarVisulization&) = delete;

    /// Follows this source from now on (random mode off). It must outlive this, or be handed
    /// to Forget() before it goes.
    void SetAudioAudioSource(const AudioSource& source);
    /// Stops following the source if it is the one followed.
    void Forget(const AudioSource& source);
    /// Moves the bars at random instead of following a source.
    void StartRandom();

    /// One update: what the routine does every 0.2 s.
    void Step();

    /// Height of a bar for a spectrum magnitude.
    [[nodiscard]] static float BarHeight(float sample);
    /// The bar that band `step` draws on, of barCount bars; -1 when the row is too short.
    [[nodiscard]] static int BarPosition(int step, int barCount);

    [[nodiscard]] int BarCount() const { return static_cast<int>(barsSprites.size()); }
    /// The bar's node, or null.
    [[nodiscard]] Node* Bar(int position) const;
    [[nodiscard]] bool Following(const AudioSource& source) const { return isStart && !isRandom && followed == &source; }

private:
    void SetBar(int step, float height);
    Routine Update();

    NodeRef root;
    Random& random;
    std::vector<Image*> barsSprites;
    const AudioSource* followed = nullptr; // the source analysed
    bool isStart = false;
    bool isRandom = false;
    Spectrum spectrum;
    std::array<float, kSpectrumSize> samples {};
    // Colour along the row: violet at the left, gold in the middle, pink at the right.
    AnimationCurve RCurve {{0.0f, 0.71f}, {0.5f, 1.0f}, {1.0f, 1.0f}};
    AnimationCurve GCurve {{0.0f, 0.42f}, {0.5f, 0.83f}, {1.0f, 0.42f}};
    AnimationCurve BCurve {{0.0f, 1.0f}, {0.5f, 0.23f}, {1.0f, 0.6f}};
    // Random mode: the bands in the middle reach higher.
    AnimationCurve RandomCurve {{0.0f, 0.8f}, {1.0f, 0.15f}};
    RoutineOwner routines; // last: the update stops before the rest goes
};
