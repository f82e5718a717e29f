#include "platform/gdi/dib_source.h"

#include <bit>
#include <cstring>

namespace gdi_detail {
namespace {
constexpr DWORD kMinInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaxInfoHeaderSize = 124;  // the largest header version

DWORD ExpandFiveBits(DWORD v) { return (v << 3) | (v >> 2); }

// The first three of the four bytes at p as a surface pixel: blue, green, red in a little-endian word.
DWORD LowThreeBytes(const BYTE* p) {
    static_assert(std::endian::native == std::endian::little);
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v & 0x00FFFFFF;
}
}  // namespace

bool IsSupportedDepth(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

std::uint64_t DibStride(std::int64_t width, int bitCount) {
    if (width <= 0 || bitCount <= 0) return 0;
    return RowStride(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(bitCount));
}

std::size_t TableEntries(const BITMAPINFOHEADER& header) {
    if (header.biBitCount > 8) return 0;
    const std::size_t full = std::size_t{1} << header.biBitCount;
    return header.biClrUsed == 0 || header.biClrUsed > full ? full : header.biClrUsed;
}

std::optional<DibSource> DescribeDibGeometry(const BITMAPINFOHEADER& header, const void* bits) {
    if (bits == nullptr || header.biCompression != BI_RGB || !IsSupportedDepth(header.biBitCount)) return std::nullopt;
    const std::int64_t width = header.biWidth;
    const std::int64_t height = header.biHeight < 0 ? -std::int64_t{header.biHeight} : header.biHeight;
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPicturePixels)
        return std::nullopt;
    DibSource source;
    source.bits = static_cast<const BYTE*>(bits);
    source.width = static_cast<LONG>(width);
    source.height = static_cast<LONG>(height);
    source.topDown = header.biHeight < 0;
    source.stride = static_cast<std::size_t>(DibStride(width, header.biBitCount));
    source.bitCount = header.biBitCount;
    return source;
}

std::optional<DibSource> DescribeDib(const BITMAPINFO& info, const void* bits, UINT usage,
                                     const PaletteObject& palette) {
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (header.biSize < kMinInfoHeaderSize || header.biSize > kMaxInfoHeaderSize) return std::nullopt;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return std::nullopt;
    std::optional<DibSource> source = DescribeDibGeometry(header, bits);
    if (!source) return std::nullopt;
    const BYTE* table = reinterpret_cast<const BYTE*>(&info) + header.biSize;
    const std::size_t entries = TableEntries(header);
    const auto& paletteEntries = palette.entries();
    for (std::size_t i = 0; i < entries; ++i) {
        if (usage == DIB_RGB_COLORS) {
            RGBQUAD quad;
            std::memcpy(&quad, table + 4 * i, sizeof quad);
            source->colours[i] = ToSurfacePixel(quad.rgbRed, quad.rgbGreen, quad.rgbBlue);
        } else {
            WORD index;
            std::memcpy(&index, table + 2 * i, sizeof index);
            if (index < paletteEntries.size()) {
                const PALETTEENTRY& e = paletteEntries[index];
                source->colours[i] = ToSurfacePixel(e.peRed, e.peGreen, e.peBlue);
            }
        }
    }
    return source;
}

void DibSource::DecodeRow(LONG y, LONG x0, LONG count, DWORD* out) const {
    const std::size_t storedRow = topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
    const BYTE* row = bits + storedRow * stride;
    const std::size_t first = static_cast<std::size_t>(x0);
    const std::size_t n = static_cast<std::size_t>(count);
    switch (bitCount) {
    case 1:
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t x = first + i;
            out[i] = colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
        }
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t x = first + i;
            out[i] = colours[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        }
        break;
    case 8: {
        const BYTE* p = row + first;
        for (std::size_t i = 0; i < n; ++i) out[i] = colours[p[i]];
        break;
    }
    case 16: {
        const BYTE* p = row + 2 * first;
        for (std::size_t i = 0; i < n; ++i) {
            const DWORD v = p[2 * i] | (DWORD{p[2 * i + 1]} << 8);
            out[i] = (ExpandFiveBits((v >> 10) & 31) << 16) | (ExpandFiveBits((v >> 5) & 31) << 8) | ExpandFiveBits(v & 31);
        }
        break;
    }
    case 24: {
        // Blue, green, red in memory are a surface pixel's low three bytes: each pixel is read as four
        // bytes with the next one dropped, except the last, whose next byte may lie past the rows.
        const BYTE* p = row + 3 * first;
        if (n == 0) break;
        for (std::size_t i = 0; i + 1 < n; ++i) out[i] = LowThreeBytes(p + 3 * i);
        out[n - 1] = ToSurfacePixel(p[3 * (n - 1) + 2], p[3 * (n - 1) + 1], p[3 * (n - 1)]);
        break;
    }
    case 32: {
        const BYTE* p = row + 4 * first;
        for (std::size_t i = 0; i < n; ++i) out[i] = LowThreeBytes(p + 4 * i);
        break;
    }
    default:
        break;
    }
}

}  // namespace gdi_detail
