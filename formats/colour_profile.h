#pragma once
// Embedded colour profiles (ICC): pixels converted from the profile's colours to sRGB with Little CMS, so
// that the palette matching sees the colours the picture means. No profile means sRGB.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace formats {

// A transform from a profile to sRGB for 8-bit RGB (3 channels), RGBA (4, alpha carried through) or grey
// (1 channel to 3) pixels. Made null when Little CMS cannot read the profile: the pixels are then taken
// as sRGB, as a picture without a profile is.
class ColourTransform {
public:
    // `inputChannels` 1 (grey), 3 (RGB) or 4 (RGBA); the output has 3 channels, or 4 with alpha.
    static std::unique_ptr<ColourTransform> FromProfile(std::span<const std::uint8_t> icc, int inputChannels);
    // A CMYK profile (JPEG's Adobe CMYK): 4 channels in (inverted as Adobe writes them when `inverted`),
    // RGB out.
    static std::unique_ptr<ColourTransform> FromCmykProfile(std::span<const std::uint8_t> icc, bool inverted);
    virtual ~ColourTransform() = default;
    // `count` pixels from `in` to `out` (which may be the same memory when the channel counts agree).
    virtual void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const = 0;
};

}  // namespace formats
