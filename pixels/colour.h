#pragma once
// A colour as the pixel core passes it around: a colour-table entry, a palette entry.
#include <cstdint>

namespace pixels {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

}  // namespace pixels
