/*
 * Checks the meshes that ShapeTessellator::Build makes from a ShapeCommand and a CanvasTransform.
 * The first test sums triangle areas and compares them with the exact area of the shape, so it
 * holds however the shape is cut up. The second looks at single vertices for position, alpha and
 * gradient colour, and the third at commands that must come out empty. The tessellator stays in
 * scope for as long as its mesh is read.
 */
#include "engine/backend/render/shape_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Half the cross product of the two edges that leave a, so (0, 0), (4, 0), (0, 2) gives 8 / 2 = 4.
// The absolute value makes the winding irrelevant. Three indices must exist from first on.
double TriangleArea(const std::vector<SDL_Vertex>& vertices, const std::vector<int>& indices, std::size_t first)
{
    const SDL_FPoint& a = vertices[indices[first]].position;
    const SDL_FPoint& b = vertices[indices[first + 1]].position;
    const SDL_FPoint& c = vertices[indices[first + 2]].position;
    return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

/// The area the triangles cover, counting overlaps twice: equal to the shape's area only when
/// the triangles tile it.
double CoveredArea(const ShapeMesh& mesh)
{
    double total = 0;
    // Comparing i + 2 with the size, rather than i with size - 2, keeps an empty list from
    // wrapping the unsigned subtraction.
    for (std::size_t i = 0; i + 2 < mesh.fillIndices.size(); i += 3)
        total += TriangleArea(mesh.vertices, mesh.fillIndices, i);
    // In a fringe strip cut into two triangles, one has two solid corners and the other has one,
    // so their mean alphas of 2/3 and 1/3 average to half.
    for (std::size_t i = 0; i + 2 < mesh.fringeIndices.size(); i += 3)
        total += TriangleArea(mesh.vertices, mesh.fringeIndices, i) / 2; // fades from full to none
    return total;
}

ShapeCommand Shape(ShapeKind kind, Rect rect)
{
    ShapeCommand shape;
    shape.kind = kind;
    shape.rect = rect;
    shape.color = { 10, 20, 30, 255 };
    return shape;
}

} // namespace

TEST(ShapeTessellator, TrianglesTileTheShapeWithoutOverlap)
{
    // Scale 1 with no offset, so canvas units are output pixels.
    const CanvasTransform identity { 1, 0, 0 };
    struct Case {
        const char* name;
        ShapeCommand shape;
        double area;
    };
    // Four corner squares of side 50 lose the part outside a quarter circle: 80000 - 0.858 * 2500
    // is about 77854.
    ShapeCommand rounded = Shape(ShapeKind::RoundedRectangle, { 0, 0, 400, 200 });
    rounded.cornerRadius = 50;
    ShapeCommand pill = rounded;
    pill.cornerRadius = 1000; // clamped to half the height
    // The thickness runs inwards from the outer radius of 200, which leaves a hole of radius 150.
    // The arc below keeps 90 of 360 degrees, a quarter of that area.
    ShapeCommand ring = Shape(ShapeKind::Ring, { 0, 0, 400, 400 });
    ring.thickness = 50;
    ShapeCommand arc = ring;
    arc.startAngle = 45;
    arc.sweepAngle = 90;
    ShapeCommand sector = Shape(ShapeKind::Sector, { 0, 0, 400, 400 });
    sector.startAngle = 30;
    sector.sweepAngle = 250;
    ShapeCommand turned = Shape(ShapeKind::Rectangle, { 0, 0, 300, 100 });
    turned.rotation = 30;
    const std::vector<Case> cases {
        { "rectangle", Shape(ShapeKind::Rectangle, { 10, 10, 300, 100 }), 300.0 * 100 },
        { "turned rectangle", turned, 300.0 * 100 },
        { "rounded rectangle", rounded, 400.0 * 200 - (4 - kPi) * 50 * 50 },
        { "pill", pill, 200.0 * 200 + kPi * 100 * 100 },
        { "ellipse", Shape(ShapeKind::Circle, { 0, 0, 400, 200 }), kPi * 200 * 100 },
        { "ring", ring, kPi * (200.0 * 200 - 150.0 * 150) },
        { "arc of a ring", arc, kPi * (200.0 * 200 - 150.0 * 150) / 4 },
        { "sector over half a turn", sector, kPi * 200 * 200 * 250 / 360 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeTessellator tessellator;
        const ShapeMesh& mesh = tessellator.Build(c.shape, identity);
        ASSERT_FALSE(mesh.fillIndices.empty());
        EXPECT_NEAR(CoveredArea(mesh), c.area, c.area * 0.005);
    }
}

TEST(ShapeTessellator, FringeFadesOutsideTheEdgeAndGradientFollowsTheTurn)
{
    // Output is canvas times scale plus offset, so the centre (300, 200) lands on 300 * 0.5 + 100
    // = 250 and 200 * 0.5 = 100.
    const CanvasTransform half { 0.5f, 100, 0 };
    ShapeCommand shape = Shape(ShapeKind::RoundedRectangle, { 100, 100, 400, 200 });
    shape.cornerRadius = 40;
    shape.rotation = 90;
    shape.gradient = true;
    shape.color = { 255, 0, 0, 255 };
    shape.gradientEnd = { 0, 0, 255, 255 };
    shape.gradientAngle = 90; // left to right before the turn, so top to bottom after it
    ShapeTessellator tessellator;
    const ShapeMesh& mesh = tessellator.Build(shape, half);
    ASSERT_FALSE(mesh.fringeIndices.empty());
    EXPECT_TRUE(mesh.opaqueFill);

    // Vertices that the fill uses must be solid, even where the fringe shares them; the rest
    // belong to the fringe's outer rim and must be clear.
    std::vector<bool> inFill(mesh.vertices.size(), false);
    for (int index : mesh.fillIndices)
        inFill[index] = true;
    // The centre is at (250, 100) in the output; turned, the shape spans 100 across and 200 down.
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const SDL_Vertex& vertex = mesh.vertices[i];
        EXPECT_EQ(vertex.color.a, inFill[i] ? 255 : 0);
        EXPECT_NEAR(vertex.position.x, 250, 50 + 1);
        EXPECT_NEAR(vertex.position.y, 100, 100 + 1);
        // A tenth of the way down the 200 pixels red is still about 229, so 200 leaves a margin.
        if (inFill[i] && vertex.position.y < 20) {
            EXPECT_GT(vertex.color.r, 200) << "the gradient starts at the top";
        }
        if (inFill[i] && vertex.position.y > 180) {
            EXPECT_GT(vertex.color.b, 200) << "and ends at the bottom";
        }
    }
}

TEST(ShapeTessellator, ShapesThatCoverNothingGiveNoTriangles)
{
    const CanvasTransform identity { 1, 0, 0 };
    ShapeCommand flat = Shape(ShapeKind::Rectangle, { 0, 0, 0, 100 });
    ShapeCommand clear = Shape(ShapeKind::Circle, { 0, 0, 100, 100 });
    clear.color.a = 0;
    ShapeCommand thin = Shape(ShapeKind::Ring, { 0, 0, 100, 100 });
    thin.thickness = 0;
    ShapeCommand closed = Shape(ShapeKind::Sector, { 0, 0, 100, 100 });
    closed.sweepAngle = 0;
    for (const ShapeCommand& shape : { flat, clear, thin, closed }) {
        ShapeTessellator tessellator;
        EXPECT_TRUE(tessellator.Build(shape, identity).Empty()) << int(shape.kind);
    }
    // The start colour has alpha 0 as in the dropped circle, but the end is solid, so the shape
    // counts as visible though not as opaque.
    ShapeCommand fadingIn = clear;
    fadingIn.gradient = true;
    fadingIn.gradientEnd = { 0, 0, 0, 255 };
    ShapeTessellator tessellator;
    const ShapeMesh& mesh = tessellator.Build(fadingIn, identity);
    EXPECT_FALSE(mesh.Empty()) << "a gradient from clear to solid still shows";
    EXPECT_FALSE(mesh.opaqueFill);
}
