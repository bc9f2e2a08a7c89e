#pragma once

#include "engine/scene/widget.h"

#include <string_view>

/// Plays sound effects for the node it sits on, named after that node unless told another
/// name, through the running sound manager. Effects go back after one clip length, looped
/// or not, and start only while sound is on.
class PlaySoundByName : public Widget {
public:
    /// Plays name once; an empty name means the node's own name.
    void Play(std::string_view name = {}) const;
    /// Plays name looping; an empty name means the node's own name.
    void PlayLooped(std::string_view name = {}) const;
    /// Stops every player of that effect; an empty name means the node's own name.
    void Stop(std::string_view name = {}) const;

private:
    [[nodiscard]] std::string_view Resolve(std::string_view name) const;
};
