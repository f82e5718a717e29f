#pragma once
// BMP files read from disk into the layout of a DIB section (picture_bmp_decoder.h says what comes out):
// the one reading behind both the pictures read from files (picture_read.h) and the device's LoadImageA,
// LoadImageRows and ImageBands. Nothing here is shared between calls, so files may be read on several
// threads at once. Names are paths; '\' separators work as well as '/'.
#include <cstdint>
#include <memory>
#include <optional>

#include "image/picture_bmp_decoder.h"
#include "image/picture_error.h"
#include "os/file.h"
#include "platform/base/bitmap_structs.h"

// Why a path is no regular file that can be read ("the file does not exist", "it is a folder", "it is a
// named pipe", ...), or no failure when it is one. Nothing is opened: a pipe is never waited on.
PictureError RegularFileProblem(const char* name);

// The whole picture of a BMP file; nothing, and the reason in `error` when given, when it cannot be read.
// The headers are read and checked first, the rest of the file only once they say that what it holds
// fits the limits and the file, and only as far as decoding reads.
std::optional<DecodedBmp> ReadBmpFile(const char* name, PictureError* error);

// For a job that needs only a band of a large picture. Files whose rows are decoded where they lie (see
// picture_bmp_decoder.h) can have their rows read alone: DescribeBmpFileRows gives the header the whole
// picture would have, and ReadBmpFileRows rows [top, top + count), counted from the top as shown, as a
// picture of `count` rows with the same colours and rows ReadBmpFile gives. Both fail for any other file
// (which ReadBmpFile may still read whole) and for rows outside the picture.
bool DescribeBmpFileRows(const char* name, BITMAPINFOHEADER* header);
std::optional<DecodedBmp> ReadBmpFileRows(const char* name, std::int32_t top, std::int32_t count,
                                          PictureError* error = nullptr);

// A BMP file's picture read a band of rows at a time from the bottom up, each band as ReadBmpFile would
// give those rows, so that a job over the whole picture holds only a band of it.
class BmpFileBands {
public:
    // Null, and the reason in `error` when given, when ReadBmpFile would refuse the file.
    static std::unique_ptr<BmpFileBands> Open(const char* name, PictureError* error);
    ~BmpFileBands();
    BmpFileBands(const BmpFileBands&) = delete;
    BmpFileBands& operator=(const BmpFileBands&) = delete;

    // The header of the whole picture.
    const BITMAPINFOHEADER& Header() const;
    std::int32_t RowsLeft() const;
    // The next `count` rows up, as a picture of `count` rows; nothing, and the reason, when fewer are
    // left or the file cannot be read.
    std::optional<DecodedBmp> NextBand(std::int32_t count, PictureError* error);

private:
    struct Parts;
    explicit BmpFileBands(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

// A file opened for the program's own BMP reader as the framework's files open for reading: with a
// shared lock taken at once or not at all, so that a writer holding the file is not waited on.
class SharedReadFile {
public:
    // Null, and the reason in `error` when given, when the file cannot be opened or locked.
    static std::unique_ptr<SharedReadFile> Open(const char* name, PictureError* error);

    // The file's length now; nothing when it cannot be known.
    std::optional<std::uint64_t> Length() const;
    // Up to `size` bytes at `offset`, how many were read: fewer at the end of the file or on a failure.
    std::size_t ReadAt(std::uint64_t offset, void* into, std::size_t size) const;

private:
    explicit SharedReadFile(os::File file) : m_file(std::move(file)) {}
    os::File m_file;
};
