#pragma once

#include "engine/core/result.h"

#include <chrono>
#include <string_view>

/// A host whose frames a program runs one at a time and whose pointer it works: what a player
/// written against the game (the bot, the screenshot tour) needs of the backend, and no more,
/// so it never learns which backend runs it.
class DrivenHost {
public:
    /// The length of a frame unless a caller asks for another.
    static constexpr double kFrameSeconds = 1.0 / 60;

    virtual ~DrivenHost() = default;

    /// One frame of the given length; the wall clock moves with it.
    virtual void Frame(double seconds = kFrameSeconds) = 0;
    /// Presses and releases the pointer on the centre of the node at path. Fails (with the
    /// reason) when the node is missing, inactive, or covered by another node there, so a
    /// player cannot tap what a person could not.
    virtual Result<void> Tap(std::string_view path) = 0;
    /// Time the audio device has spent mixing since the host began.
    [[nodiscard]] virtual std::chrono::nanoseconds MixingTime() const = 0;
};
