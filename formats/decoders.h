#pragma once
// Each format's decoder, made by PictureDecoder::Open once the format is told (internal to formats/).
#include <memory>
#include <span>

#include "formats/picture_decoder.h"

namespace formats {

std::unique_ptr<PictureDecoder> OpenJpeg(std::span<const std::uint8_t> file, pixels::PictureError* error);
std::unique_ptr<PictureDecoder> OpenPng(std::span<const std::uint8_t> file, pixels::PictureError* error);
std::unique_ptr<PictureDecoder> OpenWebP(std::span<const std::uint8_t> file, pixels::PictureError* error);
std::unique_ptr<PictureDecoder> OpenGif(std::span<const std::uint8_t> file, pixels::PictureError* error);
std::unique_ptr<PictureDecoder> OpenTiff(std::span<const std::uint8_t> file, pixels::PictureError* error);
std::unique_ptr<PictureDecoder> OpenHeif(std::span<const std::uint8_t> file, pixels::PictureError* error);

// The limits every decoder checks a picture's declared size against before decoding: the program's
// one set (pixels/picture_limits.h). False with the reason ("W x H is larger than the program can hold
// (at most N pixels)", as the BMP readers say it) when it is over them.
bool WithinPictureLimits(std::uint64_t width, std::uint64_t height, pixels::PictureError* error);

}  // namespace formats
