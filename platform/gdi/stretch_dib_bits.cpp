// StretchDIBits: a DIB drawn scaled into a device bitmap by the pixel core, smoothing in HALFTONE mode
// (area averaging when shrinking, linear interpolation when enlarging), the nearest source pixel in the
// other modes.
#include <algorithm>
#include <cstdint>

#include "pixels/scaled_drawing.h"
#include "platform/gdi/dib_source.h"
#include "platform/base/parallel_parts.h"

using gdi_detail::DibSource;

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                  int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                  DWORD rop) {
    if (hdc == nullptr || lpbmi == nullptr || lpBits == nullptr || rop != SRCCOPY) return 0;
    if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return 0;
    if (hdc->bitmap == nullptr || !hdc->bitmap->IsDrawingSurface() || hdc->palette == nullptr) return 0;
    const std::optional<DibSource> source = gdi_detail::DescribeDib(*lpbmi, lpBits, iUsage, *hdc->palette);
    if (!source) return 0;
    if (xSrc < 0 || ySrc < 0 || std::int64_t{xSrc} + SrcWidth > source->width ||
        std::int64_t{ySrc} + SrcHeight > source->height)
        return 0;

    BitmapObject& target = *hdc->bitmap;
    const pixels::StretchPlan plan(*source, pixels::StretchRequest{xSrc, ySrc, SrcWidth, SrcHeight,
                                                                   std::int64_t{xDest} + hdc->originX,
                                                                   std::int64_t{yDest} + hdc->originY, DestWidth,
                                                                   DestHeight, hdc->stretchMode == HALFTONE,
                                                                   target.pixels.data(), target.width, target.height});
    // A large drawing is split into bands of rows drawn at the same time.
    const std::size_t parts = std::min(platform::PartsFor(plan.Work(), pixels::StretchPlan::kWorkPerPart), plan.VisibleRows());
    platform::RunInParts(parts, [&](std::size_t k) { plan.DrawPart(k, parts); });
    return SrcHeight;
}
