/*
 * Turns a Win32 bitmap header into the row description that the pixel core decodes from.
 * DescribeDibGeometry settles size, depth and row layout and leaves the colours black; DescribeDib
 * calls it and then fills the colours from the table behind the header. The header values come
 * from the caller, so they are checked before they are used to locate or size anything.
 */
#include "platform/gdi/dib_source.h"

#include <cstring>

namespace gdi_detail {
namespace {
constexpr DWORD kMinInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaxInfoHeaderSize = 124;  // the largest header version
}  // namespace

std::uint64_t DibStride(std::int64_t width, int bitCount) {
    if (width <= 0 || bitCount <= 0) return 0;
    return RowStride(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(bitCount));
}

std::size_t TableEntries(const BITMAPINFOHEADER& header) {
    if (header.biBitCount > 8) return 0;
    // At 4 bits the full table is 16: a biClrUsed of 0 or 300 gives 16, while 5 gives 5.
    const std::size_t full = std::size_t{1} << header.biBitCount;
    return header.biClrUsed == 0 || header.biClrUsed > full ? full : header.biClrUsed;
}

std::optional<DibSource> DescribeDibGeometry(const BITMAPINFOHEADER& header, const void* bits) {
    if (header.biCompression != BI_RGB) return std::nullopt;
    return pixels::DescribeRows(header.biWidth, header.biHeight, header.biBitCount, bits);
}

std::optional<DibSource> DescribeDib(const BITMAPINFO& info, const void* bits, UINT usage,
                                     const PaletteObject& palette) {
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (header.biSize < kMinInfoHeaderSize || header.biSize > kMaxInfoHeaderSize) return std::nullopt;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return std::nullopt;
    std::optional<DibSource> source = DescribeDibGeometry(header, bits);
    if (!source) return std::nullopt;
    // The table is found by the header's own size, so the longer header versions are stepped over
    // correctly.
    const BYTE* table = reinterpret_cast<const BYTE*>(&info) + header.biSize;
    const std::size_t entries = TableEntries(header);
    const auto& paletteEntries = palette.entries();
    for (std::size_t i = 0; i < entries; ++i) {
        if (usage == DIB_RGB_COLORS) {
            RGBQUAD quad;
            // Copied bytewise because the table address need not be aligned for the entry type.
            std::memcpy(&quad, table + 4 * i, sizeof quad);
            source->colours[i] = pixels::PackPixel(quad.rgbRed, quad.rgbGreen, quad.rgbBlue);
        } else {
            WORD index;
            std::memcpy(&index, table + 2 * i, sizeof index);
            // An index past the palette leaves the colour at the black it was given by
            // DescribeDibGeometry.
            if (index < paletteEntries.size()) {
                const PALETTEENTRY& e = paletteEntries[index];
                source->colours[i] = pixels::PackPixel(e.peRed, e.peGreen, e.peBlue);
            }
        }
    }
    return source;
}

}  // namespace gdi_detail
