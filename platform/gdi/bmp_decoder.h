#pragma once
// Decoding a BMP file held in memory into the layout of a DIB section. Nothing here touches files, so
// any bytes at all may be handed in: every size is checked against what is there before it is used.
//
// What is read: Windows info headers of 40, 52, 56, 108 and 124 bytes, OS/2 1.x core headers (12 bytes)
// and OS/2 2.x headers (16 to 64 bytes); 1, 4, 8, 16, 24 and 32 bits per pixel; BI_RGB, BI_RLE8,
// BI_RLE4, BI_BITFIELDS and BI_ALPHABITFIELDS. Alpha is dropped.
//
// What comes out: a 40-byte BI_RGB header with a positive height, the file's own colour table (at most
// the depth's full table) and bottom-up rows padded to 4 bytes. Indexed depths and 24 bits keep their
// depth; 16-bit BI_RGB and 16-bit bit fields laid out 5-5-5 stay 16 bits (x-r5-g5-b5, x cleared); every
// other bit-field layout and 32-bit BI_RGB become 32 bits of blue, green, red and 0.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/bitmap_structs.h"
#include "platform/heap_block.h"

// The largest pixel buffer a file may make the decoder allocate.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

struct DecodedBmp {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colors;  // only for depths up to 8
    HeapBlock bits;               // header.biSizeImage bytes
};

// A block, not cleared, for the `size` bytes of a BMP file whose first bytes are `start` (the 14-byte
// file header, when the file has one): placed so that rows decoded where they lie start aligned.
HeapBlock AllocateFileBlock(std::span<const BYTE> start, std::size_t size);

// The picture in `file`, or nothing when the file is damaged, too big or of a kind not read here. Rows
// that keep their depth (every uncompressed layout but 16-bit fields other than 5-5-5) are decoded in
// the file's own block, which the result's bits then keep: a large file costs no second buffer.
std::optional<DecodedBmp> DecodeBmp(HeapBlock file);
// The same for bytes the caller keeps: they are copied first.
std::optional<DecodedBmp> DecodeBmp(std::span<const BYTE> file);
