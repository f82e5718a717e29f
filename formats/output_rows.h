#pragma once
// The last steps every decoder shares: a decoded picture (rows of RGBA or RGB, 8 bits a channel, the top
// row first, as the libraries give them) composited over the background, turned upright, cut to the
// requested region and written as BMP rows (blue, green, red, the bottom row first).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "formats/picture_decoder.h"

namespace formats {

// Pixels as a library delivered them: `channels` 3 (RGB) or 4 (RGBA, straight alpha), `stride` bytes a
// row, the top row first; width x height as stored (before the orientation).
struct DecodedRows {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0, height = 0;
    int channels = 4;
};

// The stored picture's size once upright: orientations 5 to 8 swap width and height.
void UprightSize(std::uint32_t storedWidth, std::uint32_t storedHeight, int orientation, std::uint32_t* width,
                 std::uint32_t* height);

// Writes `region` of the upright picture (all of it when empty) into `out` as BMP rows of `stride` bytes,
// compositing over `background`.
void WriteBmpRows(const DecodedRows& source, int orientation, Region region, pixels::Rgb background,
                  std::span<std::uint8_t> out, std::size_t stride);

// One row of RGBA or RGB pixels composited over `background` into blue, green, red order: for decoders
// that write their rows as they come (upright pictures, orientation 1).
void CompositeRow(const std::uint8_t* pixels, std::uint32_t count, int channels, pixels::Rgb background,
                  std::uint8_t* bgr);

// Whether `out` (rows of `stride` bytes) holds what DecodeInto delivers for `request`, and its region lies
// inside the picture at its scale: every decoder checks this before it decodes. False with the reason.
bool FitsRequest(const PictureDecoder& decoder, const DecodeRequest& request, std::span<const std::uint8_t> out,
                 std::size_t stride, pixels::PictureError* error);

// Whether the request's region (when it has one) lies inside the picture at its scale. False with the reason.
bool RegionInside(const PictureDecoder& decoder, const DecodeRequest& request, pixels::PictureError* error);

// Writes `band` (a part of the upright picture at the request's scale, the width of the request's rows) into
// BMP rows `stride` bytes apart, the band's bottom row first. False with the reason.
using BandWriter = std::function<bool(const Region& band, std::uint8_t* rows, std::size_t stride, pixels::PictureError* error)>;

// DecodeBands for a decoder that can write a band of its rows on its own: the request's rows, `bandRows` at a
// time from the top, each written by `write` into memory of one band and handed to `sink`. False with the
// reason when the request does not fit the picture, memory runs out, `write` fails or the sink stops it.
bool DecodeBandByBand(const PictureDecoder& decoder, const DecodeRequest& request, std::uint32_t bandRows,
                      const PictureDecoder::BandSink& sink, const BandWriter& write, pixels::PictureError* error);

}  // namespace formats
