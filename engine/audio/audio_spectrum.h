#pragma once

#include <memory>
#include <span>
#include <vector>

class AudioSource;
struct kiss_fftr_state;

/// Shape applied to the samples before the transform; it trades the sharpness of a peak
/// for how far a loud tone leaks into its neighbours.
enum class FftWindow { Rectangular, Triangular, Hamming, Hanning, Blackman, BlackmanHarris };

/// Frequency magnitudes of what a source is playing now, for spectrum bars. Keeps its
/// transform set-up and buffers between calls, so a call each frame allocates nothing once
/// the size is settled.
class Spectrum {
public:
    Spectrum();
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    /// Fills samples (a power of two from 64 to 8192 values) with the magnitudes of equal
    /// frequency bands from 0 to half the clip's sample rate, taken over the 2 * size frames
    /// of channel before the playback position. A full-scale sine gives about 1 at its band
    /// (somewhat less between bands). All zeros when the source is not playing; an invalid
    /// size is logged and gives zeros.
    void GetSpectrumData(const AudioSource& source, std::span<float> samples, int channel,
        FftWindow window = FftWindow::Triangular);

    /// The same over given time samples (a power of two, at least 128 of them); magnitudes
    /// receives half as many values.
    void Analyse(std::span<const float> time, std::span<float> magnitudes, FftWindow window);

private:
    void Prepare(std::size_t transformSize, FftWindow window);

    struct FftFree {
        void operator()(kiss_fftr_state* state) const;
    };
    std::unique_ptr<kiss_fftr_state, FftFree> fft;
    std::size_t size = 0; // time samples per transform
    FftWindow preparedWindow = FftWindow::Rectangular;
    std::vector<float> weights; // the window, with the sum its magnitudes are divided by
    float weightSum = 1;
    std::vector<float> time; // the source's recent samples
    std::vector<float> windowed;
    std::vector<float> frequencyBuffer; // complex values, re/im pairs
};
