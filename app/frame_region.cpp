/*
 * Integer arithmetic for fitting a centred region of given proportions into a picture, and for
 * testing that a region is non-empty and inside one.
 */
#include "app/frame_region.h"

#include <cstdint>

namespace {
// a x b / c rounded half up, for positive values.
LONG RoundedRatio(std::int64_t a, std::int64_t b, std::int64_t c) { return static_cast<LONG>((2 * a * b + c) / (2 * c)); }
}  // namespace

CRect FillRegion(SIZE picture, SIZE kind) {
    const std::int64_t pw = picture.cx, ph = picture.cy, kw = kind.cx, kh = kind.cy;
    if (pw <= 0 || ph <= 0 || kw <= 0 || kh <= 0) return CRect(0, 0, 0, 0);
    // Cross-multiplied in 64 bits, so proportions compare exactly. 1000x500 for 640x480: 480000 >
    // 320000, so w = 667 and x = 333 / 2 = 166.
    if (pw * kh > ph * kw) {
        const LONG w = RoundedRatio(ph, kw, kh);
        const LONG x = static_cast<LONG>((pw - w) / 2);
        return CRect(x, 0, x + w, picture.cy);
    }
    const LONG h = RoundedRatio(pw, kh, kw);
    const LONG y = static_cast<LONG>((ph - h) / 2);
    return CRect(0, y, picture.cx, y + h);
}

bool RegionInside(const RECT& region, SIZE picture) {
    return region.left >= 0 && region.top >= 0 && region.right > region.left && region.bottom > region.top &&
           region.right <= picture.cx && region.bottom <= picture.cy;
}
