#pragma once
// The crop frame over a picture: where it lies and its size, how it is held on the picture, where a
// press takes it, the pointer it asks for, and what a move of it repaints; and its sizes for a kind:
// the kind's proportions, from a quarter of the kind's size up to the largest that fits in the picture,
// grown and shrunk a step at a time, fitted, and dragged by its corners. Every rectangle is in the
// coordinates the picture is placed in: the dialog's client area, or the picture's own pixels.
#include "platform/base/geometry.h"

class CropFrame {
public:
    explicit CropFrame(POINT topLeft = POINT{0, 0}, SIZE size = SIZE{0, 0})
        : m_topLeft(topLeft), m_size(size), m_kind(size) {}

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

    // ---- sizes of the kind's proportions ----------------------------------------------------------

    // The kind whose proportions the sizes keep: its own size is always allowed, also when the picture
    // is smaller (the frame then reaches past it, as the frame of a kind always has).
    void SetKind(SIZE kind) { m_kind = kind; }
    CSize Kind() const { return m_kind; }
    bool AtKindSize() const { return m_size == m_kind; }
    // `width` wide and as high as the kind's proportions make it (rounded half up), at least 1 x 1.
    static CSize SizeForWidth(LONG width, SIZE kind);
    // The largest of the kind's proportions inside the picture (the size Fit gives).
    CSize LargestSize(SIZE picture) const;
    // A quarter of the kind's size, or the largest when that is smaller still.
    CSize SmallestSize(SIZE picture) const;

    // Grown (positive) or shrunk by `steps` steps of about 10% each, around `around`: that point of the
    // picture stays where it is in the frame, as far as the picture lets it (a point outside the frame
    // counts as the nearest point of its edge, so that the frame never moves away from it).
    void Zoom(int steps, POINT around, const CRect& picture);
    // The largest frame of the kind's proportions, centred on the picture.
    void Fit(const CRect& picture);
    // Another kind chosen: a frame at its kind's size takes the new kind's size at the picture's corner,
    // as the kind buttons always put it; one the user has sized keeps its middle and its width, in the new
    // kind's proportions and within the sizes the new kind allows.
    void ChangeKind(SIZE kind, const CRect& picture);

    // The corners a drag can resize the frame by; None elsewhere.
    enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };
    // The corner within `reach` pixels of the point in both directions (the nearest when several are).
    Corner CornerAt(POINT point, LONG reach) const;
    // Resized by `corner` dragged to `point`: the opposite corner stays, the size keeps the kind's
    // proportions between the smallest and the largest that fits there, and the frame stays inside.
    void DragCorner(Corner corner, POINT point, const CRect& picture);

    // Larger in at least one direction.
    bool PictureLargerThanFrame(const CRect& picture) const;
    // Smaller in both directions.
    bool PictureSmallerThanFrame(const CRect& picture) const;

private:
    void HoldOn(const CRect& picture);
    // The size one step larger (or smaller), within the smallest and largest sizes.
    CSize StepSize(bool grow, SIZE picture) const;

    CPoint m_topLeft;
    CSize m_size;
    CSize m_kind;
};
