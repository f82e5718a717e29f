#pragma once
// Where the picture is shown in the window and at what scale: a picture that fits the space is shown at
// 1:1, a larger one scaled down to fit it, keeping its proportions. Converts between the picture's
// pixels, in which the frame and everything the user is told are, and the window's.
#include <cstdint>

#include "platform/framework/geometry.h"

class PictureView {
public:
    PictureView() = default;
    // The picture of `picture` pixels shown from `origin` in a space of `space` pixels (client pixels).
    PictureView(POINT origin, SIZE picture, SIZE space);

    CPoint Origin() const { return m_origin; }
    CSize Picture() const { return m_picture; }
    // The size the picture is shown at.
    CSize Shown() const { return m_shown; }
    bool Scaled() const { return m_shown != m_picture; }
    // The scale in percent, rounded, at least 1.
    int Percent() const;

    // A picture point (or rectangle edge) in client pixels, and a client point in picture pixels (the
    // pixel under it; outside the picture when the point is).
    CPoint ToClient(POINT picturePoint) const;
    CRect ToClient(const RECT& pictureRect) const;
    CPoint ToPicture(POINT clientPoint) const;
    // The picture shown, in client pixels.
    CRect ShownRect() const { return CRect(m_origin, m_shown); }
    // How many picture pixels `clientPixels` window pixels cover (at least 1).
    LONG PicturePixels(LONG clientPixels) const;

private:
    static LONG Scale(std::int64_t value, std::int64_t to, std::int64_t from);

    CPoint m_origin;
    CSize m_picture;
    CSize m_shown;
};
