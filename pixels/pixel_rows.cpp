/*
 * Turns stored rows of 1 to 32 bits a pixel into 0x00RRGGBB pixels and back. DescribeRows checks
 * the depth and size once and derives the stride and row order; DecodeRow then relies on those
 * fields and does not check the row or span it is asked for. Indexed depths go through the colour
 * table, which the caller fills in after DescribeRows. In the other direction EncodeDirectRow
 * writes the direct depths and PackIndices the indexed ones.
 */
#include "pixels/pixel_rows.h"

#include <bit>
#include <cstring>

#include "pixels/picture_limits.h"

namespace pixels {
namespace {
// Repeating the top bits in the low ones spreads 0-31 over the whole of 0-255: 31 gives 248 | 7 =
// 255 and 16 gives 128 | 4 = 132.
std::uint32_t ExpandFiveBits(std::uint32_t v) { return (v << 3) | (v >> 2); }

// The first three of the four bytes at p as a pixel: blue, green, red in a little-endian word.
std::uint32_t LowThreeBytes(const std::uint8_t* p) {
    static_assert(std::endian::native == std::endian::little);
    std::uint32_t v;
    // A pixel of three bytes can start at any address, so the word is copied rather than read
    // through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    return v & 0x00FFFFFF;
}
}  // namespace

bool IsRowDepth(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

std::optional<PixelRows> DescribeRows(std::int64_t width, std::int64_t signedHeight, int bitCount, const void* bits) {
    if (bits == nullptr || !IsRowDepth(bitCount)) return std::nullopt;
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    // Only the height may be negative, as its sign carries the row order; zero is refused for both
    // sizes.
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPicturePixels)
        return std::nullopt;
    PixelRows rows;
    rows.bits = static_cast<const std::uint8_t*>(bits);
    rows.width = static_cast<std::int32_t>(width);
    rows.height = static_cast<std::int32_t>(height);
    rows.topDown = signedHeight < 0;
    // Three pixels of 24 bits take 9 bytes and are stored in 12.
    rows.stride = static_cast<std::size_t>(RowStride(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(bitCount)));
    rows.bitCount = bitCount;
    return rows;
}

void PixelRows::DecodeRow(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint32_t* out) const {
    // Bottom-up rows are stored last row first: with a height of 10, row 0 as shown is stored row
    // 9.
    const std::size_t storedRow = topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t* row = bits + storedRow * stride;
    const std::size_t first = static_cast<std::size_t>(x0);
    const std::size_t n = static_cast<std::size_t>(count);
    switch (bitCount) {
    case 1:
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t x = first + i;
            // The leftmost pixel is in the highest bit: x = 10 is byte 1, shifted right by 5.
            out[i] = colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
        }
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t x = first + i;
            // An even x is in the high half of its byte: x = 5 is the low half of byte 2.
            out[i] = colours[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        }
        break;
    case 8: {
        const std::uint8_t* p = row + first;
        for (std::size_t i = 0; i < n; ++i) out[i] = colours[p[i]];
        break;
    }
    case 16: {
        const std::uint8_t* p = row + 2 * first;
        for (std::size_t i = 0; i < n; ++i) {
            // The low byte comes first; the masks below ignore the top bit.
            const std::uint32_t v = p[2 * i] | (std::uint32_t{p[2 * i + 1]} << 8);
            out[i] = (ExpandFiveBits((v >> 10) & 31) << 16) | (ExpandFiveBits((v >> 5) & 31) << 8) | ExpandFiveBits(v & 31);
        }
        break;
    }
    case 24: {
        // Blue, green, red in memory are a pixel's low three bytes: each pixel is read as four
        // bytes with the next one dropped, except the last, whose next byte may lie past the rows.
        const std::uint8_t* p = row + 3 * first;
        // Without this, n - 1 below would wrap round and write far outside the output.
        if (n == 0) break;
        for (std::size_t i = 0; i + 1 < n; ++i) out[i] = LowThreeBytes(p + 3 * i);
        out[n - 1] = PackPixel(p[3 * (n - 1) + 2], p[3 * (n - 1) + 1], p[3 * (n - 1)]);
        break;
    }
    case 32: {
        const std::uint8_t* p = row + 4 * first;
        // Here the four-byte read stays inside the pixel, so the last one needs no special case.
        for (std::size_t i = 0; i < n; ++i) out[i] = LowThreeBytes(p + 4 * i);
        break;
    }
    default:
        break;
    }
}

// Writes the pixels' bytes only: padding up to the stride is left to the caller, and another depth
// writes nothing.
void EncodeDirectRow(const std::uint32_t* pixels, std::size_t width, int depth, std::uint8_t* out) {
    switch (depth) {
    case 32:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[x];
            out[4 * x] = static_cast<std::uint8_t>(p);
            out[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>(p >> 16);
            out[4 * x + 3] = 0;
        }
        break;
    case 24:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[x];
            out[3 * x] = static_cast<std::uint8_t>(p);
            out[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            out[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
        }
        break;
    case 16:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[x];
            // Each channel keeps its top five bits: 0x00FF8040 becomes 0x7E08. A pixel that
            // DecodeRow expanded from 16 bits gets its 15 colour bits back unchanged.
            const std::uint32_t v = ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
            out[2 * x] = static_cast<std::uint8_t>(v);
            out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
    default:
        break;
    }
}

// Each index must fit in `depth` bits, since a larger one would spill into its neighbours. At 4
// bits the shifts go 4, 0; at 1 bit they go 7 down to 0.
void PackIndices(const std::uint8_t* indices, std::size_t count, int depth, std::uint8_t* out) {
    const int perByte = 8 / depth;
    for (std::size_t i = 0; i < count; ++i) {
        const int shift = 8 - depth * (1 + static_cast<int>(i % perByte));
        out[i / perByte] = static_cast<std::uint8_t>(out[i / perByte] | (indices[i] << shift));
    }
}

}  // namespace pixels
