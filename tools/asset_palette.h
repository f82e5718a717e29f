#pragma once
// The program palette: twenty fixed colours at the ends and the game's ramps of shades in between.
// Every picture the generator draws uses only these 256 colours.
#include <array>
#include <cstdint>
#include <string>

namespace assets {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 256>;

// A run of palette entries from light (step 0) to dark (step count - 1).
struct Ramp {
    int first;
    int count;
    // The entry of a step, clamped into the ramp.
    constexpr std::uint8_t At(int step) const {
        const int clamped = step < 0 ? 0 : (step >= count ? count - 1 : step);
        return static_cast<std::uint8_t>(first + clamped);
    }
    constexpr std::uint8_t Lightest() const { return At(0); }
    constexpr std::uint8_t Darkest() const { return At(count - 1); }
};

// The ramps the pictures draw with. Red, bluish grey, tan and the two green runs have fixed ends.
inline constexpr Ramp kGreenLight{10, 6};
inline constexpr Ramp kRed{16, 16};
inline constexpr Ramp kSkin{32, 16};
inline constexpr Ramp kHair{48, 16};
inline constexpr Ramp kLeather{64, 16};
inline constexpr Ramp kSteel{80, 16};
inline constexpr Ramp kGold{96, 16};
inline constexpr Ramp kFoliage{112, 16};
inline constexpr Ramp kSky{128, 16};
inline constexpr Ramp kBluishGrey{144, 16};
inline constexpr Ramp kStone{160, 16};
inline constexpr Ramp kFire{176, 16};
inline constexpr Ramp kTan{192, 24};
inline constexpr Ramp kPurple{216, 16};
inline constexpr Ramp kBone{232, 8};
inline constexpr Ramp kGreenDark{240, 6};

// A few of the fixed colours by name.
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kDialogGrey = 7;
inline constexpr std::uint8_t kCream = 246;
inline constexpr std::uint8_t kWhite = 255;

// Builds the palette. Throws std::runtime_error when two entries come out equal or a ramp does not
// run from light to dark, so a careless edit of a ramp cannot slip into the committed pictures.
Palette BuildProgramPalette();

}  // namespace assets
