#pragma once
// The decoders of every format but JPEG are modules of their own, loaded the first time a picture of
// theirs is opened, so that a program run on a JPEG or a BMP never loads their libraries (libheif brings
// the HEVC and AV1 codecs and libtiff its compressors: some milliseconds on every start; libspng,
// libwebp and giflib together near one).
#include <cstdint>

#include "formats/picture_decoder.h"

// What a format module exports, by this name, with C linkage: it opens the file's bytes as
// formats::OpenPng, OpenWebP, OpenGif, OpenTiff or OpenHeif does; the decoder it gives is the caller's to delete.
extern "C" {
using VarnholdFormatModuleOpen = formats::PictureDecoder* (*)(const std::uint8_t* file, std::size_t size,
                                                              pixels::PictureError* error);
}
#define VARNHOLD_FORMAT_MODULE_OPEN "varnhold_format_module_open"
