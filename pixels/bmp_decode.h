#pragma once
// Decoding a BMP file's bytes into bottom-up rows padded to 4 bytes. Nothing here touches files or
// allocates pixel memory: the caller hands in the file's bytes and the blocks the rows go into, so any
// bytes at all may be handed in and every size is checked against what is there before it is used.
//
// What is read: Windows info headers of 40, 52, 56, 108 and 124 bytes, OS/2 1.x core headers (12 bytes)
// and OS/2 2.x headers (16 to 64 bytes); 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8,
// RLE4, bit fields and alpha bit fields. Alpha is dropped.
//
// What comes out: the file's own colour table (at most the depth's full table) and bottom-up rows padded
// to 4 bytes. Indexed depths and 24 bits keep their depth; uncompressed 16 bits and 16-bit fields laid
// out 5-5-5 stay 16 bits (x-r5-g5-b5, x cleared); every other bit-field layout and uncompressed 32 bits
// become 32 bits of blue, green, red and 0.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pixels/colour.h"
#include "pixels/picture_error.h"

namespace pixels {

// The compression field's values that BMP files use.
namespace compression {
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;
}  // namespace compression

// What decoded rows hold: always bottom-up and uncompressed.
struct PictureHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitCount = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t colourCount = 0;  // entries of the colour table, none above 8 bits
    std::uint32_t imageBytes = 0;   // the rows' bytes, padding included
};

enum class HeaderKind { Core, Os2, Windows };

// What a file's headers say, checked against each other and against the length of the file.
struct BmpLayout {
    HeaderKind kind = HeaderKind::Windows;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = compression::kNone;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::size_t tableOffset = 0;  // just after the headers and any masks that follow them
    std::size_t pixelOffset = 0;  // inside the file, never before tableOffset
};

struct RowGeometry {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t inStride = 0;
    std::size_t outStride = 0;
};

// A file with everything checked that decoding it needs, and what its output will be.
struct BmpFile {
    BmpLayout layout;
    std::vector<Rgb> colours;
    int outDepth = 0;
    RowGeometry geometry;
    std::uint64_t outBytes = 0;
    bool runLengths = false;

    // Rows that keep their depth and stride, decoded where they lie.
    bool DecodesInPlace() const { return !runLengths && outDepth == layout.bitCount; }
    // The output's header for `rows` rows of the picture.
    PictureHeader Output(std::uint64_t rows) const;
    // How many of the file's first bytes decoding it reads: bytes past its rows are never read.
    std::size_t BytesNeeded(std::size_t fileSize) const;
};

// Why a file that does not start with "BM" is refused, from its first bytes: what it looks like when
// they are those of another common picture format.
PictureError NotBmpError(std::span<const std::uint8_t> start);

// The bytes to leave before a block for a BMP file whose first bytes are `start` (the 14-byte file header,
// when it has one) and that is `size` bytes long, so that rows decoded where they lie start aligned.
std::size_t FileBlockPadding(std::span<const std::uint8_t> start, std::size_t size);

// The file whose first bytes are `head` (at least all before its pixels, or the whole file when it is
// shorter) and whose whole length is `fileSize`; nothing when it is damaged, too big or of a kind not
// read here (`error`, when given, then says which, in the user's words; every refusal has a reason of its
// own).
std::optional<BmpFile> CheckBmp(std::span<const std::uint8_t> head, std::size_t fileSize, PictureError* error = nullptr);

// The whole picture of a file that DecodesInPlace(): `rows` holds its stored rows (its height times the
// input stride, from its pixel offset on), which are brought to the output's form where they lie.
void DecodeRowsInPlace(const BmpFile& file, std::span<std::uint8_t> rows);
// The whole picture of any other file, from `pixelData` (the file from its pixel offset on) into `out`
// (file.outBytes bytes, zeroed: pixels that no run reaches stay 0).
void DecodeRowsInto(const BmpFile& file, std::span<const std::uint8_t> pixelData, std::span<std::uint8_t> out);

// Reads `size` bytes at `offset` of the file into `into`; false when they cannot all be read.
using FileReader = std::function<bool(std::uint64_t offset, std::size_t size, std::uint8_t* into)>;

// Where run-length decoding stands: the next code's place in the data and the pixel it is at.
struct RunLengthState {
    std::size_t pos = 0;
    std::size_t x = 0;
    std::size_t y = 0;  // counted from the bottom row
    bool ended = false;
};

// The longest run-length code: an absolute run of 255 8-bit pixels and its byte of padding.
constexpr std::size_t kLongestRunLengthCode = 2 + 255 + 1;
// How much of a file's run-length codes is read at a time when the bands read them themselves: small
// enough to stay in the cache and to cost no fresh pages, large enough that reads are few.
constexpr std::size_t kRunLengthWindowBytes = std::size_t{256} << 10;

// A file's picture decoded a band of rows at a time, from the bottom row up, each band as a whole decode
// gives those rows: memory follows the band, not the picture. Uncompressed rows are read as they are
// needed; run-length codes are decoded on from where the last band stopped, and read only as far as the
// rows asked for need them.
class BmpBands {
public:
    // `runLengthCodes` is the file from its pixel offset on, for a file with run lengths, already read
    // by the caller, who keeps it alive as long as the bands are read.
    BmpBands(BmpFile file, FileReader read, std::span<const std::uint8_t> runLengthCodes);
    // Run-length codes read through `read` as well, `windowBytes` at a time (at least the longest code),
    // from a file `fileSize` bytes long.
    BmpBands(BmpFile file, FileReader read, std::size_t fileSize, std::size_t windowBytes = kRunLengthWindowBytes);

    const BmpFile& File() const { return m_file; }
    std::uint64_t RowsLeft() const { return m_file.layout.height - m_next; }
    // Passes over the next `count` rows up; false when fewer are left or the codes cannot be read
    // (`error` says which).
    bool Skip(std::uint64_t count, PictureError* error = nullptr);

    // The caller's blocks for a band of `count` rows: the stored rows (none for run lengths) and the
    // output (the stored block itself when the rows decode in place; zeroed otherwise).
    std::size_t StoredBytes(std::uint64_t count) const;
    std::size_t OutputBytes(std::uint64_t count) const;
    // The next `count` rows up (its first row the lowest) into `out`, read through `stored`; false when
    // fewer are left or the rows cannot be read (`error` says which).
    bool NextBand(std::uint64_t count, std::span<std::uint8_t> stored, std::span<std::uint8_t> out,
                  PictureError* error = nullptr);

private:
    // Run-length codes decoded into the next `count` rows (passed over when `out` is null), the window
    // moved on through the codes as they are used.
    bool DecodeRunLengthRows(std::uint64_t count, std::uint8_t* out, PictureError* error);

    BmpFile m_file;
    FileReader m_read;
    std::span<const std::uint8_t> m_runLengthCodes;  // the codes held, from m_windowStart on
    std::size_t m_windowStart = 0;                   // counted from the pixel offset
    std::size_t m_codesBytes = 0;                    // from the pixel offset to the end of the file
    std::size_t m_windowBytes = 0;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_next = 0;  // the next row to decode, counted from the bottom
    RunLengthState m_runLengths;
};

}  // namespace pixels
