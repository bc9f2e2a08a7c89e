#pragma once

#include <algorithm>

#include "engine/scene/draw_list.h"

#include <cmath>

/// A point or a size on the reference canvas.
struct Vec2 {
    float x = 0;
    float y = 0;

    bool operator==(const Vec2&) const = default;
    Vec2 operator+(Vec2 other) const { return { x + other.x, y + other.y }; }
    Vec2 operator-(Vec2 other) const { return { x - other.x, y - other.y }; }
    Vec2 operator*(float factor) const { return { x * factor, y * factor }; }
};

/// A 2D affine map, x' = a x + c y + tx and y' = b x + d y + ty, in canvas coordinates (y down,
/// so a positive rotation turns clockwise on screen).
struct Affine2D {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float tx = 0;
    float ty = 0;

    [[nodiscard]] Vec2 Apply(Vec2 p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }

    /// this after other: (this * other)(p) = this(other(p)).
    [[nodiscard]] Affine2D operator*(const Affine2D& o) const
    {
        return { a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
            b * o.tx + d * o.ty + ty };
    }

    [[nodiscard]] float Determinant() const { return a * d - b * c; }

    /// The axis-aligned bounds of a rectangle after this map.
    [[nodiscard]] Rect MapBounds(const Rect& rect) const
    {
        const Vec2 corners[] = { Apply({ rect.x, rect.y }), Apply({ rect.x + rect.width, rect.y }),
            Apply({ rect.x, rect.y + rect.height }), Apply({ rect.x + rect.width, rect.y + rect.height }) };
        float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (const Vec2& corner : corners) {
            minX = std::min(minX, corner.x);
            maxX = std::max(maxX, corner.x);
            minY = std::min(minY, corner.y);
            maxY = std::max(maxY, corner.y);
        }
        return { minX, minY, maxX - minX, maxY - minY };
    }

    /// The inverse map; false (and the identity) when the map collapses the plane, as a
    /// scale of zero does.
    [[nodiscard]] bool Inverse(Affine2D& out) const
    {
        const float det = Determinant();
        if (std::fabs(det) < 1e-12f) {
            out = {};
            return false;
        }
        const float inv = 1.0f / det;
        out = { d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv };
        return true;
    }

    // Most nodes are neither turned nor skewed; those skip the square roots and the arc tangent.
    [[nodiscard]] float ScaleX() const { return b == 0 ? std::fabs(a) : std::hypot(a, b); }
    [[nodiscard]] float ScaleY() const { return c == 0 ? std::fabs(d) : std::hypot(c, d); }
    /// Rotation of the x axis, degrees clockwise.
    [[nodiscard]] float RotationDegrees() const
    {
        return b == 0 && a >= 0 ? 0.0f : std::atan2(b, a) * 57.29577951308232f;
    }

    /// Scale by (sx, sy) and rotate by degrees clockwise about a pivot point.
    static Affine2D AboutPivot(Vec2 pivot, Vec2 scale, float degrees)
    {
        const float radians = degrees * 0.017453292519943295f;
        const float cosine = std::cos(radians);
        const float sine = std::sin(radians);
        Affine2D m { cosine * scale.x, sine * scale.x, -sine * scale.y, cosine * scale.y, 0, 0 };
        const Vec2 moved = m.Apply(pivot);
        m.tx = pivot.x - moved.x;
        m.ty = pivot.y - moved.y;
        return m;
    }
};
