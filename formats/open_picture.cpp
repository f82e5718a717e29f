// Telling a file's format and opening it with that format's decoder.
#include <memory>

#include "formats/decoders.h"
#include "formats/picture_decoder.h"

namespace formats {

// Each opener reports into the local `why`, so it can be given a valid pointer even when the
// caller passed a null `error`.
std::unique_ptr<PictureDecoder> PictureDecoder::Open(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    pixels::PictureError why;
    std::unique_ptr<PictureDecoder> decoder;
    switch (DetectFormat(file)) {
        case Format::Jpeg: decoder = OpenJpeg(file, &why); break;
        case Format::Png: decoder = OpenPng(file, &why); break;
        case Format::WebP: decoder = OpenWebP(file, &why); break;
        case Format::Gif: decoder = OpenGif(file, &why); break;
        case Format::Tiff: decoder = OpenTiff(file, &why); break;
        case Format::Heif: decoder = OpenHeif(file, &why); break;
        case Format::Bmp:
            // A BMP is recognised but not opened: `decoder` stays null, and the code tells this
            // apart from unreadable data.
            why = {pixels::PictureErrorCode::Unsupported, "it is a BMP file, which the BMP readers read"};
            break;
        case Format::Unknown:
            why = {pixels::PictureErrorCode::NotBmp, "it is not a picture in a format the program reads"};
            break;
    }
    // The caller's error is written only on failure; when a decoder is returned, *error keeps what
    // it held.
    if (decoder == nullptr && error != nullptr) *error = why;
    return decoder;
}

}  // namespace formats
