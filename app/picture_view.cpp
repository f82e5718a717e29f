/*
 * Fixes the shown size once, in the constructor, and derives every conversion from the ratio of
 * m_shown to m_picture through Scale. ToClient and ToPicture use that ratio in opposite directions
 * around m_origin.
 */
#include "app/picture_view.h"

#include <algorithm>

PictureView::PictureView(POINT origin, SIZE picture, SIZE space) : m_origin(origin), m_picture(picture), m_shown(picture) {
    // Worked in 64 bits so the products cannot overflow a 32-bit LONG. A 1000 x 500 picture in 400
    // x 300 compares 200000 with 300000, so the width rules and it is shown at 400 x 200.
    const std::int64_t pw = picture.cx, ph = picture.cy;
    const std::int64_t sw = std::max<LONG>(space.cx, 1), sh = std::max<LONG>(space.cy, 1);
    if (pw <= 0 || ph <= 0 || (pw <= sw && ph <= sh)) return;
    // The direction that is shortest of room sets the scale.
    if (sw * ph <= sh * pw)
        m_shown = CSize(static_cast<LONG>(sw), static_cast<LONG>(std::max<std::int64_t>(ph * sw / pw, 1)));
    else
        m_shown = CSize(static_cast<LONG>(std::max<std::int64_t>(pw * sh / ph, 1)), static_cast<LONG>(sh));
}

int PictureView::Percent() const {
    if (m_picture.cx <= 0) return 100;
    // The longer side, whose rounding is the finer.
    const bool byWidth = m_picture.cx >= m_picture.cy;
    const std::int64_t shown = byWidth ? m_shown.cx : m_shown.cy, whole = byWidth ? m_picture.cx : m_picture.cy;
    // Adding half the divisor rounds to nearest: 400 shown of 1000 gives 81000 / 2000 = 40.
    return static_cast<int>(std::max<std::int64_t>((200 * shown + whole) / (2 * whole), 1));
}

LONG PictureView::Scale(std::int64_t value, std::int64_t to, std::int64_t from) {
    if (from <= 0) return static_cast<LONG>(value);
    // Rounded towards minus infinity, so that the pixels left of the picture map left of it too.
    const std::int64_t product = value * to;
    // C++ division drops the fraction towards zero, so -1 scaled by 400/1000 would become 0,
    // inside the picture; this gives -(1399 / 1000) = -1.
    return static_cast<LONG>(product >= 0 ? product / from : -((-product + from - 1) / from));
}

CPoint PictureView::ToClient(POINT p) const {
    return CPoint(m_origin.x + Scale(p.x, m_shown.cx, m_picture.cx), m_origin.y + Scale(p.y, m_shown.cy, m_picture.cy));
}

CRect PictureView::ToClient(const RECT& r) const {
    return CRect(ToClient(CPoint(r.left, r.top)), ToClient(CPoint(r.right, r.bottom)));
}

CPoint PictureView::ToPicture(POINT c) const {
    return CPoint(Scale(c.x - m_origin.x, m_picture.cx, m_shown.cx), Scale(c.y - m_origin.y, m_picture.cy, m_shown.cy));
}

// Both limits matter for an empty view: the divisor stays above zero and the answer is still 1.
LONG PictureView::PicturePixels(LONG clientPixels) const {
    return std::max<LONG>(Scale(clientPixels, m_picture.cx, std::max<LONG>(m_shown.cx, 1)), 1);
}
