/*
 * Builds the fixed colour tables from one list of static colours and computed levels.
 * StandardTable keeps one table for each depth and hands out references to them, while
 * StaticColours returns a fresh copy of the list. The 16-colour and 256-colour tables pick static
 * colours by position, so the order of the list decides the pixel values.
 */
#include "pixels/standard_colours.h"

#include <cstdint>

namespace pixels {
namespace {
constexpr int kStaticCount = 20;
constexpr int kStaticLow = 10;  // the static colours kept at the start of a full 8-bit table
constexpr std::uint8_t kStatic[kStaticCount][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

Rgb Level(int red, int green, int blue) {
    return {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)};
}

std::vector<Rgb> SixteenColours() {
    // The static colours without the four that only 8-bit displays have, dark grey before red.
    std::vector<Rgb> entries;
    for (int i = 0; i < 8; ++i) entries.push_back(Level(kStatic[i][0], kStatic[i][1], kStatic[i][2]));
    // Skips positions 8 to 11; positions 12 to 19 become entries 8 to 15.
    for (int i = 12; i < kStaticCount; ++i) entries.push_back(Level(kStatic[i][0], kStatic[i][1], kStatic[i][2]));
    return entries;
}

std::vector<Rgb> FullColours() {
    const std::vector<Rgb> statics = StaticColours();
    std::vector<Rgb> entries(statics.begin(), statics.begin() + kStaticLow);
    // Blue changes fastest, so a cube colour is entry 10 + 36r + 6g + b: r 1, g 2, b 3 is entry
    // 61, (51, 102, 153).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) entries.push_back(Level(51 * r, 51 * g, 51 * b));
    constexpr int kGreys = 20;
    for (int k = 1; k <= kGreys; ++k) {
        // Evenly spaced and rounded, from 12 at k = 1 to 243 at k = 20. Black and white are left
        // out, being static colours already.
        const int level = (k * 255 + (kGreys + 1) / 2) / (kGreys + 1);
        entries.push_back(Level(level, level, level));
    }
    // Brings the table to 10 + 216 + 20 + 10 = 256 entries.
    entries.insert(entries.end(), statics.begin() + kStaticLow, statics.end());
    return entries;
}
}  // namespace

std::vector<Rgb> StaticColours() {
    std::vector<Rgb> entries;
    for (const auto& c : kStatic) entries.push_back(Level(c[0], c[1], c[2]));
    return entries;
}

const PaletteColours& StandardTable(int depth) {
    // The first call builds all three tables, whatever the depth, and they live until the program
    // ends.
    static const PaletteColours twoColours({Level(0, 0, 0), Level(255, 255, 255)});
    static const PaletteColours sixteenColours(SixteenColours());
    static const PaletteColours fullColours(FullColours());
    if (depth == 1) return twoColours;
    if (depth == 4) return sixteenColours;
    return fullColours;
}

}  // namespace pixels
