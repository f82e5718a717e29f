#pragma once
// The crop frame over a picture: where it lies and its size, how it is held on the picture, where a
// press takes it, the pointer it asks for, and what a move of it repaints. Every rectangle is in the
// coordinates the picture is placed in: the dialog's client area, or the picture's own pixels.
#include "platform/framework/geometry.h"

class CropFrame {
public:
    explicit CropFrame(POINT topLeft = POINT{0, 0}, SIZE size = SIZE{0, 0}) : m_topLeft(topLeft), m_size(size) {}

    CPoint TopLeft() const { return m_topLeft; }
    CSize Size() const { return m_size; }
    CRect Rect() const { return CRect(m_topLeft, m_size); }
    // The frame with the light outline drawn one pixel outside it.
    CRect RectWithOutline() const;
    // Where a cut under the frame starts, from the picture's top-left corner.
    CSize OffsetIn(const CRect& picture) const { return m_topLeft - picture.TopLeft(); }
    bool Contains(POINT point) const { return Rect().PtInRect(point) != FALSE; }

    // A new size keeps the corner where it is.
    void Resize(SIZE size) { m_size = size; }
    void MoveToCorner(const CRect& picture) { m_topLeft = picture.TopLeft(); }
    // Put at `topLeft`, then held on the picture.
    void MoveTo(POINT topLeft, const CRect& picture);

    // What a move has to repaint: both frames with their outlines, erased first unless the picture
    // covers all of it (the frame is larger than the picture, or reaches past it).
    struct Repaint {
        CRect area;
        bool erase = false;
    };
    // Moved by `delta`, then held on the picture.
    Repaint MoveBy(SIZE delta, const CRect& picture);

    // A drag starts on the frame over a picture not smaller than it in both directions, and never while
    // the picture is to be shrunk whole.
    bool CanStartDragAt(POINT point, const CRect& picture, bool shrink) const;

    // The pointers the frame asks for; Elsewhere leaves the pointer to the rest of the window.
    enum class Pointer { Elsewhere, Movable, Moving, Released };
    // Over the frame before a drag: Movable when the picture is larger than the frame in a direction.
    Pointer PointerAt(POINT point, const CRect& picture, bool shrink) const;
    // Just after a drag ends at `point`.
    Pointer PointerAfterDragAt(POINT point, const CRect& picture) const;
    static constexpr Pointer PointerWhileDragging() { return Pointer::Moving; }

    // Larger in at least one direction.
    bool PictureLargerThanFrame(const CRect& picture) const;
    // Smaller in both directions.
    bool PictureSmallerThanFrame(const CRect& picture) const;

private:
    void HoldOn(const CRect& picture);

    CPoint m_topLeft;
    CSize m_size;
};
