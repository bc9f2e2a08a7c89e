#pragma once

#include "engine/core/result.h"
#include "engine/scene/node.h"
#include "engine/scene/widget.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

/// A vertical list over any number of items that keeps only a screenful of row nodes (plus
/// one) and hands each row the item that scrolls into it. Attached to the view node, whose
/// height is the visible height; rows are placed under a child "Content" that the view clips.
/// The pointer drags it with a phone list's feel: the content follows the finger, keeps its
/// speed after the release and slows down, and a pull past either end gives way and springs
/// back. The mouse wheel moves it by whole rows. Update() runs the motion once a frame and
/// allocates nothing.
class ScrollList : public Widget {
public:
    /// Makes one row node; called only while the list opens.
    using MakeRow = std::function<std::unique_ptr<Node>()>;
    /// Shows item `index` (from 0) on `row`.
    using FillRow = std::function<void(int index, Node& row)>;

    /// Builds the rows for `count` items of `rowHeight` and shows the top of the list. Fails,
    /// logged and with nothing built, without a row maker or with a count, row height or
    /// visible height not above zero (the bar is then hidden).
    Result<void> Open(const MakeRow& makeRow, int count, float rowHeight, FillRow fill);
    /// Removes the rows and forgets the callback.
    void Clear();

    [[nodiscard]] int TotalCount() const { return totalCount; }
    [[nodiscard]] int RowCount() const { return static_cast<int>(rows.size()); }
    /// The item shown by the topmost row.
    [[nodiscard]] int CurIndex() const { return curIndex; }
    /// The last item whose row is at least partly inside the view; -1 for none.
    [[nodiscard]] int LastVisibleIndex() const;
    /// The item a row shows now (-1 for none); rows are the children of Content() in order.
    [[nodiscard]] int ItemOfRow(int row) const;
    [[nodiscard]] bool BarShown() const { return barShown; }
    /// How far the content is scrolled down, from 0 to MaxOffset() (further while pulled).
    [[nodiscard]] float Offset() const { return offset; }
    [[nodiscard]] float MaxOffset() const;
    [[nodiscard]] float Velocity() const { return velocity; }
    /// Moves the content, clamped to the list, and stops any motion.
    void SetOffset(float value);
    [[nodiscard]] Node* Content() const { return content.Get(); }
    /// The bar's thumb, a child of the view; null before the list first opens.
    [[nodiscard]] Node* BarThumb() const { return thumb.Get(); }

    /// One frame of the motion: the fling's slowing down and the spring back from a pull.
    void Update(double seconds);

    [[nodiscard]] bool RaycastTarget() const override { return true; }
    [[nodiscard]] bool HandlesDrag() const override { return true; }
    [[nodiscard]] bool HandlesScroll() const override { return true; }
    void OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnEndDrag(const PointerEvent& event) override;
    void OnScroll(const PointerEvent& event, float notches) override;

    /// The share of the speed a fling keeps after one second.
    static constexpr float kDecelerationRate = 0.135F;
    /// Below this speed (canvas units a second) a fling has ended.
    static constexpr float kStopSpeed = 8;
    /// How quickly a pull past the ends springs back: the share left after one second.
    static constexpr float kSpringRate = 0.0005F;
    /// Rows moved by one notch of the mouse wheel.
    static constexpr float kRowsPerNotch = 1;

private:
    [[nodiscard]] float ViewHeight() const;
    /// Places the rows for the current offset, filling those that show another item now.
    void Layout();
    void ShowBar(bool shown);
    void PlaceThumb();
    /// The offset clamped to the ends of the list.
    [[nodiscard]] float Clamped(float value) const;

    NodeRef content;
    NodeRef thumb;
    std::vector<NodeRef> rows;
    std::vector<int> rowItems; // item shown by each row, -1 for none
    FillRow fill;
    int totalCount = 0;
    int curIndex = 0;
    float rowHeight = 0;
    float offset = 0;
    float velocity = 0; // canvas units a second, positive scrolling down the list
    float dragMoved = 0; // since the last frame, while dragging
    bool dragging = false;
    bool barShown = false;
};
