/*
 * Scrolls a long list with a small, fixed set of row nodes. Open() builds the rows and resets the
 * state; from then on the offset is what decides everything, and Layout() turns it into row
 * positions, row contents and the thumb's place. Drag events change the offset directly and gather
 * movement, from which Update() estimates a speed. After the release Update() carries on with that
 * speed or springs back from a pull.
 */
#include "engine/scene/scroll_list.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kBarWidth = 10;
constexpr float kThumbMinHeight = 60;
// The share of a pull past the ends that the content follows.
constexpr float kPullGive = 0.5F;
} // namespace

// A missing row maker leaves the present list as it is, while the other failures clear it and hide
// the bar. The view needs its height before this call, since the number of rows is derived from
// it.
Result<void> ScrollList::Open(const MakeRow& makeRow, int count, float height, FillRow fillRow)
{
    if (!makeRow) {
        Log::Error("参数有误,_temp_obj == null");
        return Error {"no row template"};
    }
    const float visible = ViewHeight();
    if (count <= 0 || height <= 0 || visible <= 0) {
        Log::Error("参数有误,_totall_count:{} _rect_high:{} _show_area_high:{}", count, height, visible);
        Clear();
        ShowBar(false);
        return Error {"count, row height and visible height must be above zero"};
    }
    Clear();
    Node& view = Owner();
    view.SetClipsChildren(true);
    if (content.Expired()) {
        Node& made = view.AddChild("Content");
        made.SetLayout({{0, 0}, {1, 0}, {0.5F, 0}, {0, 0}, {0, 0}});
        content = made.Ref();
    }
    Node& holder = *content.Get();
    holder.SetActive(true);
    // The extra row covers a view that cuts a row at both ends. A view of 500 with rows of 120
    // gives 5 + 1 = 6: at offset 110 it spans 110 to 610 and touches items 0 to 5.
    const int screenful = static_cast<int>(std::ceil(visible / height)) + 1;
    // Never more rows than items, which Layout() relies on when it clamps to totalCount -
    // rowCount.
    const int rowCount = std::min(screenful, count);
    rows.reserve(static_cast<std::size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        std::unique_ptr<Node> made = makeRow();
        if (!made)
            continue;
        made->SetName("cell_" + std::to_string(i + 1));
        made->SetActive(true);
        made->SetRotation(0);
        made->SetScale(1);
        made->SetLayout({{0, 0}, {1, 0}, {0.5F, 0}, {0, 0}, {-20, height}});
        rows.push_back(holder.AddChild(std::move(made)).Ref());
    }
    // No row shows an item yet, so the first Layout() fills them all.
    rowItems.assign(rows.size(), -1);
    fill = std::move(fillRow);
    totalCount = count;
    rowHeight = height;
    curIndex = 0;
    offset = 0;
    velocity = 0;
    // Comes before Layout(), which places the thumb only while the bar is shown.
    ShowBar(screenful < count);
    Layout();
    return {};
}

// The rows are forgotten at once, but their nodes stay in the tree until the destroyed ones are
// swept. Content and thumb are kept for the next Open().
void ScrollList::Clear()
{
    for (const NodeRef& row : rows) {
        if (Node* node = row.Get())
            node->Destroy();
    }
    rows.clear();
    rowItems.clear();
    fill = nullptr;
    totalCount = 0;
    curIndex = 0;
    offset = 0;
    velocity = 0;
    dragging = false;
}

float ScrollList::ViewHeight() const { return Attached() ? Owner().LayoutRect().height : 0; }

// Ten rows of 120 in a view of 500 give 700; a list shorter than the view gives 0 and cannot
// scroll.
float ScrollList::MaxOffset() const
{
    return std::max(0.0F, static_cast<float>(totalCount) * rowHeight - ViewHeight());
}

float ScrollList::Clamped(float value) const { return std::clamp(value, 0.0F, MaxOffset()); }

int ScrollList::LastVisibleIndex() const
{
    if (totalCount == 0 || rowHeight <= 0)
        return -1;
    const float bottom = offset + ViewHeight();
    // Rounding up and taking one off leaves out a row that only touches the bottom edge: with rows
    // of 120 a bottom at 600 gives item 4, while 601 gives item 5.
    const int last = static_cast<int>(std::ceil(bottom / rowHeight)) - 1;
    return std::clamp(last, 0, totalCount - 1);
}

int ScrollList::ItemOfRow(int row) const
{
    return row >= 0 && row < static_cast<int>(rowItems.size()) ? rowItems[static_cast<std::size_t>(row)] : -1;
}

void ScrollList::SetOffset(float value)
{
    velocity = 0;
    offset = Clamped(value);
    Layout();
}

void ScrollList::Layout()
{
    const int rowCount = RowCount();
    if (rowCount == 0)
        return;
    // The upper limit keeps the rows on real items near the end: with 10 items, 6 rows and offset
    // 700, 700 / 120 rounds down to 5 but is held at 4, so items 4 to 9 are shown.
    const int first = std::clamp(static_cast<int>(std::floor(std::max(offset, 0.0F) / rowHeight)), 0,
        totalCount - rowCount);
    curIndex = first;
    const float visible = ViewHeight();
    // Item j always sits on row j mod rowCount: a row keeps its item while it stays in view,
    // and only the rows that scroll in are filled again.
    for (int item = first; item < first + rowCount; ++item) {
        const auto slot = static_cast<std::size_t>(item % rowCount);
        Node* row = rows[slot].Get();
        if (!row)
            continue;
        const float top = static_cast<float>(item) * rowHeight - offset;
        row->SetAnchoredPosition({0, top});
        // A row wholly outside the view is not drawn at all.
        const bool inView = top < visible && top + rowHeight > 0;
        if (row->ActiveSelf() != inView)
            row->SetActive(inView);
        // With 6 rows, moving from first item 0 to 1 gives row 0 item 6 and leaves the other five
        // as they are. The item is recorded before the callback, so ItemOfRow() is already right
        // inside it.
        if (rowItems[slot] != item) {
            rowItems[slot] = item;
            if (fill)
                fill(item, *row);
        }
    }
    PlaceThumb();
}

void ScrollList::ShowBar(bool shown)
{
    barShown = shown;
    if (!shown) {
        if (Node* node = thumb.Get())
            node->SetActive(false);
        return;
    }
    if (thumb.Expired() && Attached()) {
        Node& made = Owner().AddChild("ScrollBar");
        made.SetLayout({{1, 0}, {1, 0}, {1, 0}, {-2, 0}, {kBarWidth, kThumbMinHeight}});
        auto& image = made.AddWidget<Image>();
        image.SetShape(ShapeKind::RoundedRectangle);
        image.SetCornerRadius(kBarWidth / 2);
        image.SetColor({0x9A, 0x73, 0x50, 0x90});
        // The hit test passes over the thumb, so a press on it reaches whatever lies beneath.
        image.SetRaycastTarget(false);
        thumb = made.Ref();
    }
    if (Node* node = thumb.Get()) {
        node->SetActive(true);
        // Rows sit under an earlier sibling, so as last child the thumb is drawn above them.
        node->SetAsLastSibling();
    }
}

void ScrollList::PlaceThumb()
{
    Node* node = thumb.Get();
    if (!barShown || !node)
        return;
    const float visible = ViewHeight();
    const float total = static_cast<float>(totalCount) * rowHeight;
    // The thumb takes the visible share of the track: 500 * 500 / 1200 is about 208. For 100 rows
    // of 120 the share would be about 21, so the minimum of 60 applies. The total is above zero
    // here because Layout() returns early without rows.
    const float height = std::max(kThumbMinHeight, visible * visible / total);
    const float range = MaxOffset();
    // Clamped because the offset runs past the ends during a pull; the thumb then waits at its end
    // of the track.
    const float fraction = range > 0 ? std::clamp(offset / range, 0.0F, 1.0F) : 0;
    node->SetSizeDelta({kBarWidth, height});
    node->SetAnchoredPosition({-2, (visible - height) * fraction});
}

void ScrollList::Update(double seconds)
{
    if (dragging) {
        // The speed of the finger, smoothed over a few frames so one jittery event does not
        // decide the fling.
        if (seconds > 0) {
            const float now = dragMoved / static_cast<float>(seconds);
            velocity += (now - velocity) * std::min(1.0F, static_cast<float>(seconds) * 20);
        }
        dragMoved = 0;
        return;
    }
    const float dt = static_cast<float>(seconds);
    // At rest nothing is laid out, so an idle list leaves its nodes untouched.
    if (velocity == 0 && offset == Clamped(offset))
        return;
    const float target = Clamped(offset);
    if (offset != target) {
        // Pulled past an end: spring back, and let no fling push further out.
        velocity = 0;
        // The power of dt makes the spring independent of the frame rate. At 60 frames a second
        // about 88% of the pull is left after each frame, so 100 units become 88. The decay never
        // quite reaches zero, hence the jump for the last half unit.
        offset = target + (offset - target) * std::pow(kSpringRate, dt);
        if (std::fabs(offset - target) < 0.5F)
            offset = target;
    } else {
        offset += velocity * dt;
        velocity *= std::pow(kDecelerationRate, dt);
        if (std::fabs(velocity) < kStopSpeed)
            velocity = 0;
        // A fling that reaches an end stops dead there; only a drag can take the content beyond
        // it.
        if (offset != Clamped(offset)) {
            offset = Clamped(offset);
            velocity = 0;
        }
    }
    Layout();
}

void ScrollList::OnBeginDrag(const PointerEvent& event)
{
    (void)event;
    dragging = true;
    dragMoved = 0;
    velocity = 0;
}

void ScrollList::OnDrag(const PointerEvent& event)
{
    if (!dragging || RowCount() == 0)
        return;
    // Moving the finger up scrolls down the list; past an end the content gives way by half.
    float moved = -event.delta.y;
    // Judged by where the full move would land, and then the whole move is halved: at offset 690
    // of 700 a pull of 20 would reach 710, so it counts as 10 and stops at 700.
    const bool outside = offset + moved < 0 || offset + moved > MaxOffset();
    if (outside)
        moved *= kPullGive;
    offset += moved;
    dragMoved += moved;
    Layout();
}

// The velocity is left alone, as Update() continues the fling from it. Movement since the last
// frame has already shifted the content but no longer counts towards the speed.
void ScrollList::OnEndDrag(const PointerEvent& event)
{
    (void)event;
    dragging = false;
    dragMoved = 0;
}

void ScrollList::OnScroll(const PointerEvent& event, float notches)
{
    (void)event;
    if (RowCount() == 0)
        return;
    // Positive notches scroll towards the top: one notch at offset 300 with rows of 120 gives 180.
    // SetOffset() also ends a running fling and keeps the wheel from pulling past the ends.
    SetOffset(offset - notches * kRowsPerNotch * rowHeight);
}
