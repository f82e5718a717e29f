/*
 * Builds 16-bit and 32-bit little-endian numbers and RGBQUAD colours out of a span of bytes. The
 * wider reads are put together from Read8, the one place that checks the bounds, so a field that
 * runs past the end throws std::out_of_range even when its first bytes are still inside.
 */
#pragma once
// Reading little-endian fields out of resource bytes in the tests, with the bounds checked.
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>

namespace resource_test {

inline std::uint32_t Read8(std::span<const unsigned char> bytes, std::size_t offset) {
    if (offset >= bytes.size()) throw std::out_of_range("read past the end of a resource");
    return bytes[offset];
}

inline std::uint32_t Read16(std::span<const unsigned char> bytes, std::size_t offset) {
    return Read8(bytes, offset) | (Read8(bytes, offset + 1) << 8);
}

inline std::uint32_t Read32(std::span<const unsigned char> bytes, std::size_t offset) {
    return Read16(bytes, offset) | (Read16(bytes, offset + 2) << 16);
}

inline std::int32_t ReadSigned32(std::span<const unsigned char> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(Read32(bytes, offset));
}

struct Colour {
    int red;
    int green;
    int blue;
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline void PrintTo(const Colour& c, std::ostream* os) { *os << "(" << c.red << "," << c.green << "," << c.blue << ")"; }

// Entry `index` of an RGBQUAD table that starts at `tableOffset`.
inline Colour ReadQuad(std::span<const unsigned char> bytes, std::size_t tableOffset, int index) {
    const std::size_t at = tableOffset + 4 * static_cast<std::size_t>(index);
    // The bytes lie in the order blue, green, red, and the fourth is not read. Entry 2 of a table
    // at offset 40 starts at 40 + 4 * 2 = 48, so its red is at 50.
    return {static_cast<int>(Read8(bytes, at + 2)), static_cast<int>(Read8(bytes, at + 1)), static_cast<int>(Read8(bytes, at))};
}

}  // namespace resource_test
