#pragma once
// A read-only view of the rows of an uncompressed device-independent bitmap, decoded to surface pixels
// (0x00RRGGBB). Shared by drawing and by the read-back of DIB sections.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/gdi/gdi.h"

namespace gdi_detail {

bool IsSupportedDepth(int bitCount);
// Bytes per row, padded to 4, in 64 bits so that any header's values can be checked before use.
std::uint64_t DibStride(std::int64_t width, int bitCount);
// Colour-table entries a header declares for an indexed depth, capped at the depth's full table.
std::size_t TableEntries(const BITMAPINFOHEADER& header);

constexpr DWORD ToSurfacePixel(BYTE red, BYTE green, BYTE blue) {
    return (DWORD{red} << 16) | (DWORD{green} << 8) | blue;
}

struct DibSource {
    const BYTE* bits = nullptr;
    LONG width = 0;
    LONG height = 0;  // positive; the row order is in topDown
    bool topDown = false;
    std::size_t stride = 0;
    int bitCount = 0;
    // Colours of the pixel values of an indexed depth; values past the colour table stay black.
    std::array<DWORD, 256> colours{};

    // Pixels x0 .. x0 + count - 1 of row y, counted from the top of the picture as shown.
    void DecodeRow(LONG y, LONG x0, LONG count, DWORD* out) const;
};

// The geometry of an uncompressed DIB of a supported depth and at most kMaxPicturePixels pixels; the
// colours are left black.
std::optional<DibSource> DescribeDibGeometry(const BITMAPINFOHEADER& header, const void* bits);

// A DIB as drawing reads it: the colour table follows the header (biSize bytes), as RGBQUADs for
// DIB_RGB_COLORS or as 16-bit indices into `palette` for DIB_PAL_COLORS.
std::optional<DibSource> DescribeDib(const BITMAPINFO& info, const void* bits, UINT usage,
                                     const PaletteObject& palette);

}  // namespace gdi_detail
