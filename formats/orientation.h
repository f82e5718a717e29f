#pragma once
// The EXIF orientation a picture asks for (JPEG's APP1, TIFF's own tag, HEIF's transforms are the
// library's): read with libexif.
#include <cstdint>
#include <span>

namespace formats {

// The Orientation tag (1 to 8) of an EXIF block (the bytes after "Exif\0\0", starting with the TIFF
// header), or 1 when there is none or it is out of range.
int ExifOrientation(std::span<const std::uint8_t> exif);

// Where stored pixel (x, y) of a width x height picture lands in the upright picture, for orientation
// 1 to 8 (the EXIF meanings: 2 mirrored, 3 turned 180, 4 flipped, 5 transposed, 6 turned 90 clockwise,
// 7 transversed, 8 turned 90 anticlockwise).
void UprightPoint(int orientation, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                  std::uint32_t* uprightX, std::uint32_t* uprightY);

}  // namespace formats
