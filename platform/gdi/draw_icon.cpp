/*
 * Draws an icon onto the context's bitmap, one pixel at a time, by combining the surface with the
 * icon's mask and then its colours. Pixels that fall outside the bitmap are skipped, and the
 * context's origin shifts the position first.
 */
#include "platform/gdi/icon.h"

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon) {
    if (hDC == nullptr || hIcon == nullptr || hIcon->standardCursorId != 0) return FALSE;
    BitmapObject* surface = hDC->bitmap;
    if (surface == nullptr || !surface->IsDrawingSurface()) return FALSE;
    const std::size_t pixelCount = static_cast<std::size_t>(hIcon->width) * static_cast<std::size_t>(hIcon->height);
    if (hIcon->width <= 0 || hIcon->height <= 0 || hIcon->colours.size() != pixelCount || hIcon->mask.size() != pixelCount)
        return FALSE;
    // Summed in 64 bits so that a large origin plus a large coordinate cannot overflow.
    const long long left = static_cast<long long>(hDC->originX) + x;
    const long long top = static_cast<long long>(hDC->originY) + y;
    for (int row = 0; row < hIcon->height; ++row) {
        const long long surfaceY = top + row;
        if (surfaceY < 0 || surfaceY >= surface->height) continue;
        for (int column = 0; column < hIcon->width; ++column) {
            const long long surfaceX = left + column;
            if (surfaceX < 0 || surfaceX >= surface->width) continue;
            const std::size_t from = static_cast<std::size_t>(row) * static_cast<std::size_t>(hIcon->width) + static_cast<std::size_t>(column);
            DWORD& pixel = surface->pixels[static_cast<std::size_t>(surfaceY) * static_cast<std::size_t>(surface->width) +
                                           static_cast<std::size_t>(surfaceX)];
            // A zero mask replaces the pixel with the icon's colour. A set mask keeps it and XORs
            // the colour in: black leaves it unchanged, and white turns 0x00123456 into
            // 0x00EDCBA9.
            const DWORD andMask = hIcon->mask[from] ? 0x00FFFFFFu : 0u;
            pixel = ((pixel & andMask) ^ hIcon->colours[from]) & 0x00FFFFFFu;
        }
    }
    return TRUE;
}
