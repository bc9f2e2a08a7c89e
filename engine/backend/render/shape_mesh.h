#pragma once

#include "engine/backend/render/canvas_transform.h"
#include "engine/scene/draw_list.h"

#include <SDL.h>

#include <vector>

/// The triangles of one shape in output pixels: an interior, and around every edge a thin
/// band whose outer vertices are transparent, so the edge fades out over about one pixel
/// instead of stepping.
struct ShapeMesh {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> fillIndices;
    std::vector<int> fringeIndices;
    /// Every interior vertex is fully opaque, so the interior may overwrite what is below
    /// instead of blending with it (much cheaper on the software renderer).
    bool opaqueFill = false;

    [[nodiscard]] bool Empty() const { return fillIndices.empty() && fringeIndices.empty(); }
};

/// The colour of a shape at fraction t (0 to 1) along its gradient; its plain colour when it
/// has none.
[[nodiscard]] Color GradientColorAt(const ShapeCommand& shape, float t);

/// Whether every number of the shape is finite; a shape from bad data with a NaN or an
/// infinity in it is skipped rather than drawn as garbage.
[[nodiscard]] bool HasFiniteGeometry(const ShapeCommand& shape);

/// Turns shape commands into meshes; keeps its buffers from one shape to the next so a
/// frame of shapes does not allocate once the buffers have grown.
class ShapeTessellator {
public:
    /// How the target turns triangles into pixels.
    enum class Rasteriser {
        Exact, // positions with fractions of a pixel (GPU renderers)
        WholePixel, // positions cut down to whole pixels (SDL's software renderer)
    };

    explicit ShapeTessellator(Rasteriser rasteriser = Rasteriser::Exact);

    /// The mesh of the command as the transform places it in the output; empty for a shape
    /// that covers nothing (no area, fully transparent, a ring without thickness).
    [[nodiscard]] const ShapeMesh& Build(const ShapeCommand& command, const CanvasTransform& transform);

private:
    struct Frame;

    void BuildConvex(const Frame& frame);
    void BuildSector(const Frame& frame, float startAngle, float sweepAngle);
    void BuildFullRing(const Frame& frame, float innerX, float innerY);
    void BuildArcRing(const Frame& frame, float innerX, float innerY, float startAngle, float sweepAngle);

    void ContourRectangle(const Frame& frame);
    void ContourRoundedRectangle(const Frame& frame, float radius);
    void ContourArc(float radiusX, float radiusY, float startAngle, float sweepAngle, int segments);

    /// Adds the inner and outer vertices of the closed contour and the band between them;
    /// returns the index of the first inner vertex (inner vertex i is that index + i).
    /// outward is +1 when the contour runs clockwise round the area, -1 when the area lies
    /// outside it (the hole of a ring).
    int AddFringedContour(const Frame& frame, float outward);
    void AddTriangle(int a, int b, int c);

    float pixelBias = 0; // added to every output position
    float edgeWidth = 1; // output pixels over which a crisp edge fades: smooth without blur
    ShapeMesh mesh;
    std::vector<SDL_FPoint> contour; // local output pixels, centre of the rectangle at 0,0
    std::vector<SDL_FPoint> miters;
};
