#pragma once
// Pictures in the formats besides BMP, for the image: the file's bytes read whole (its size checked
// against the program's limit first), and its picture decoded by the format's library into a true-colour
// image laid out as a 24-bit BMP's, which is from then on a BMP picture like any other.
#include <optional>
#include <string>

#include "formats/picture_decoder.h"
#include "image/dib.h"
#include "platform/base/heap_block.h"

// The format the file's first bytes say it is; Unknown when it cannot be read or is none.
formats::Format PictureFileFormat(LPCSTR lpszPathName);

// The whole file, when it is a regular file no larger than the program reads; nothing with the reason
// otherwise.
std::optional<HeapBlock> ReadPictureFile(LPCSTR lpszPathName, PictureError* error);
// Its first `most` bytes (all of it when it is shorter), and its whole size in `fileSize`.
std::optional<HeapBlock> ReadPictureFileStart(LPCSTR lpszPathName, std::uint64_t most, std::uint64_t* fileSize,
                                              PictureError* error);

// Where transparent pixels of every picture read from now on are composited: black (the palette's entry
// 0) unless the converter's --background says otherwise.
void SetPictureBackground(pixels::Rgb background);
pixels::Rgb PictureBackground();

// The header of a 24-bit BI_RGB bottom-up picture of that size, whose rows take `bytes` bytes; empty when
// there is no memory for it.
HeapBlock TrueColourHeader(std::uint32_t width, std::uint32_t height, std::uint64_t bytes);

// `image` becomes the decoder's picture for the request (at its scale, cut to its region): 24 bits, BI_RGB,
// bottom-up. False with the reason, and the image as it was, when it cannot be decoded.
bool DecodeIntoImage(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, CDIB& image,
                     PictureError* error);
