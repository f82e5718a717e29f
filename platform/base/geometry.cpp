/*
 * Carries out the plain rectangle calls and the few CRect members not defined in the class.
 * Emptiness, point tests and equality go through a temporary CRect, so both forms share one rule,
 * while CRect's intersection and union forward to the plain calls. Those two finish their result
 * before storing it, so the destination may also be one of the sources.
 */
#include "platform/base/geometry.h"

#include <algorithm>
#include <utility>

void CRect::NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

// The leading :: is needed, since the member's own name hides the plain call.
BOOL CRect::IntersectRect(LPCRECT lpRect1, LPCRECT lpRect2) { return ::IntersectRect(this, lpRect1, lpRect2); }

BOOL CRect::UnionRect(LPCRECT lpRect1, LPCRECT lpRect2) { return ::UnionRect(this, lpRect1, lpRect2); }

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
    if (lprc == nullptr) return FALSE;
    *lprc = RECT{xLeft, yTop, xRight, yBottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT lprcDst, LPCRECT lprcSrc) {
    if (lprcDst == nullptr || lprcSrc == nullptr) return FALSE;
    *lprcDst = *lprcSrc;
    return TRUE;
}

BOOL IsRectEmpty(LPCRECT lprc) {
    // A null pointer counts as empty, so the answer here is TRUE.
    if (lprc == nullptr) return TRUE;
    return CRect(*lprc).IsRectEmpty();
}

BOOL PtInRect(LPCRECT lprc, POINT pt) {
    if (lprc == nullptr) return FALSE;
    return CRect(*lprc).PtInRect(pt);
}

BOOL OffsetRect(LPRECT lprc, int dx, int dy) {
    if (lprc == nullptr) return FALSE;
    lprc->left += dx;
    lprc->right += dx;
    lprc->top += dy;
    lprc->bottom += dy;
    return TRUE;
}

// The width changes by twice dx, and negative amounts shrink. A width of 10 with dx -6 becomes -2:
// the edges cross, and the rectangle then counts as empty.
BOOL InflateRect(LPRECT lprc, int dx, int dy) {
    if (lprc == nullptr) return FALSE;
    lprc->left -= dx;
    lprc->right += dx;
    lprc->top -= dy;
    lprc->bottom += dy;
    return TRUE;
}

// Compares edges, not areas: two empty rectangles at different places are unequal.
BOOL EqualRect(LPCRECT lprc1, LPCRECT lprc2) {
    if (lprc1 == nullptr || lprc2 == nullptr) return FALSE;
    return CRect(*lprc1) == *lprc2 ? TRUE : FALSE;
}

BOOL IntersectRect(LPRECT lprcDst, LPCRECT lprcSrc1, LPCRECT lprcSrc2) {
    if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) return FALSE;
    // The inner edges bound the overlap: 0 to 10 and 5 to 20 give 5 to 10. Rectangles that only
    // touch, 0 to 10 and 10 to 20, give 10 to 10, which is empty.
    const CRect common(std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
                       std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom));
    if (common.IsRectEmpty()) {
        *lprcDst = RECT{};
        return FALSE;
    }
    *lprcDst = common;
    return TRUE;
}

BOOL UnionRect(LPRECT lprcDst, LPCRECT lprcSrc1, LPCRECT lprcSrc2) {
    if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) return FALSE;
    // Empty rectangles are set aside first, as their edges would still stretch the result: an
    // all-zero one joined with (5, 5, 10, 10) would give (0, 0, 10, 10).
    const bool firstEmpty = IsRectEmpty(lprcSrc1);
    const bool secondEmpty = IsRectEmpty(lprcSrc2);
    if (firstEmpty && secondEmpty) {
        *lprcDst = RECT{};
        return FALSE;
    }
    if (firstEmpty || secondEmpty) {
        *lprcDst = firstEmpty ? *lprcSrc2 : *lprcSrc1;
        return TRUE;
    }
    *lprcDst = RECT{std::min(lprcSrc1->left, lprcSrc2->left), std::min(lprcSrc1->top, lprcSrc2->top),
                    std::max(lprcSrc1->right, lprcSrc2->right), std::max(lprcSrc1->bottom, lprcSrc2->bottom)};
    return TRUE;
}
