/*
 * Keeps a rectangle of fixed proportions over a picture, with its corner, its size and the kind as
 * the whole state. Moves, zoom steps, fits and corner drags set a corner or size first and then
 * call HoldOn, which brings the corner back onto the picture. New sizes mostly come from
 * SizeForWidth and are checked against LargestSize and SmallestSize. Those limits depend on the
 * kind and the picture, so they are worked out again on each call instead of being stored.
 */
#include "app/crop_frame.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/frame_region.h"
#include "pixels/held_inside.h"

namespace {

// a x b / c rounded half up, for a, b >= 0 and c > 0.
LONG RoundedRatio(std::int64_t a, std::int64_t b, std::int64_t c) { return static_cast<LONG>((2 * a * b + c) / (2 * c)); }

// Both sides must fit, and equal sides do. Neither of 80 x 60 and 60 x 80 is within the other, so
// false does not mean that `limit` is the smaller size.
bool Within(SIZE size, SIZE limit) { return size.cx <= limit.cx && size.cy <= limit.cy; }

}  // namespace

CRect CropFrame::RectWithOutline() const {
    CRect rect = Rect();
    rect.InflateRect(1, 1);
    return rect;
}

// The far edges first, then the near ones: a frame larger than the picture keeps the picture's corner.
void CropFrame::HoldOn(const CRect& picture) {
    // Each axis is held on its own: a frame wider than the picture but not as high stays at the
    // left edge and can still move up and down.
    m_topLeft.x = static_cast<LONG>(pixels::HeldInside(m_topLeft.x, m_size.cx, picture.left, picture.Width()));
    m_topLeft.y = static_cast<LONG>(pixels::HeldInside(m_topLeft.y, m_size.cy, picture.top, picture.Height()));
}

void CropFrame::MoveTo(POINT topLeft, const CRect& picture) {
    m_topLeft = topLeft;
    HoldOn(picture);
}

// The old rectangle has to be taken before the corner changes, and the new one after HoldOn, so
// that the area covers where the frame really ended up.
CropFrame::Repaint CropFrame::MoveBy(SIZE delta, const CRect& picture) {
    const CRect before = Rect();
    m_topLeft += delta;
    HoldOn(picture);
    const CRect after = Rect();
    CRect both(std::min(before.left, after.left), std::min(before.top, after.top), std::max(before.right, after.right),
               std::max(before.bottom, after.bottom));
    both.InflateRect(1, 1);
    // The outline counts too: a 20 x 20 frame moved from 0,0 to 10,0 gives the area -1,-1 to
    // 31,21, which leaves a picture starting at 0,0, so it is erased.
    const bool covered = both.left >= picture.left && both.top >= picture.top && both.right <= picture.right &&
                         both.bottom <= picture.bottom;
    const bool frameReachesPast = m_size.cx > picture.Width() || m_size.cy > picture.Height();
    return Repaint{both, frameReachesPast || !covered};
}

bool CropFrame::PictureLargerThanFrame(const CRect& picture) const {
    return picture.Width() > m_size.cx || picture.Height() > m_size.cy;
}

bool CropFrame::PictureSmallerThanFrame(const CRect& picture) const {
    return picture.Width() < m_size.cx && picture.Height() < m_size.cy;
}

bool CropFrame::CanStartDragAt(POINT point, const CRect& picture, bool shrink) const {
    return !PictureSmallerThanFrame(picture) && Contains(point) && !shrink;
}

// Stricter than CanStartDragAt: over a picture of exactly the frame's size a drag may start, yet
// the pointer is Elsewhere.
CropFrame::Pointer CropFrame::PointerAt(POINT point, const CRect& picture, bool shrink) const {
    return PictureLargerThanFrame(picture) && Contains(point) && !shrink ? Pointer::Movable : Pointer::Elsewhere;
}

CropFrame::Pointer CropFrame::PointerAfterDragAt(POINT point, const CRect& picture) const {
    return PictureLargerThanFrame(picture) && Contains(point) ? Pointer::Released : Pointer::Elsewhere;
}

// ---- sizes of the kind's proportions --------------------------------------------------------------

CSize CropFrame::SizeForWidth(LONG width, SIZE kind) {
    const LONG w = std::max<LONG>(width, 1);
    if (kind.cx <= 0 || kind.cy <= 0) return CSize(w, w);
    return CSize(w, std::max<LONG>(RoundedRatio(w, kind.cy, kind.cx), 1));
}

// Never less than 1 x 1, even for an empty picture or kind.
CSize CropFrame::LargestSize(SIZE picture) const {
    const CSize largest = FillRegion(picture, m_kind).Size();
    return largest.cx > 0 && largest.cy > 0 ? largest : CSize(1, 1);
}

// A 320 x 240 kind gives 80 x 60. The result always lies within LargestSize, which StepSize and
// ChangeKind rely on when they apply both limits.
CSize CropFrame::SmallestSize(SIZE picture) const {
    const CSize quarter = SizeForWidth(RoundedRatio(m_kind.cx, 1, 4), m_kind);
    const CSize largest = LargestSize(picture);
    return Within(quarter, largest) ? quarter : largest;
}

CSize CropFrame::StepSize(bool grow, SIZE picture) const {
    const CSize largest = LargestSize(picture), smallest = SmallestSize(picture);
    const LONG w = m_size.cx;
    if (grow) {
        // A frame at the largest size, or past it (the kind's size on a small picture), grows no more.
        if (m_size.cx >= largest.cx || m_size.cy >= largest.cy) return m_size;
        // The `w + 1` keeps tiny frames growing: 4 x 11 / 10 rounds back to 4. From 100 the step
        // is 110.
        const CSize next = SizeForWidth(std::max<LONG>(w + 1, RoundedRatio(w, 11, 10)), m_kind);
        return Within(next, largest) ? next : largest;
    }
    if (m_size.cx <= smallest.cx && m_size.cy <= smallest.cy) return m_size;
    // The inverse ratio lets steps undo each other, give or take rounding: 110 shrinks to 100. `w
    // - 1` is needed from width 5 down, where rounding would return the same width.
    const CSize next = SizeForWidth(std::min<LONG>(w - 1, RoundedRatio(w, 10, 11)), m_kind);
    if (next.cx < smallest.cx || next.cy < smallest.cy) return smallest;
    // A frame at its kind's size may be far larger than the picture; its first shrink then goes
    // straight to the largest size that fits.
    return Within(next, largest) ? next : largest;
}

void CropFrame::Zoom(int steps, POINT pointer, const CRect& picture) {
    for (int i = 0; i < std::abs(steps); ++i) {
        const CRect rect = Rect();
        // Clamped afresh for every step, since the step before may have moved the frame.
        const CPoint around(std::clamp(pointer.x, rect.left, rect.right), std::clamp(pointer.y, rect.top, rect.bottom));
        const CSize next = StepSize(steps > 0, picture.Size());
        // The size has reached its limit, so the remaining steps would change nothing.
        if (next == m_size) break;
        // The point keeps its place in the frame, in proportion to the frame's size.
        const std::int64_t dx = around.x - m_topLeft.x, dy = around.y - m_topLeft.y;
        // With the left edge at 100, width 100 and the point at 150, growing to 110 gives 150 - 50
        // x 110 / 100 = 95. This needs the old m_size, so the new size is stored only afterwards.
        m_topLeft.x = static_cast<LONG>(around.x - dx * next.cx / std::max<LONG>(m_size.cx, 1));
        m_topLeft.y = static_cast<LONG>(around.y - dy * next.cy / std::max<LONG>(m_size.cy, 1));
        m_size = next;
        HoldOn(picture);
    }
}

void CropFrame::ChangeKind(SIZE kind, const CRect& picture) {
    // Must be asked before m_kind is replaced, because AtKindSize compares against it.
    const bool sizedByTheUser = !AtKindSize();
    const CRect before = Rect();
    m_kind = kind;
    if (!sizedByTheUser) {
        m_size = kind;
        MoveToCorner(picture);
        return;
    }
    const CSize largest = LargestSize(picture.Size()), smallest = SmallestSize(picture.Size());
    // Raised to the smallest width first, then cut to the largest size if either side is over.
    CSize size = SizeForWidth(std::max(before.Width(), smallest.cx), kind);
    if (!Within(size, largest)) size = largest;
    m_size = size;
    const CPoint middle = before.CenterPoint();
    m_topLeft = CPoint(middle.x - size.cx / 2, middle.y - size.cy / 2);
    HoldOn(picture);
}

void CropFrame::Fit(const CRect& picture) {
    // FillRegion is given only a size, so its corner counts from 0,0 and the picture's own corner
    // is added below.
    const CRect fill = FillRegion(picture.Size(), m_kind);
    m_size = LargestSize(picture.Size());
    m_topLeft = CPoint(picture.left + fill.left, picture.top + fill.top);
    HoldOn(picture);
}

CropFrame::Corner CropFrame::CornerAt(POINT point, LONG reach) const {
    const CRect rect = Rect();
    struct Candidate {
        Corner corner;
        CPoint at;
    };
    const Candidate candidates[] = {{Corner::TopLeft, {rect.left, rect.top}},
                                    {Corner::TopRight, {rect.right, rect.top}},
                                    {Corner::BottomLeft, {rect.left, rect.bottom}},
                                    {Corner::BottomRight, {rect.right, rect.bottom}}};
    Corner nearest = Corner::None;
    std::int64_t nearestDistance = 0;
    for (const Candidate& c : candidates) {
        const std::int64_t dx = std::abs(std::int64_t{point.x} - c.at.x), dy = std::abs(std::int64_t{point.y} - c.at.y);
        if (dx > reach || dy > reach) continue;
        // Ranked by dx + dy; on a tie the corner listed first wins, as the comparison is strict.
        if (nearest == Corner::None || dx + dy < nearestDistance) {
            nearest = c.corner;
            nearestDistance = dx + dy;
        }
    }
    return nearest;
}

void CropFrame::DragCorner(Corner corner, POINT point, const CRect& picture) {
    if (corner == Corner::None) return;
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    const CRect rect = Rect();
    // The opposite corner stays; the frame reaches from it towards the dragged corner's side.
    const CPoint anchor(left ? rect.right : rect.left, top ? rect.bottom : rect.top);
    // A pointer dragged past the anchor counts as 0, so the frame stops at its smallest size and
    // does not flip over.
    const std::int64_t reachX = std::max<std::int64_t>(left ? anchor.x - point.x : point.x - anchor.x, 0);
    const std::int64_t reachY = std::max<std::int64_t>(top ? anchor.y - point.y : point.y - anchor.y, 0);
    // Whichever direction the pointer went further sets the size, in the kind's proportions.
    const LONG wanted = static_cast<LONG>(std::max(reachX, m_kind.cy > 0 ? reachY * m_kind.cx / m_kind.cy : reachY));

    // The space between the anchor and the picture's edges on the dragged side, the most the frame
    // can take without moving the anchor.
    const CSize room(std::max<LONG>(left ? anchor.x - picture.left : picture.right - anchor.x, 0),
                     std::max<LONG>(top ? anchor.y - picture.top : picture.bottom - anchor.y, 0));
    const CSize smallest = SmallestSize(picture.Size());
    const CSize largestThere = FillRegion(room, m_kind).Size();
    CSize size;
    if (largestThere.cx < smallest.cx || largestThere.cy < smallest.cy)
        size = smallest;  // no room for the smallest frame here: the frame is moved inside below
    else if (wanted >= largestThere.cx)
        size = largestThere;
    else {
        // For a 320 x 240 kind dragged 100 across and 90 down, `wanted` is 90 x 320 / 240 = 120,
        // giving 120 x 90. The width already fits here, so only the height can fail the next
        // check.
        size = SizeForWidth(std::max(wanted, smallest.cx), m_kind);
        if (!Within(size, largestThere)) size = largestThere;
    }
    m_size = size;
    m_topLeft = CPoint(left ? anchor.x - size.cx : anchor.x, top ? anchor.y - size.cy : anchor.y);
    HoldOn(picture);
}
