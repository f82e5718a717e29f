/*
 * Computes a 256-colour palette from two fixed blocks of ten colours and a table of shaded ramps,
 * and returns it only if it passes its own checks. Each ramp names its run of entries and a few
 * colour stops, and the shades between stops are blended linearly in RGB and rounded. A flag per
 * entry records what has been filled: the fixed blocks go in first, then the ramps, and a final
 * pass looks for gaps and repeated colours. A failed check throws with the number of the entry
 * concerned.
 */
#include "tools/asset_palette.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace assets {
namespace {

// Stops of a ramp are listed by rising position, from 0 to 1. Two neighbours at the same position
// would make Interpolate divide by zero.
struct ColourStop {
    double at;  // 0 = first entry of the ramp, 1 = last
    Rgb colour;
};

struct RampDesign {
    Ramp ramp;
    std::vector<ColourStop> stops;
};

// Entries 0-9 and 246-255: the colours the system keeps at the two ends of every palette.
constexpr std::array<Rgb, 10> kLowFixed{{{0, 0, 0}, {191, 0, 0}, {0, 191, 0}, {191, 191, 0}, {0, 0, 191},
                                         {191, 0, 191}, {0, 191, 191}, {192, 192, 192}, {192, 220, 192},
                                         {166, 202, 240}}};
constexpr std::array<Rgb, 10> kHighFixed{{{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                          {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
                                          {0, 255, 255}, {255, 255, 255}}};

// Middle stops give the ramps saturated mid tones; plain two-stop ramps are straight lines in RGB.
std::vector<RampDesign> RampDesigns() {
    // A stop's colour appears exactly only if a step lands on it: kRed's 0.4 is step 6 of 15, so
    // entry 22 is (220, 44, 36), while kSkin's 0.35 falls between steps 5 and 6.
    return {
        {kGreenLight, {{0, {42, 172, 111}}, {1, {22, 118, 74}}}},
        {kRed, {{0, {255, 154, 154}}, {0.4, {220, 44, 36}}, {1, {15, 0, 0}}}},
        {kSkin, {{0, {255, 230, 208}}, {0.35, {236, 178, 136}}, {0.7, {176, 110, 72}}, {1, {70, 34, 20}}}},
        {kHair, {{0, {236, 196, 124}}, {0.4, {160, 98, 44}}, {1, {26, 13, 6}}}},
        {kLeather, {{0, {216, 168, 128}}, {0.45, {136, 84, 54}}, {1, {34, 20, 14}}}},
        {kSteel, {{0, {250, 252, 255}}, {0.45, {156, 166, 182}}, {1, {20, 24, 32}}}},
        {kGold, {{0, {255, 250, 196}}, {0.3, {240, 196, 64}}, {0.7, {156, 100, 18}}, {1, {52, 30, 4}}}},
        {kFoliage, {{0, {204, 240, 144}}, {0.45, {88, 158, 48}}, {1, {12, 38, 8}}}},
        {kSky, {{0, {226, 242, 255}}, {0.45, {100, 158, 228}}, {1, {8, 26, 86}}}},
        {kBluishGrey, {{0, {219, 219, 238}}, {1, {5, 5, 12}}}},
        {kStone, {{0, {236, 231, 220}}, {0.5, {138, 132, 122}}, {1, {24, 22, 20}}}},
        {kFire, {{0, {255, 254, 204}}, {0.25, {255, 208, 58}}, {0.55, {240, 116, 20}}, {1, {60, 10, 2}}}},
        {kTan, {{0, {254, 244, 219}}, {1, {152, 135, 92}}}},
        {kPurple, {{0, {236, 212, 255}}, {0.45, {142, 82, 192}}, {1, {28, 8, 48}}}},
        {kBone, {{0, {250, 246, 226}}, {1, {110, 98, 72}}}},
        {kGreenDark, {{0, {19, 107, 66}}, {1, {0, 53, 29}}}},
    };
}

// Rounds halves up. The value must already lie in 0-255, as a blend between two stops does.
std::uint8_t Channel(double value) { return static_cast<std::uint8_t>(std::floor(value + 0.5)); }

// Blends within the first segment whose end reaches the position. For kRed step 3, at = 0.2 is
// halfway to the stop at 0.4, so f = 0.5 and the result is (238, 99, 95).
Rgb Interpolate(const std::vector<ColourStop>& stops, double at) {
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (at <= stops[i].at || i + 1 == stops.size()) {
            const ColourStop& a = stops[i - 1];
            const ColourStop& b = stops[i];
            const double f = (at - a.at) / (b.at - a.at);
            return {Channel(a.colour.r + (b.colour.r - a.colour.r) * f),
                    Channel(a.colour.g + (b.colour.g - a.colour.g) * f),
                    Channel(a.colour.b + (b.colour.b - a.colour.b) * f)};
        }
    }
    return stops.front().colour;
}

// The weights add up to 1000 and stay integers, so the darkening test compares exactly; white
// gives 255000.
int Luma(const Rgb& c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

std::string Describe(int index, const Rgb& c) {
    return std::to_string(index) + " (" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
           std::to_string(c.b) + ")";
}

}  // namespace

Palette BuildProgramPalette() {
    Palette palette{};
    std::array<bool, 256> assigned{};
    for (int i = 0; i < 10; ++i) {
        palette[i] = kLowFixed[i];
        palette[246 + i] = kHighFixed[i];
        assigned[i] = assigned[246 + i] = true;
    }
    for (const RampDesign& design : RampDesigns()) {
        const Ramp& ramp = design.ramp;
        // A ramp needs at least two entries, since the position divides by count - 1, and must end
        // by entry 255.
        for (int step = 0; step < ramp.count; ++step) {
            const int index = ramp.first + step;
            if (assigned[index]) throw std::runtime_error("palette entry " + std::to_string(index) + " set twice");
            palette[index] = Interpolate(design.stops, static_cast<double>(step) / (ramp.count - 1));
            assigned[index] = true;
            // Step 0 is exempt because the entry before it belongs to another run. Equal
            // brightness fails too.
            if (step > 0 && Luma(palette[index]) >= Luma(palette[index - 1]))
                throw std::runtime_error("ramp at " + std::to_string(ramp.first) + " does not darken at entry " +
                                         std::to_string(index));
        }
    }
    for (int i = 0; i < 256; ++i) {
        // Tested before the comparison, because an unset entry is still (0, 0, 0) and would
        // otherwise be reported as a duplicate of entry 0.
        if (!assigned[i]) throw std::runtime_error("palette entry " + std::to_string(i) + " is not set");
        for (int j = 0; j < i; ++j) {
            if (palette[i] == palette[j])
                throw std::runtime_error("palette entries " + Describe(j, palette[j]) + " and " +
                                         Describe(i, palette[i]) + " are the same colour");
        }
    }
    return palette;
}

}  // namespace assets
