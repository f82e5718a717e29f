#pragma once
// Pictures in the formats besides BMP, for the image: the file's bytes read whole (its size checked
// against the program's limit first, and against what was read), and its picture decoded by the
// format's library into a true-colour image laid out as a 24-bit BMP's, which is from then on a BMP
// picture like any other.
#include <cstdint>
#include <optional>
#include <string>

#include "formats/picture_decoder.h"
#include "image/picture.h"
#include "platform/base/heap_block.h"

// The format the file's first bytes say it is; Unknown when it cannot be read or is none.
formats::Format PictureFileFormat(LPCSTR lpszPathName);

// A picture file's bytes, read into memory whole. Never mapped: a mapped file that another program cuts
// short meanwhile faults on the first page past its new end, which would end the whole process (and
// every picture it is converting) instead of failing that one file.
using PictureFileBytes = HeapBlock;

// The whole file, when it is a regular file no larger than the program reads; nothing with the reason
// otherwise. A file that shrinks or grows while it is read fails with that reason.
std::optional<PictureFileBytes> ReadPictureFile(LPCSTR lpszPathName, PictureError* error);

// For tests: called with the file's size once it has been checked and before any of its bytes are read,
// where another program changing the file would change what is read.
using PictureFileReadSeam = void (*)(std::uint64_t size);
void SetPictureFileReadSeam(PictureFileReadSeam seam);

// Where transparent pixels of every picture read from now on are composited: black (the palette's entry
// 0) unless the converter's --background says otherwise.
void SetPictureBackground(pixels::Rgb background);
pixels::Rgb PictureBackground();

// The header of a 24-bit BI_RGB bottom-up picture of that size, whose rows take `bytes` bytes; empty when
// there is no memory for it.
HeapBlock TrueColourHeader(std::uint32_t width, std::uint32_t height, std::uint64_t bytes);

// `image` becomes the decoder's picture for the request (at its scale, cut to its region): 24 bits, BI_RGB,
// bottom-up. False with the reason, and the image as it was, when it cannot be decoded.
bool DecodeIntoImage(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, Picture& image,
                     PictureError* error);
