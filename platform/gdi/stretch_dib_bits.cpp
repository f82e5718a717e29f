// StretchDIBits: a DIB drawn scaled into a device bitmap by the pixel core, smoothing in HALFTONE mode
// (area averaging when shrinking, linear interpolation when enlarging), the nearest source pixel in the
// other modes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pixels/scaled_drawing.h"
#include "platform/gdi/dib_source.h"
#include "platform/base/parallel_parts.h"

using gdi_detail::DibSource;

using namespace pixels;

namespace {
// Source and destination pixels a band of a large drawing is given at least.
constexpr std::size_t kWorkPerBand = std::size_t{1} << 18;

// The visible part [begin, end) of `extent` destination pixels placed at `position` on a surface side.
void VisibleRange(std::int64_t position, std::int64_t extent, std::int64_t side, std::int64_t& begin, std::int64_t& end) {
    begin = std::max<std::int64_t>(0, -position);
    end = std::min<std::int64_t>(extent, side - position);
    if (end < begin) end = begin;
}
}  // namespace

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
    const std::int64_t destX = std::int64_t{xDest} + hdc->originX;
    const std::int64_t destY = std::int64_t{yDest} + hdc->originY;
    std::int64_t columnBegin, columnEnd, rowBegin, rowEnd;
    VisibleRange(destX, DestWidth, target.width, columnBegin, columnEnd);
    VisibleRange(destY, DestHeight, target.height, rowBegin, rowEnd);
    if (columnBegin == columnEnd || rowBegin == rowEnd) return SrcHeight;  // nothing of it is on the surface

    const AxisFilter columnFilter = ChooseFilter(SrcWidth, DestWidth, hdc->stretchMode == HALFTONE);
    const AxisFilter rowFilter = ChooseFilter(SrcHeight, DestHeight, hdc->stretchMode == HALFTONE);
    const AxisMap columns = MapAxis(columnFilter, SrcWidth, DestWidth, columnBegin, columnEnd);
    const AxisMap rows = MapAxis(rowFilter, SrcHeight, DestHeight, rowBegin, rowEnd);
    const ScaledDrawing job{*source, xSrc, ySrc, target.pixels.data(), static_cast<std::size_t>(target.width), destX, destY,
                            columnBegin, columnEnd, rowBegin, rowEnd, columns, rows, columnFilter == AxisFilter::Copy};
    // A large drawing is split into bands of rows drawn at the same time; each band writes only its own
    // rows, and every pixel is worked out as it would be in one pass.
    const std::size_t work = job.SourceSpan() * static_cast<std::size_t>(rows.highestSource - rows.lowestSource + 1) +
                             job.VisibleWidth() * static_cast<std::size_t>(rowEnd - rowBegin);
    const std::size_t bands = std::min<std::size_t>(platform::PartsFor(work, kWorkPerBand),
                                                    static_cast<std::size_t>(rowEnd - rowBegin));
    const std::int64_t bandRows = (rowEnd - rowBegin + static_cast<std::int64_t>(bands) - 1) / static_cast<std::int64_t>(bands);
    platform::RunInParts(bands, [&](std::size_t k) {
        DrawScaledRows(job, RowBand{rowBegin + static_cast<std::int64_t>(k) * bandRows,
                                    std::min(rowEnd, rowBegin + static_cast<std::int64_t>(k + 1) * bandRows)});
    });
    return SrcHeight;
}
