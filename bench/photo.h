#pragma once
// A deterministic photo-like 24-bit picture for the benchmarks: smooth gradients and waves with a
// little noise on top, so that a large picture has hundreds of thousands of distinct colours, as a
// photograph has. The same width and height always give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

// Bytes per row of a 24-bit BMP, padded to 4.
inline std::size_t PhotoStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

// A small hash of the pixel position, the source of the noise.
inline std::uint32_t NoiseAt(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// The bottom-up, padded 24-bit rows (blue, green, red) of the picture.
inline std::vector<std::uint8_t> PhotoRows(int width, int height) {
    const std::size_t stride = PhotoStride(width);
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height), 0);
    // The smooth part is separable: one curve per column and one per row and channel.
    std::vector<int> columnPart[3], rowPart[3];
    for (int c = 0; c < 3; ++c) {
        columnPart[c].resize(static_cast<std::size_t>(width));
        rowPart[c].resize(static_cast<std::size_t>(height));
    }
    const double pi = 3.14159265358979323846;
    for (int x = 0; x < width; ++x) {
        const double u = static_cast<double>(x) / width;
        columnPart[0][x] = static_cast<int>(std::lround(150 * u + 35 * std::sin(2 * pi * 1.7 * u)));
        columnPart[1][x] = static_cast<int>(std::lround(60 * std::sin(2 * pi * 0.8 * u + 1.0)));
        columnPart[2][x] = static_cast<int>(std::lround(110 * (1 - u) + 25 * std::sin(2 * pi * 3.1 * u)));
    }
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        rowPart[0][y] = static_cast<int>(std::lround(40 + 30 * std::cos(2 * pi * 1.3 * v)));
        rowPart[1][y] = static_cast<int>(std::lround(70 + 120 * v));
        rowPart[2][y] = static_cast<int>(std::lround(60 + 50 * std::sin(2 * pi * 0.9 * v + 0.5)));
    }
    for (int y = 0; y < height; ++y) {
        // Row 0 of the buffer is the bottom row of the picture.
        std::uint8_t* row = rows.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t noise = NoiseAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            for (int c = 0; c < 3; ++c) {
                const int grain = static_cast<int>((noise >> (8 * c)) % 29) - 14;
                const int value = std::clamp(columnPart[c][x] + rowPart[c][y] + grain, 0, 255);
                row[3 * x + (2 - c)] = static_cast<std::uint8_t>(value);  // stored blue, green, red
            }
        }
    }
    return rows;
}

// The whole 24-bit BMP file of the picture: file header, 40-byte info header, rows.
inline std::vector<std::uint8_t> PhotoFile(int width, int height) {
    const std::vector<std::uint8_t> rows = PhotoRows(width, height);
    std::vector<std::uint8_t> file(54 + rows.size(), 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        file[at] = static_cast<std::uint8_t>(v);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    put16(0, 0x4D42);
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<std::uint32_t>(rows.size()));
    put32(38, 2835);  // 72 dots per inch
    put32(42, 2835);
    std::memcpy(file.data() + 54, rows.data(), rows.size());
    return file;
}

}  // namespace bench
