#pragma once

#include <SDL.h>

#include <span>

/// Fills triangles straight into a 32-bit surface, row span by row span, so the cost follows
/// the pixels a triangle covers rather than its bounding box. Positions are cut down to whole
/// pixels and sampled at pixel centres with a top-left rule, as SDL's software renderer does,
/// so two triangles that share an edge cover each pixel once; colours run linearly between
/// the vertices. Blending is source-over with the source's alpha.
class SpanFill {
public:
    /// Whether surfaces of this format can be filled (8-bit channels in a 32-bit pixel, the
    /// colour in the low three bytes).
    [[nodiscard]] static bool Supports(const SDL_Surface& surface);

    /// target must be supported and stay valid (and unlocked) while filling.
    explicit SpanFill(SDL_Surface& target);

    /// Nothing outside the clip changes; an empty clip changes nothing.
    void SetClip(const SDL_Rect& clip);

    /// Draws every triangle of indices (groups of three into vertices; an index out of range
    /// skips its triangle). blend false writes the colours as they are.
    void Fill(std::span<const SDL_Vertex> vertices, std::span<const int> indices, bool blend);

private:
    void FillTriangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c, bool blend);

    SDL_Surface& target;
    SDL_Rect clip;
    bool hasAlpha = false;
};
