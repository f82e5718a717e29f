#pragma once
// Uncompressed rows of 1, 4, 8, 16 (x-r5-g5-b5), 24 and 32 bits a pixel, read as pixels 0x00RRGGBB and
// written back at a depth: the row forms that drawing reads and read-back writes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pixels {

constexpr std::uint32_t PackPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}

// The depths uncompressed rows come in.
bool IsRowDepth(int bitCount);

// A read-only view of such rows.
struct PixelRows {
    const std::uint8_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive; the row order is in topDown
    bool topDown = false;
    std::size_t stride = 0;
    int bitCount = 0;
    // Colours of the pixel values of an indexed depth; values past the colour table stay black.
    std::array<std::uint32_t, 256> colours{};

    // Pixels x0 .. x0 + count - 1 of row y, counted from the top of the picture as shown.
    void DecodeRow(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint32_t* out) const;
};

// Rows of `width` pixels and `signedHeight` rows (negative for top-down) of `bitCount` bits at `bits`,
// with the colours left black; nothing for a depth not read, a size that is not a picture or one of more
// than kMaxPicturePixels pixels.
std::optional<PixelRows> DescribeRows(std::int64_t width, std::int64_t signedHeight, int bitCount, const void* bits);

// `width` pixels written as a row of 16 (x-r5-g5-b5), 24 or 32 bits (blue, green, red, 0) into `out`.
void EncodeDirectRow(const std::uint32_t* pixels, std::size_t width, int depth, std::uint8_t* out);
// `count` palette indices of 1 or 4 bits ORed into zeroed bytes, the first pixel in the high bits.
void PackIndices(const std::uint8_t* indices, std::size_t count, int depth, std::uint8_t* out);

}  // namespace pixels
