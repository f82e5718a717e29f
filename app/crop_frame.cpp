#include "app/crop_frame.h"

#include "pixels/held_inside.h"

#include <algorithm>

CRect CropFrame::RectWithOutline() const {
    CRect rect = Rect();
    rect.InflateRect(1, 1);
    return rect;
}

// The far edges first, then the near ones: a frame larger than the picture keeps the picture's corner.
void CropFrame::HoldOn(const CRect& picture) {
    m_topLeft.x = static_cast<LONG>(pixels::HeldInside(m_topLeft.x, m_size.cx, picture.left, picture.Width()));
    m_topLeft.y = static_cast<LONG>(pixels::HeldInside(m_topLeft.y, m_size.cy, picture.top, picture.Height()));
}

void CropFrame::MoveTo(POINT topLeft, const CRect& picture) {
    m_topLeft = topLeft;
    HoldOn(picture);
}

CropFrame::Repaint CropFrame::MoveBy(SIZE delta, const CRect& picture) {
    const CRect before = Rect();
    m_topLeft += delta;
    HoldOn(picture);
    const CRect after = Rect();
    CRect both(std::min(before.left, after.left), std::min(before.top, after.top), std::max(before.right, after.right),
               std::max(before.bottom, after.bottom));
    both.InflateRect(1, 1);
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

CropFrame::Pointer CropFrame::PointerAt(POINT point, const CRect& picture, bool shrink) const {
    return PictureLargerThanFrame(picture) && Contains(point) && !shrink ? Pointer::Movable : Pointer::Elsewhere;
}

CropFrame::Pointer CropFrame::PointerAfterDragAt(POINT point, const CRect& picture) const {
    return PictureLargerThanFrame(picture) && Contains(point) ? Pointer::Released : Pointer::Elsewhere;
}
