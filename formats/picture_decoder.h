#pragma once
// Pictures in the common formats besides BMP (JPEG, PNG, WebP, GIF, TIFF, HEIC/HEIF/AVIF), through the
// library made for each: told by their content, never their name; decoded upright (the EXIF orientation
// applied), in sRGB (an embedded colour profile converted), transparency composited over a background,
// into 24-bit rows laid out as a true-colour BMP's. A plain library: plain types, explicit parameters.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "pixels/colour.h"
#include "pixels/picture_error.h"

namespace formats {

enum class Format { Unknown, Bmp, Jpeg, Png, WebP, Gif, Tiff, Heif };

// The format the file's first bytes say it is (at least 32 of them are looked at when there are that
// many); Unknown when none.
Format DetectFormat(std::span<const std::uint8_t> head);
// "JPEG", "PNG", "WebP", "GIF", "TIFF", "HEIF", "BMP"; "" for Unknown.
const char* FormatName(Format format);

// A rectangle of the picture's pixels.
struct Region {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};

struct PictureInfo {
    Format format = Format::Unknown;
    std::uint32_t width = 0, height = 0;  // upright (after the orientation), at full size
    bool hasAlpha = false;
    int orientation = 1;  // the EXIF orientation found, 1 to 8 (1: as stored)
    bool hasColourProfile = false;
};

struct DecodeRequest {
    // Transparent and partly transparent pixels are composited over it.
    pixels::Rgb background{0, 0, 0};
    // JPEG only: decoded at 1/scale inside the DCT (1, 2, 4 or 8); the other formats decode at full size
    // and give scale 1 (see OutputScale).
    int scale = 1;
    // The part of the upright picture at that scale that is wanted; empty: all of it. The decoder may
    // skip reading what lies outside (a JPEG's rows below it, its columns beside it).
    Region region{};
};

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;

    // Reads what the file says about its picture, checking its size against the program's limits
    // (pixels/picture_limits.h) before anything is decoded; null with the reason when the file is not a
    // picture this library decodes (a BMP is the BMP readers' and is refused here too), is damaged or
    // too large. The decoder reads `file` again when it decodes: the bytes must outlive it.
    static std::unique_ptr<PictureDecoder> Open(std::span<const std::uint8_t> file, pixels::PictureError* error);

    virtual const PictureInfo& Info() const = 0;
    // The scale a request is decoded at (1 for every format but JPEG).
    virtual int OutputScale(const DecodeRequest& request) const;
    // The width and height DecodeInto delivers for the request: the upright picture at OutputScale (a
    // JPEG at 1/s is ceil(w / s) x ceil(h / s)), cut to the region when one is given (the region must lie
    // inside that picture).
    void OutputSize(const DecodeRequest& request, std::uint32_t* width, std::uint32_t* height) const;

    // Decodes into `out`: OutputSize's rows of 3 bytes a pixel (blue, green, red), `stride` bytes apart
    // (at least 3 x width), the bottom row first as in a BMP; `out` holds stride x height bytes. False with
    // the reason when the data is damaged or memory runs out (what was written then is not to be used).
    virtual bool DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                            pixels::PictureError* error) = 0;

    // Rows [top, top + rows) of DecodeInto's picture, counted from the top, as BMP rows (the band's bottom
    // row first, `stride` bytes apart). False stops the decoding.
    using BandSink = std::function<bool(std::uint32_t top, std::uint32_t rows, const std::uint8_t* bgr, std::size_t stride)>;
    // The picture DecodeInto would give, handed over `bandRows` rows at a time from the top down (the last
    // band may be shorter): the same rows, for a job that needs only a band at once. A decoder that can
    // decode its rows in order holds only a band; the others decode the whole picture first. False with the
    // reason when the data is damaged, memory runs out or the sink stops it.
    virtual bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                             pixels::PictureError* error);

protected:
    PictureDecoder() = default;
};

}  // namespace formats
