#pragma once
// Bringing true colours to a palette as the eye sees them: each colour to the entry nearest in OKLab
// (Perceptual), or Floyd-Steinberg error diffusion in linear light with the choice made in OKLab
// (Dithered). Plain types only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pixels/colour.h"

namespace pixels {

// The ways a picture is brought to the palette. Nearest is the smallest RGB distance
// (NearestColourCache); the other two are here.
enum class ColourMatching { Nearest, Perceptual, Dithered };

struct OkLab {
    float L = 0, a = 0, b = 0;
};

// A colour in linear light, each channel 0 to 1.
struct LinearRgb {
    float red = 0, green = 0, blue = 0;
};

// An sRGB channel (0-255) in linear light, 0 to 1, as sRGB defines the curve.
float SrgbToLinear(std::uint8_t value);
// A colour in linear light (each channel 0 to 1) in OKLab.
OkLab LinearToOkLab(float red, float green, float blue);
OkLab SrgbToOkLab(Rgb colour);
// The squared distance of two colours in OKLab; every search here uses this one function, so that
// every answer is the same whichever way it was found.
float SquaredDistance(const OkLab& x, const OkLab& y);

// The plain search: the entry with the smallest squared OKLab distance to `colour`, ties to the lowest
// index. The reference every faster search is tested against. `entries` must not be empty.
std::uint32_t NearestOkLabEntryPlain(std::span<const OkLab> entries, const OkLab& colour);

// A palette of 1 to 256 entries made ready for perceptual matching: its entries in OKLab and in linear
// light, and whatever speeds the search up. Every answer equals NearestOkLabEntryPlain's. Used from one
// thread at a time.
class PerceptualPalette {
public:
    // Throws std::invalid_argument for no entries or more than 256.
    explicit PerceptualPalette(std::span<const Rgb> entries);
    ~PerceptualPalette();
    PerceptualPalette(const PerceptualPalette&) = delete;
    PerceptualPalette& operator=(const PerceptualPalette&) = delete;

    std::size_t size() const;
    std::uint8_t NearestTo(const OkLab& colour);
    std::uint8_t NearestToSrgb(Rgb colour);
    std::span<const OkLab> EntriesInOkLab() const;
    // The entries in linear light, from SrgbToLinear: what dithering takes away from the value it matched.
    std::span<const LinearRgb> EntriesInLinearLight() const;

private:
    struct Search;
    Search* m_search;
    // Both work inside the search: matching a row at a time through the memo, dithering with each
    // pixel's colour and error kept in vector registers.
    friend void MatchPerceptually(PerceptualPalette&, const std::uint32_t*, std::size_t, std::size_t, std::ptrdiff_t,
                                  std::uint8_t*, std::ptrdiff_t);
    friend void DitherFloydSteinberg(PerceptualPalette&, const std::uint32_t*, std::size_t, std::size_t,
                                     std::ptrdiff_t, std::uint8_t*, std::ptrdiff_t);
};

// A picture of `width` x `height` pixels 0x00RRGGBB (the top byte not looked at), row r (from the top)
// at pixels + r * pixelStride, to palette indices, row r at indices + r * indexStride (a stride may be
// negative, for bottom-up rows). Perceptual: each pixel to its nearest entry in OKLab.
void MatchPerceptually(PerceptualPalette& palette, const std::uint32_t* pixels, std::size_t width, std::size_t height,
                       std::ptrdiff_t pixelStride, std::uint8_t* indices, std::ptrdiff_t indexStride);
// Dithered: Floyd-Steinberg (7/16, 3/16, 5/16, 1/16), serpentine (odd rows from the right, the kernel
// mirrored), the error carried in linear light; each pixel plus its carried error, every channel held to
// [0, 1], goes to the entry nearest in OKLab, and the whole difference (held value minus the entry's
// linear colour) is carried on; what would fall outside the picture is dropped.
void DitherFloydSteinberg(PerceptualPalette& palette, const std::uint32_t* pixels, std::size_t width,
                          std::size_t height, std::ptrdiff_t pixelStride, std::uint8_t* indices,
                          std::ptrdiff_t indexStride);

}  // namespace pixels
