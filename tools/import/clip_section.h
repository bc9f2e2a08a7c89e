#pragma once

#include <span>
#include <vector>

/// Where a clip is cut from a track.
struct SectionChoice {
    double start = 0; // seconds into the track
    double seconds = 0; // the clip's length: the whole track when it is shorter than a clip
    double introEnd = 0; // where the track was judged to leave its introduction
    double score = 0; // mean frame score of the section, 0..1
};

/// How recognisable each quarter second of a track is, from its own spectrum: how loud it is
/// against the track's loudest stretch, and how closely its pitch content (a 12-step chroma)
/// comes back somewhere else in the track as a sequence, which is what a chorus or a main
/// theme does. The clip is the stretch past the introduction with the best mean score.
class SectionAnalysis {
public:
    static constexpr double kFrameSeconds = 0.25;

    SectionAnalysis(std::span<const float> mono, int rate);

    /// The best section of clipSeconds, its start on the strongest rise of loudness within a
    /// second before the best window (a phrase tends to begin there).
    [[nodiscard]] SectionChoice Choose(double clipSeconds) const;
    /// Mean frame score over a stretch of the track (clamped to it).
    [[nodiscard]] double WindowScore(double start, double seconds) const;
    [[nodiscard]] double IntroEnd() const;
    [[nodiscard]] double Seconds() const { return static_cast<double>(score.size()) * kFrameSeconds; }

private:
    void ScoreRepetition(const std::vector<std::vector<float>>& chroma);

    std::vector<float> loudness; // dB, over three seconds around each frame
    std::vector<float> rise; // dB from the frame before, unsmoothed
    std::vector<float> repetition; // 0..1
    std::vector<float> score; // 0..1
};
