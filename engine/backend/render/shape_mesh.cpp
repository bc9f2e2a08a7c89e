#include "engine/backend/render/shape_mesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180;
// Largest distance between an arc and the chords that stand in for it, in output pixels;
// below a quarter pixel the polygon cannot be told from the curve.
constexpr float kArcTolerance = 0.2f;
constexpr int kMinFullSegments = 12;
constexpr int kMaxFullSegments = 512;
// Longest offset at a sharp corner, as a multiple of the fringe's half width; without a cap
// the thin tip of a narrow sector would send its fringe far out of the shape.
constexpr float kMaxMiter = 3.0f;

int SegmentsFor(float radius, float sweepDegrees)
{
    const float clamped = std::max(radius, kArcTolerance * 2);
    const float step = 2 * std::acos(std::max(-1.0f, 1 - kArcTolerance / clamped));
    const int full = std::clamp(static_cast<int>(std::ceil(2 * kPi / step)), kMinFullSegments, kMaxFullSegments);
    return std::max(2, static_cast<int>(std::ceil(static_cast<float>(full) * std::fabs(sweepDegrees) / 360)));
}

SDL_FPoint EdgeNormal(SDL_FPoint from, SDL_FPoint to)
{
    // For a contour running clockwise on screen (y down), (dy, -dx) points out of the area.
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-6f)
        return { 0, 0 };
    return { dy / length, -dx / length };
}

SDL_FPoint Miter(SDL_FPoint previous, SDL_FPoint current, SDL_FPoint next)
{
    SDL_FPoint before = EdgeNormal(previous, current);
    SDL_FPoint after = EdgeNormal(current, next);
    if (before.x == 0 && before.y == 0)
        before = after;
    if (after.x == 0 && after.y == 0)
        after = before;
    SDL_FPoint sum { before.x + after.x, before.y + after.y };
    const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y);
    if (length < 1e-6f)
        return after; // the contour turns back on itself
    sum = { sum.x / length, sum.y / length };
    const float cosine = sum.x * after.x + sum.y * after.y;
    const float scale = cosine > 1.0f / kMaxMiter ? 1 / cosine : kMaxMiter;
    return { sum.x * scale, sum.y * scale };
}

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, float t)
{
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(from) + (static_cast<float>(to) - from) * t));
}

void RemoveRepeatedPoints(std::vector<SDL_FPoint>& points)
{
    const auto same = [](SDL_FPoint a, SDL_FPoint b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) < 1e-3f; };
    points.erase(std::unique(points.begin(), points.end(), same), points.end());
    while (points.size() > 1 && same(points.front(), points.back()))
        points.pop_back();
}

} // namespace

Color GradientColorAt(const ShapeCommand& shape, float t)
{
    if (!shape.gradient)
        return shape.color;
    t = std::clamp(t, 0.0f, 1.0f);
    const Color& from = shape.color;
    const Color& to = shape.gradientEnd;
    return { Mix(from.r, to.r, t), Mix(from.g, to.g, t), Mix(from.b, to.b, t), Mix(from.a, to.a, t) };
}

bool HasFiniteGeometry(const ShapeCommand& shape)
{
    const float values[] = { shape.rect.x, shape.rect.y, shape.rect.width, shape.rect.height, shape.rotation,
        shape.cornerRadius, shape.thickness, shape.startAngle, shape.sweepAngle, shape.gradientAngle, shape.feather };
    return std::all_of(std::begin(values), std::end(values), [](float value) { return std::isfinite(value); });
}

/// How one shape sits in the output: its size and centre in output pixels, its turn, its
/// colours and how far its fringe reaches in and out of the true edge.
struct ShapeTessellator::Frame {
    const ShapeCommand& command;
    float halfWidth = 0;
    float halfHeight = 0;
    SDL_FPoint centre {};
    float cosine = 1;
    float sine = 0;
    float gradientX = 0;
    float gradientY = 1;
    float gradientExtent = 1;
    float fringeWidth = 1;
    float inset = 0.5f;
    float outset = 0.5f;
    float bias = 0;
    // Edges along the pixel grid need no fringe: they are drawn hard, so the shape covers
    // exactly the pixels whose centres it holds and two rectangles that meet leave no seam.
    bool hardEdges = false;

    Frame(const ShapeCommand& shape, const CanvasTransform& transform, float edgeWidth, float pixelBias)
        : command(shape)
        , bias(pixelBias)
    {
        const SDL_FRect area = transform.ToOutput(shape.rect);
        halfWidth = area.w / 2;
        halfHeight = area.h / 2;
        centre = { area.x + halfWidth, area.y + halfHeight };
        cosine = std::cos(shape.rotation * kDegrees);
        sine = std::sin(shape.rotation * kDegrees);
        // Angle 0 runs top to bottom and 90 left to right, so the axis is (sin, cos).
        gradientX = std::sin(shape.gradientAngle * kDegrees);
        gradientY = std::cos(shape.gradientAngle * kDegrees);
        gradientExtent = std::fabs(2 * halfWidth * gradientX) + std::fabs(2 * halfHeight * gradientY);
        fringeWidth = edgeWidth + std::max(shape.feather, 0.0f) * transform.scale;
    }

    /// Splits the fringe about the true edge, but never reaches deeper into the shape than a
    /// quarter of its narrowest part, so a thin shape keeps a solid core.
    void SetNarrowest(float narrowest)
    {
        outset = fringeWidth / 2;
        inset = std::min(fringeWidth / 2, std::max(narrowest, 0.0f) / 4);
    }

    [[nodiscard]] SDL_FPoint Place(SDL_FPoint local) const
    {
        return { centre.x + local.x * cosine - local.y * sine + bias,
            centre.y + local.x * sine + local.y * cosine + bias };
    }

    [[nodiscard]] SDL_Color ColorAt(SDL_FPoint local, float alphaFactor) const
    {
        const float along = gradientExtent > 1e-6f ? (local.x * gradientX + local.y * gradientY) / gradientExtent : 0;
        const Color color = GradientColorAt(command, along + 0.5f);
        return { color.r, color.g, color.b, static_cast<std::uint8_t>(std::lround(color.a * alphaFactor)) };
    }
};

ShapeTessellator::ShapeTessellator(Rasteriser rasteriser)
{
    if (rasteriser == Rasteriser::WholePixel) {
        // Adding half a pixel turns the truncation into rounding, so shapes are sampled at
        // pixel centres as on a GPU; the wider band hides that the edge can only move in
        // whole pixels, which a one-pixel band would show as steps along gentle curves.
        pixelBias = 0.5f;
        edgeWidth = 1.5f;
    }
}

const ShapeMesh& ShapeTessellator::Build(const ShapeCommand& command, const CanvasTransform& transform)
{
    mesh.vertices.clear();
    mesh.fillIndices.clear();
    mesh.fringeIndices.clear();
    mesh.opaqueFill = false;
    contour.clear();

    const bool invisible = command.color.a == 0 && (!command.gradient || command.gradientEnd.a == 0);
    if (!HasFiniteGeometry(command) || command.rect.width <= 0 || command.rect.height <= 0 || invisible)
        return mesh;

    Frame frame(command, transform, edgeWidth, pixelBias);
    const float narrowest = 2 * std::min(frame.halfWidth, frame.halfHeight);
    frame.SetNarrowest(narrowest);

    float startAngle = command.startAngle;
    float sweepAngle = command.sweepAngle;
    if (sweepAngle < 0) {
        startAngle += sweepAngle;
        sweepAngle = -sweepAngle;
    }
    const bool fullTurn = sweepAngle >= 360;

    switch (command.kind) {
    case ShapeKind::Rectangle:
        frame.hardEdges = command.feather <= 0 && std::fmod(command.rotation, 90.0f) == 0;
        ContourRectangle(frame);
        BuildConvex(frame);
        break;
    case ShapeKind::RoundedRectangle: {
        const float radius = std::clamp(command.cornerRadius * transform.scale, 0.0f, narrowest / 2);
        if (radius < 0.5f)
            ContourRectangle(frame);
        else
            ContourRoundedRectangle(frame, radius);
        BuildConvex(frame);
        break;
    }
    case ShapeKind::Circle:
        BuildSector(frame, 0, 360);
        break;
    case ShapeKind::Sector:
        BuildSector(frame, startAngle, sweepAngle);
        break;
    case ShapeKind::Ring: {
        const float thickness = command.thickness * transform.scale;
        if (thickness <= 0 || sweepAngle == 0)
            break;
        const float innerX = frame.halfWidth - thickness;
        const float innerY = frame.halfHeight - thickness;
        if (innerX < 0.5f || innerY < 0.5f) {
            BuildSector(frame, startAngle, sweepAngle); // the band fills the whole shape
            break;
        }
        frame.SetNarrowest(thickness);
        if (fullTurn)
            BuildFullRing(frame, innerX, innerY);
        else
            BuildArcRing(frame, innerX, innerY, startAngle, sweepAngle);
        break;
    }
    }

    const bool fillOpaque = command.color.a == 255 && (!command.gradient || command.gradientEnd.a == 255);
    mesh.opaqueFill = fillOpaque;
    return mesh;
}

void ShapeTessellator::BuildConvex(const Frame& frame)
{
    RemoveRepeatedPoints(contour);
    if (contour.size() < 3)
        return;
    const int base = AddFringedContour(frame, 1);
    // Alternating between the two ends of the contour cuts the area into thin slices across
    // it; a fan from one vertex would give long slivers whose bounding boxes the software
    // rasteriser walks pixel by pixel.
    int low = 0;
    int high = static_cast<int>(contour.size()) - 1;
    bool advanceLow = true;
    while (high - low >= 2) {
        if (advanceLow) {
            AddTriangle(base + low, base + low + 1, base + high);
            ++low;
        } else {
            AddTriangle(base + low, base + high - 1, base + high);
            --high;
        }
        advanceLow = !advanceLow;
    }
}

void ShapeTessellator::BuildSector(const Frame& frame, float startAngle, float sweepAngle)
{
    if (sweepAngle == 0)
        return;
    const float radius = std::max(frame.halfWidth, frame.halfHeight);
    if (sweepAngle >= 360) {
        ContourArc(frame.halfWidth, frame.halfHeight, 0, 360, SegmentsFor(radius, 360));
        contour.pop_back(); // the closing point repeats the first
        BuildConvex(frame);
        return;
    }
    contour.push_back({ 0, 0 });
    ContourArc(frame.halfWidth, frame.halfHeight, startAngle, sweepAngle, SegmentsFor(radius, sweepAngle));
    const int base = AddFringedContour(frame, 1);
    // A sector is star-shaped about its apex, so a fan from there covers it.
    for (int i = 1; i + 1 < static_cast<int>(contour.size()); ++i)
        AddTriangle(base, base + i, base + i + 1);
}

void ShapeTessellator::BuildFullRing(const Frame& frame, float innerX, float innerY)
{
    const int segments = SegmentsFor(std::max(frame.halfWidth, frame.halfHeight), 360);
    ContourArc(frame.halfWidth, frame.halfHeight, 0, 360, segments);
    contour.pop_back();
    const int outer = AddFringedContour(frame, 1);
    contour.clear();
    ContourArc(innerX, innerY, 0, 360, segments);
    contour.pop_back();
    const int inner = AddFringedContour(frame, -1);
    for (int i = 0; i < segments; ++i) {
        const int next = (i + 1) % segments;
        AddTriangle(outer + i, outer + next, inner + next);
        AddTriangle(outer + i, inner + next, inner + i);
    }
}

void ShapeTessellator::BuildArcRing(const Frame& frame, float innerX, float innerY, float startAngle, float sweepAngle)
{
    const int segments = SegmentsFor(std::max(frame.halfWidth, frame.halfHeight), sweepAngle);
    ContourArc(frame.halfWidth, frame.halfHeight, startAngle, sweepAngle, segments);
    ContourArc(innerX, innerY, startAngle + sweepAngle, -sweepAngle, segments);
    const int base = AddFringedContour(frame, 1);
    // The outer arc runs forwards and the inner one back, so outer point j faces inner point
    // (last - j).
    const int last = static_cast<int>(contour.size()) - 1;
    for (int j = 0; j < segments; ++j) {
        AddTriangle(base + j, base + j + 1, base + last - j - 1);
        AddTriangle(base + j, base + last - j - 1, base + last - j);
    }
}

void ShapeTessellator::ContourRectangle(const Frame& frame)
{
    const float w = frame.halfWidth;
    const float h = frame.halfHeight;
    contour.assign({ { -w, -h }, { w, -h }, { w, h }, { -w, h } });
}

void ShapeTessellator::ContourRoundedRectangle(const Frame& frame, float radius)
{
    const float w = frame.halfWidth - radius;
    const float h = frame.halfHeight - radius;
    const int segments = SegmentsFor(radius, 90);
    // Starting at the middle of the top edge makes the contour mirror itself, which keeps
    // the slices of the interior level.
    contour.push_back({ 0, -frame.halfHeight });
    const SDL_FPoint corners[] = { { w, -h }, { w, h }, { -w, h }, { -w, -h } };
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i <= segments; ++i) {
            const float angle = (90.0f * corner + 90.0f * static_cast<float>(i) / segments) * kDegrees;
            contour.push_back(
                { corners[corner].x + radius * std::sin(angle), corners[corner].y - radius * std::cos(angle) });
        }
    }
}

void ShapeTessellator::ContourArc(float radiusX, float radiusY, float startAngle, float sweepAngle, int segments)
{
    for (int i = 0; i <= segments; ++i) {
        const float angle = (startAngle + sweepAngle * static_cast<float>(i) / segments) * kDegrees;
        contour.push_back({ radiusX * std::sin(angle), -radiusY * std::cos(angle) });
    }
}

int ShapeTessellator::AddFringedContour(const Frame& frame, float outward)
{
    const int base = static_cast<int>(mesh.vertices.size());
    if (frame.hardEdges) {
        for (const SDL_FPoint& point : contour)
            mesh.vertices.push_back({ frame.Place(point), frame.ColorAt(point, 1), { 0, 0 } });
        return base;
    }
    const int count = static_cast<int>(contour.size());
    miters.resize(contour.size());
    for (int i = 0; i < count; ++i) {
        const SDL_FPoint miter = Miter(contour[(i + count - 1) % count], contour[i], contour[(i + 1) % count]);
        miters[i] = { miter.x * outward, miter.y * outward };
    }

    for (int i = 0; i < count; ++i) {
        const SDL_FPoint local { contour[i].x - miters[i].x * frame.inset, contour[i].y - miters[i].y * frame.inset };
        mesh.vertices.push_back({ frame.Place(local), frame.ColorAt(local, 1), { 0, 0 } });
    }
    for (int i = 0; i < count; ++i) {
        const SDL_FPoint local { contour[i].x + miters[i].x * frame.outset, contour[i].y + miters[i].y * frame.outset };
        mesh.vertices.push_back({ frame.Place(local), frame.ColorAt(local, 0), { 0, 0 } });
    }
    for (int i = 0; i < count; ++i) {
        const int next = (i + 1) % count;
        mesh.fringeIndices.insert(mesh.fringeIndices.end(),
            { base + i, base + next, base + count + next, base + i, base + count + next, base + count + i });
    }
    return base;
}

void ShapeTessellator::AddTriangle(int a, int b, int c)
{
    mesh.fillIndices.insert(mesh.fillIndices.end(), { a, b, c });
}
