#pragma once
// Pictures read from files and from memory into a Picture, without the window's framework or the
// graphics device: the window's CDIB reads by these, and so does the converter. Nothing is shared between
// calls, so pictures may be read on several threads at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/picture.h"
#include "image/picture_bmp_decoder.h"
#include "image/picture_bmp_file.h"
#include "image/picture_failure.h"

// A picture file as the window opens it: a BMP file by the loader (ReadBmpPicture), then by the program's
// own reader (ReadBmpBytes) when the loader refuses it; a file in another format by its library
// (LoadOtherFormatPicture). The failure, with the picture unchanged, when it cannot be read: its first
// line "Failed to open file: %s" when the file cannot be opened, else "Failed to load file: %s".
PictureFailure LoadPicture(const char* path, Picture& picture);

// A picture in one of the other formats (JPEG, PNG, WebP, GIF, TIFF, HEIF), decoded whole into a 24-bit
// picture; the failure, with the picture unchanged, when it cannot be.
PictureFailure LoadOtherFormatPicture(const char* path, Picture& picture);

// A BMP file by the loader alone, as the device's LoadImageA reads it into a section and the section
// is read back at its own depth: a BI_RGB header whose image size counts every row, the full colour
// table of its depth (zero past the file's colours) for 8 bits and fewer, and the rows as decoded.
PictureError ReadBmpPicture(const char* path, Picture& picture);

// A decoded BMP made the picture as ReadBmpPicture makes it; the picture unchanged on failure.
PictureError InstallDecodedBmp(DecodedBmp decoded, Picture& picture);

// Rows [top, top + count) of a BMP file, counted from the top, as a picture of `count` rows: the same
// pixels and colours as ReadBmpPicture then Crop to those rows, for files whose rows can be read alone
// (DescribeBmpFileRows gives the whole picture's header); a failure, with the picture unchanged, otherwise.
PictureError ReadPictureRows(const char* path, std::int32_t top, std::int32_t count, Picture& picture);

// A BMP file's picture read a band of rows at a time from the bottom up, each band the picture
// ReadBmpPicture would make of those rows, so that a job over the whole picture holds only a band of it.
class PictureBands {
public:
    // Null, and the reason in `error` when given, when ReadBmpPicture would refuse the file.
    static std::unique_ptr<PictureBands> Open(const char* path, PictureError* error);

    // The header of the whole picture.
    const BITMAPINFOHEADER& Header() const { return m_bands->Header(); }
    std::int32_t RowsLeft() const { return m_bands->RowsLeft(); }
    // The next `count` rows up into `band`, as a picture of `count` rows; a failure, with `band`
    // unchanged, when fewer are left or the file cannot be read.
    PictureError NextBand(std::int32_t count, Picture& band);

private:
    explicit PictureBands(std::unique_ptr<BmpFileBands> bands) : m_bands(std::move(bands)) {}
    std::unique_ptr<BmpFileBands> m_bands;
};

// Reads `size` bytes at `offset` of a file into `into`, and says how many it read: fewer only at the
// file's end (or on a failure, which the caller keeps for itself).
using BmpByteReader = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t size)>;

// The program's own BMP reader, for files the loader refuses: uncompressed rows of the plain depths
// bottom-up under a Windows or core header, of a file `length` bytes long. Every refusal has a reason.
PictureError ReadBmpBytes(std::uint64_t length, const BmpByteReader& read, Picture& picture);

// A picture handed over in memory as a packed DIB (header, colours, pixels: the clipboard's form), read as
// a BMP file of those bytes is read; a failure, with the picture unchanged, when it is not one.
PictureError ReadPackedDib(const void* data, std::size_t size, Picture& picture);
