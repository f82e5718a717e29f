#pragma once
// Decoding a BMP file held in memory into the layout of a DIB section, which the device's sections and
// the pictures read from files are both made from: the pixel core's decoding (pixels/bmp_decode.h says
// what is read and what comes out), its header a 40-byte BI_RGB header with a positive height, its
// colours RGBQUADs and its rows a HeapBlock. Nothing here touches files, so any bytes at all may be
// handed in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/picture_error.h"
#include "pixels/bmp_decode.h"
#include "platform/base/bitmap_structs.h"
#include "platform/base/heap_block.h"

struct DecodedBmp {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colors;  // only for depths up to 8
    HeapBlock bits;               // header.biSizeImage bytes
};

// Why a file that does not start with "BM" is refused, from its first bytes: what it looks like when
// they are those of another common picture format.
PictureError NotABmpError(std::span<const BYTE> start);

// A block, not cleared, for the `size` bytes of a BMP file whose first bytes are `start` (the 14-byte
// file header, when the file has one): placed so that rows decoded where they lie start aligned.
HeapBlock AllocateFileBlock(std::span<const BYTE> start, std::size_t size);

// The picture in `file`, or nothing when the file is damaged, too big or of a kind not read here (`error`,
// when given, then says which, in the user's words; every refusal has a reason of its own). Rows that keep their depth (every uncompressed
// layout but 16-bit fields other than 5-5-5) are decoded in the file's own block, which the result's
// bits then keep: a large file costs no second buffer.
std::optional<DecodedBmp> DecodeBmp(HeapBlock file, PictureError* error = nullptr);
// The same for bytes the caller keeps: they are copied first.
std::optional<DecodedBmp> DecodeBmp(std::span<const BYTE> file, PictureError* error = nullptr);

// How many of a file's first bytes decoding it reads, from its first bytes alone: `head` holds at least
// all before its pixels (or the whole file when it is shorter), `fileSize` is its whole length. Nothing
// (and the error) for a file DecodeBmp would refuse for what its headers say. So a file is checked before its
// pixels are read, and bytes past its rows are never read.
std::optional<std::size_t> BmpBytesNeeded(std::span<const BYTE> head, std::size_t fileSize, PictureError* error = nullptr);

// Rows of a large file read on their own, for a job that needs only a band of the picture, or all of it
// but not all at once. `head` is the file's first bytes, as above, and `fileSize` its whole length; the
// file passes exactly the checks of DecodeBmp.
struct BmpFileRows {
    BITMAPINFOHEADER header{};     // what DecodeBmp would give for the whole picture
    std::size_t pixelOffset = 0;  // where its rows begin in the file
};
// What the file holds; nothing (and the error) for a file DecodeBmp refuses.
std::optional<BmpFileRows> DescribeBmpRows(std::span<const BYTE> head, std::size_t fileSize, PictureError* error = nullptr);

// Reads `size` bytes at `offset` of the file into `into`; false when they cannot all be read.
using FileReader = pixels::FileReader;
// Rows [top, top + count) of such a file's picture, counted from the top as shown, as DecodeBmp gives
// them, as a picture of `count` rows of its own; nothing for a file DecodeBmp refuses, for rows outside
// the picture, or when `read` fails (`error` says which).
std::optional<DecodedBmp> DecodeBmpRows(std::span<const BYTE> head, std::size_t fileSize, const FileReader& read,
                                        std::uint64_t top, std::uint64_t count, PictureError* error = nullptr);

// A file's picture decoded a band of rows at a time, from the bottom row up, each band as DecodeBmp gives
// those rows: memory follows the band, not the picture. Uncompressed rows are read as they are needed;
// run-length codes a window at a time, decoded on from where the last band stopped and read no further
// than the rows asked for need.
class BmpBandDecoder {
public:
    // Nothing (and the error) for a file DecodeBmp refuses.
    static std::optional<BmpBandDecoder> Open(std::span<const BYTE> head, std::size_t fileSize, FileReader read,
                                              PictureError* error = nullptr);
    BmpBandDecoder(BmpBandDecoder&&) noexcept;
    BmpBandDecoder& operator=(BmpBandDecoder&&) noexcept;
    ~BmpBandDecoder();

    // The whole picture's header, as DecodeBmp gives it, and its colours.
    const BITMAPINFOHEADER& Header() const { return m_header; }
    const std::vector<RGBQUAD>& Colours() const;
    std::uint64_t RowsLeft() const;
    // Passes over the next `count` rows up; false when fewer are left or the rows cannot be read
    // (`error` says which).
    bool Skip(std::uint64_t count, PictureError* error = nullptr);
    // The next `count` rows up, as a picture of their own (its first row the lowest); nothing when fewer
    // are left or the rows cannot be read (`error` says which).
    std::optional<DecodedBmp> NextBand(std::uint64_t count, PictureError* error = nullptr);

private:
    struct State;
    explicit BmpBandDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    BITMAPINFOHEADER m_header{};
};
