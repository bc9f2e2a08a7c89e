#include "engine/backend/render/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Output pixels added around a command's shape: anti-aliased edges spill into the pixel beside
// the edge, and whole-pixel rounding may move an edge by one.
constexpr int kMarginPixels = 2;

/// The output rectangle holding rect turned by degrees about its centre, grown by grow canvas
/// units on every side; nothing when it is not finite.
std::optional<SDL_Rect> TurnedBounds(const Rect& rect, float degrees, float grow, const CanvasTransform& transform)
{
    const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    // Absolute values, because the half extents of a turned box add up whichever way it turns. A
    // 100 by 20 rectangle at 90 degrees with grow 1 gets half extents of 11 across and 51 down.
    const double c = std::fabs(std::cos(radians));
    const double s = std::fabs(std::sin(radians));
    const double halfWidth = rect.width / 2.0;
    const double halfHeight = rect.height / 2.0;
    const double extentX = c * halfWidth + s * halfHeight + grow;
    const double extentY = s * halfWidth + c * halfHeight + grow;
    const double centreX = rect.x + halfWidth;
    const double centreY = rect.y + halfHeight;
    const double scale = transform.scale;
    const double left = (centreX - extentX) * scale + transform.offsetX;
    const double right = (centreX + extentX) * scale + transform.offsetX;
    const double top = (centreY - extentY) * scale + transform.offsetY;
    const double bottom = (centreY + extentY) * scale + transform.offsetY;
    // Far beyond any output: such a command is as good as the whole frame.
    constexpr double kFar = 1 << 20;
    // Written as a negated test so that NaN, which fails every comparison, also ends here. It
    // keeps the casts to int below in range as well.
    if (!(std::fabs(left) < kFar && std::fabs(right) < kFar && std::fabs(top) < kFar && std::fabs(bottom) < kFar))
        return std::nullopt;
    // Low edges round down and high edges up, so the box never shrinks: left 10.4 and right 20.2
    // give 8 and 23, a width of 15.
    const int x0 = static_cast<int>(std::floor(left)) - kMarginPixels;
    const int y0 = static_cast<int>(std::floor(top)) - kMarginPixels;
    const int x1 = static_cast<int>(std::ceil(right)) + kMarginPixels;
    const int y1 = static_cast<int>(std::ceil(bottom)) + kMarginPixels;
    return SDL_Rect {x0, y0, x1 - x0, y1 - y0};
}

// Compares by value through each list's own index, so an equal command stored at another index
// still counts as the same. Only a.kind is looked at: the caller must first check that the kinds
// match and both indices are in range.
bool SameCommand(const DrawList& before, const DrawList& after, const DrawList::Entry& a, const DrawList::Entry& b)
{
    switch (a.kind) {
    case DrawList::Kind::Shape:
        return before.shapes[a.index] == after.shapes[b.index];
    case DrawList::Kind::Image:
        return before.images[a.index] == after.images[b.index];
    case DrawList::Kind::Text:
        return before.texts[a.index] == after.texts[b.index];
    case DrawList::Kind::Clip:
        return before.clips[a.index] == after.clips[b.index];
    }
    return false;
}

bool InRange(const DrawList& list, const DrawList::Entry& entry)
{
    switch (entry.kind) {
    case DrawList::Kind::Shape:
        return entry.index < list.shapes.size();
    case DrawList::Kind::Image:
        return entry.index < list.images.size();
    case DrawList::Kind::Text:
        return entry.index < list.texts.size();
    case DrawList::Kind::Clip:
        return entry.index < list.clips.size();
    }
    return false;
}

// Grows into to cover rect as well. While any is false, into holds nothing meaningful and is
// simply replaced.
void Join(SDL_Rect& into, const SDL_Rect& rect, bool& any)
{
    if (!any) {
        into = rect;
        any = true;
        return;
    }
    SDL_UnionRect(&into, &rect, &into);
}

} // namespace

// Turns the four corners about centre, which need not be the middle of the rectangle, and boxes
// them. With y pointing down, positive degrees turn clockwise: a 10 by 4 rectangle turned 90
// degrees about its top left corner reaches about 4 to the left and 10 down, before the margin.
SDL_Rect TurnedOutputRect(const SDL_FRect& rect, SDL_FPoint centre, float degrees)
{
    const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // Starts inside out, so the first corner replaces all four limits.
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (const auto& [x, y] : {std::pair {rect.x, rect.y}, std::pair {rect.x + rect.w, rect.y},
             std::pair {rect.x, rect.y + rect.h}, std::pair {rect.x + rect.w, rect.y + rect.h}}) {
        const double dx = x - centre.x;
        const double dy = y - centre.y;
        const double turnedX = centre.x + dx * c - dy * s;
        const double turnedY = centre.y + dx * s + dy * c;
        left = std::min(left, turnedX);
        right = std::max(right, turnedX);
        top = std::min(top, turnedY);
        bottom = std::max(bottom, turnedY);
    }
    const int x0 = static_cast<int>(std::floor(left)) - kMarginPixels;
    const int y0 = static_cast<int>(std::floor(top)) - kMarginPixels;
    const int x1 = static_cast<int>(std::ceil(right)) + kMarginPixels;
    const int y1 = static_cast<int>(std::ceil(bottom)) + kMarginPixels;
    return SDL_Rect {x0, y0, x1 - x0, y1 - y0};
}

// An empty result means the area is unknown, not that it is empty; Between then takes the whole
// frame.
std::optional<SDL_Rect> OutputBounds(const DrawList& list, const DrawList::Entry& entry,
    const CanvasTransform& transform, const TextBounds& textBounds)
{
    if (!InRange(list, entry))
        return std::nullopt;
    switch (entry.kind) {
    case DrawList::Kind::Shape: {
        const ShapeCommand& shape = list.shapes[entry.index];
        // Feather widens the box by its size whatever its sign, plus one canvas unit, all before
        // scaling.
        return TurnedBounds(shape.rect, shape.rotation, std::fabs(shape.feather) + 1, transform);
    }
    case DrawList::Kind::Image: {
        const ImageCommand& image = list.images[entry.index];
        return TurnedBounds(image.rect, image.rotation, 1, transform);
    }
    case DrawList::Kind::Text:
        // Without a textBounds callback, any changed text costs a whole frame.
        return textBounds ? textBounds(list.texts[entry.index]) : std::nullopt;
    case DrawList::Kind::Clip:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

bool SameEntry(const DrawList& before, const DrawList& after, std::size_t i, std::size_t j)
{
    const DrawList::Entry& a = before.order[i];
    const DrawList::Entry& b = after.order[j];
    return a.kind == b.kind && InRange(before, a) && InRange(after, b) && SameCommand(before, after, a, b);
}

/// Joins the bounds of commands [from, to) of list into the area; false when one is a clip
/// (it moves what every later command may touch) or of unknown extent.
bool JoinCommands(const DrawList& list, std::size_t from, std::size_t to, const CanvasTransform& transform,
    const TextBounds& textBounds, SDL_Rect& area, bool& any)
{
    for (std::size_t i = from; i < to; ++i) {
        const std::optional<SDL_Rect> bounds = OutputBounds(list, list.order[i], transform, textBounds);
        if (!bounds)
            return false;
        Join(area, *bounds, any);
    }
    return true;
}

/// Lists of different lengths (or with a command of another kind in one place): the commands
/// both start with and both end with stay; those between were taken away, put in or changed.
/// As long as none of them is a clip, the commands after them draw under the same clips as
/// before, so only the pixels of the commands between change.
FrameDamage Aligned(
    const DrawList& before, const DrawList& after, const CanvasTransform& transform, const TextBounds& textBounds)
{
    const std::size_t n = before.order.size();
    const std::size_t m = after.order.size();
    std::size_t start = 0;
    while (start < n && start < m && SameEntry(before, after, start, start))
        ++start;
    std::size_t end = 0;
    while (end < n - start && end < m - start && SameEntry(before, after, n - 1 - end, m - 1 - end))
        ++end;
    FrameDamage damage {FrameDamage::Extent::Whole, {0, 0, 0, 0}, start};
    bool any = false;
    if (!JoinCommands(before, start, n - end, transform, textBounds, damage.area, any)
        || !JoinCommands(after, start, m - end, transform, textBounds, damage.area, any))
        return damage;
    damage.extent = any ? FrameDamage::Extent::Area : FrameDamage::Extent::None;
    return damage;
}

} // namespace

FrameDamage FrameDamage::Between(
    const DrawList& before, const DrawList& after, const CanvasTransform& transform, const TextBounds& textBounds)
{
    if (before.order.size() != after.order.size())
        return Aligned(before, after, transform, textBounds);
    FrameDamage damage {Extent::None, {0, 0, 0, 0}, 0};
    const std::size_t common = before.order.size();
    bool changed = false;
    bool any = false;
    for (std::size_t i = 0; i < common; ++i) {
        const DrawList::Entry& a = before.order[i];
        const DrawList::Entry& b = after.order[i];
        const bool comparable = a.kind == b.kind && InRange(before, a) && InRange(after, b);
        if (comparable && SameCommand(before, after, a, b))
            continue;
        if (!changed) {
            changed = true;
            damage.firstChanged = i;
        }
        if (!comparable)
            return Aligned(before, after, transform, textBounds); // one kind put in another's place
        const std::optional<SDL_Rect> was = OutputBounds(before, a, transform, textBounds);
        const std::optional<SDL_Rect> now = OutputBounds(after, b, transform, textBounds);
        if (!was || !now) {
            damage.extent = Extent::Whole;
            return damage;
        }
        Join(damage.area, *was, any);
        Join(damage.area, *now, any);
    }
    if (!changed)
        damage.firstChanged = common;
    if (any)
        damage.extent = Extent::Area;
    return damage;
}
