#pragma once
// A PNG file read back as 8-bit RGBA pixels, for checking the pictures the build writes.
#include <spng.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/temp_folder.h"

namespace test {

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // top row first

    // 0xAARRGGBB
    std::uint32_t Argb(int x, int y) const {
        const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    std::size_t DistinctColours() const {
        std::vector<std::uint32_t> colours;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) colours.push_back(Argb(x, y));
        std::sort(colours.begin(), colours.end());
        return static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
    }
};

// Nothing when the file is missing or is not a PNG spng decodes.
inline std::optional<PngPixels> ReadPng(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    if (bytes.empty()) return std::nullopt;
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr) return std::nullopt;
    std::optional<PngPixels> result;
    spng_ihdr header{};
    std::size_t size = 0;
    if (spng_set_png_buffer(context, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0) {
        PngPixels pixels{static_cast<int>(header.width), static_cast<int>(header.height),
                         std::vector<unsigned char>(size)};
        if (spng_decode_image(context, pixels.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) result = std::move(pixels);
    }
    spng_ctx_free(context);
    return result;
}

}  // namespace test
