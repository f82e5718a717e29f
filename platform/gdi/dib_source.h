#pragma once
// The rows of an uncompressed device-independent bitmap as the pixel core reads them (surface pixels,
// 0x00RRGGBB), described from its Win32 header. Shared by drawing and by the read-back of DIB sections.
#include <array>
#include <cstdint>
#include <optional>

#include "pixels/pixel_rows.h"
#include "platform/gdi/gdi.h"

namespace gdi_detail {

inline bool IsSupportedDepth(int bitCount) { return pixels::IsRowDepth(bitCount); }
// Bytes per row, padded to 4, in 64 bits so that any header's values can be checked before use.
std::uint64_t DibStride(std::int64_t width, int bitCount);
// Colour-table entries a header declares for an indexed depth, capped at the depth's full table.
std::size_t TableEntries(const BITMAPINFOHEADER& header);

using DibSource = pixels::PixelRows;

// The geometry of an uncompressed DIB of a supported depth and at most kMaxPicturePixels pixels; the
// colours are left black.
std::optional<DibSource> DescribeDibGeometry(const BITMAPINFOHEADER& header, const void* bits);

// A DIB as drawing reads it: the colour table follows the header (biSize bytes), as RGBQUADs for
// DIB_RGB_COLORS or as 16-bit indices into `palette` for DIB_PAL_COLORS.
std::optional<DibSource> DescribeDib(const BITMAPINFO& info, const void* bits, UINT usage,
                                     const PaletteObject& palette);

}  // namespace gdi_detail
