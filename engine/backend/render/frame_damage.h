#pragma once

#include "engine/backend/render/canvas_transform.h"
#include "engine/scene/draw_list.h"

#include <SDL.h>

#include <cstddef>
#include <functional>
#include <optional>

/// The output pixels a text command inks, from its layout; nothing when it is not known.
using TextBounds = std::function<std::optional<SDL_Rect>(const TextCommand&)>;

/// The output pixels that differ between two frames' draw lists drawn with one transform: a
/// target that still holds the first frame's picture needs only those drawn again. Lists of
/// one length are compared command by command; lists of two lengths by the commands they
/// start and end with, the ones between changed. A frame whose commands differ in kind, that
/// changes a clip or a command of unknown extent, is changed as a whole.
struct FrameDamage {
    enum class Extent {
        None, // the same picture
        Area, // only pixels inside area
        Whole,
    };
    Extent extent = Extent::Whole;
    SDL_Rect area {0, 0, 0, 0};
    /// How many commands at the start of both lists are the same.
    std::size_t firstChanged = 0;

    [[nodiscard]] static FrameDamage Between(const DrawList& before, const DrawList& after,
        const CanvasTransform& transform, const TextBounds& textBounds);
};

/// The output pixels one command can change, anti-aliased edges and soft edges included;
/// nothing for a clip, and for a text what textBounds says.
[[nodiscard]] std::optional<SDL_Rect> OutputBounds(const DrawList& list, const DrawList::Entry& entry,
    const CanvasTransform& transform, const TextBounds& textBounds);

/// The output rectangle holding rect (output pixels) turned by degrees about centre, with the
/// margin of an anti-aliased edge.
[[nodiscard]] SDL_Rect TurnedOutputRect(const SDL_FRect& rect, SDL_FPoint centre, float degrees);
