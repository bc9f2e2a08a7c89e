#pragma once

/// Where the mixer's output goes. A hardware device pulls from the mixer on its own
/// callback thread and ignores Pump(); a device without hardware pulls in Pump(), so the
/// sources' playback time moves exactly as the frames the host runs.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    [[nodiscard]] virtual int SampleRate() const = 0;
    /// Called once a frame by the host with the frame's duration.
    virtual void Pump(double seconds) = 0;
};
