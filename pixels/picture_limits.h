#pragma once
// The sizes of picture the program handles, and the layout of a row, in one place: the BMP decoder, the
// platform's loader, the program's own reader and the graphics device all check against these.
#include <cstdint>

namespace pixels {

// The most pixels a picture may have: the device's surfaces hold 4 bytes a pixel, 1 GiB at most.
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;
// The largest block of pixel rows a file may make a reader allocate. No depth takes more than 4 bytes a
// pixel, so a picture within kMaxPicturePixels always fits; the check stays as a guard on the sum.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;
// No file longer than this is read: even run-length data at two bytes a pixel fills the largest block of
// rows with half of it.
constexpr std::uint64_t kMaxPictureFileBytes = 2 * kMaxPixelBytes;

// The bytes of one row of `width` pixels of `bitCount` bits, padded to a whole number of 4-byte words as
// every BMP row is. In 64 bits, so that a file's sizes can be checked before anything is allocated.
constexpr std::uint64_t RowStride(std::uint64_t width, std::uint64_t bitCount) {
    return (width * bitCount + 31) / 32 * 4;
}

}  // namespace pixels
