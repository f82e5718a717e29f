// FrameRect: a one-pixel outline in a brush's colour.
#include <algorithm>
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace {
// The right and bottom bounds are exclusive. A rectangle wholly outside the surface ends up with
// crossed or equal bounds, so the loops do not run.
void FillClipped(BitmapObject& surface, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
              DWORD pixel) {
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, surface.width);
    bottom = std::min<std::int64_t>(bottom, surface.height);
    for (std::int64_t y = top; y < bottom; ++y)
        for (std::int64_t x = left; x < right; ++x)
            surface.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width) + static_cast<std::size_t>(x)] = pixel;
}
}  // namespace

int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    if (hDC == nullptr || lprc == nullptr || hbr == nullptr) return 0;
    if (hDC->bitmap == nullptr || !hDC->bitmap->IsDrawingSurface()) return 0;
    const std::int64_t left = std::int64_t{lprc->left} + hDC->originX;
    const std::int64_t right = std::int64_t{lprc->right} + hDC->originX;
    const std::int64_t top = std::int64_t{lprc->top} + hDC->originY;
    const std::int64_t bottom = std::int64_t{lprc->bottom} + hDC->originY;
    // An empty or inverted rectangle draws nothing but still counts as success.
    if (right <= left || bottom <= top) return 1;
    // A COLORREF keeps red in the low byte and a surface pixel keeps it in the third: 0x000080FF
    // becomes 0x00FF8000.
    const DWORD pixel = (DWORD{GetRValue(hbr->colour)} << 16) | (DWORD{GetGValue(hbr->colour)} << 8) | GetBValue(hbr->colour);
    BitmapObject& surface = *hDC->bitmap;
    // Each edge is clipped by itself, so an edge outside the bitmap disappears instead of being
    // drawn along the border. Overlapping corners are harmless because the same pixel value is
    // written twice.
    FillClipped(surface, left, top, right, top + 1, pixel);           // top edge
    FillClipped(surface, left, bottom - 1, right, bottom, pixel);     // bottom edge
    FillClipped(surface, left, top, left + 1, bottom, pixel);         // left edge
    FillClipped(surface, right - 1, top, right, bottom, pixel);       // right edge
    return 1;
}
