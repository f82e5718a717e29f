#pragma once
// LoadImageA: a BMP file read into a DIB section, by the reading pictures are read by
// (image/picture_bmp_file.h says what is read and how it comes out). Only bitmaps from files, made as DIB
// sections at their own size, are supported.
#include <memory>
#include <optional>
#include <string>

#include "image/picture_bmp_file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture_error.h"

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x10;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// hInstance must be null, type IMAGE_BITMAP, cx and cy 0 and fuLoad exactly LR_LOADFROMFILE |
// LR_CREATEDIBSECTION. The name is a path; '\' separators work as well as '/'. The result is a DIB
// section owned by the device (free it with DeleteObject), or null on any failure.
HBITMAP LoadImageA(void* hInstance, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);

// Why the last LoadImageA, ImageBands::Open or ImageBands::NextBand on this thread failed, in the user's
// words ("it is a named pipe, not a file", "20000 x 15000 is larger than the program can hold ..."); no
// failure after a success.
const PictureError& LastLoadImageFailure();

// For a job that needs only a band of a large picture. Files whose rows are decoded where they lie (see
// image/picture_bmp_decoder.h) can have their rows read alone: DescribeImageRows gives the header LoadImageA's section
// of the whole picture would have, and LoadImageRows the section of rows [top, top + count), counted
// from the top as shown, as a picture of `count` rows, with the same colours and rows LoadImageA gives.
// Both fail for any other file (which LoadImageA may still read whole) and for rows outside the picture.
bool DescribeImageRows(LPCSTR name, BITMAPINFOHEADER* header);
HBITMAP LoadImageRows(LPCSTR name, LONG top, LONG count);

// A BMP file's picture read a band of rows at a time from the bottom up, each band a DIB section as
// LoadImageA would give those rows, so that a job over the whole picture holds only a band of it.
class ImageBands {
public:
    // Null when LoadImageA would refuse the file (LastLoadImageFailure says why).
    static std::unique_ptr<ImageBands> Open(LPCSTR name);
    ~ImageBands();
    ImageBands(const ImageBands&) = delete;
    ImageBands& operator=(const ImageBands&) = delete;

    // The header LoadImageA's section of the whole picture would have.
    const BITMAPINFOHEADER& Header() const;
    LONG RowsLeft() const;
    // The next `count` rows up, as a picture of `count` rows (free it with DeleteObject); null when fewer
    // are left or the file cannot be read (LastLoadImageFailure says why).
    HBITMAP NextBand(LONG count);

private:
    explicit ImageBands(std::unique_ptr<BmpFileBands> bands);
    std::unique_ptr<BmpFileBands> m_bands;
};

// The rows of a DIB section, handed over to the caller instead of copied: the section keeps its
// description but no rows (reading it back then fails), and is still to be freed with DeleteObject.
// Empty for a null handle or a bitmap that is not a DIB section.
HeapBlock TakeDIBSectionBits(HBITMAP hSection);

// A DIB section's header, colours and rows handed over whole, the section freed: what ReadBmpFile gave
// for a section LoadImageA, LoadImageRows or ImageBands made. Nothing, with the section freed all the
// same, for a null handle or a bitmap that is not a DIB section.
std::optional<DecodedBmp> TakeDIBSection(HBITMAP hSection);
