#include "pixels/bmp_decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "pixels/picture_limits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixels {
namespace {
constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kMinOs2HeaderSize = 16;  // up to the bit count; later fields may be left out
constexpr std::uint32_t kMaxOs2HeaderSize = 64;
// Headers from 52 bytes on carry the red, green and blue masks themselves, from 56 bytes the alpha mask.
constexpr std::uint32_t kHeaderWithColourMasks = 52;
constexpr std::size_t kCoreEntrySize = 3;  // blue, green, red
constexpr std::size_t kEntrySize = 4;      // blue, green, red, 0
// Fields this wide or narrower are scaled through a table built once per file.
constexpr std::uint32_t kLargestTabledField = 0xFFFF;
// Rows decoded where they lie start on this boundary, as rows in a buffer of their own would.
constexpr std::size_t kRowAlignment = 16;

std::optional<HeaderKind> KindOfHeader(std::uint32_t size) {
    switch (size) {
    case kCoreHeaderSize: return HeaderKind::Core;
    case 40: case 52: case 56: case 108: case 124: return HeaderKind::Windows;
    default: break;
    }
    if (size >= kMinOs2HeaderSize && size <= kMaxOs2HeaderSize) return HeaderKind::Os2;
    return std::nullopt;
}

std::uint16_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t ReadDword(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

// Fails with the reason, in the user's words, where the caller asked for it.
std::nullopt_t RefuseWith(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
}

std::nullopt_t Refuse(PictureError* error, PictureErrorCode code, std::string reason) {
    return RefuseWith(error, PictureError{code, std::move(reason)});
}

bool IsBitFields(std::uint32_t compression) {
    return compression == compression::kBitFields || compression == compression::kAlphaBitFields;
}

bool IsReadableDepth(const BmpLayout& layout) {
    switch (layout.compression) {
    case compression::kNone:
        if (layout.kind == HeaderKind::Core)
            return layout.bitCount == 1 || layout.bitCount == 4 || layout.bitCount == 8 || layout.bitCount == 24;
        return layout.bitCount == 1 || layout.bitCount == 4 || layout.bitCount == 8 || layout.bitCount == 16 ||
               layout.bitCount == 24 || layout.bitCount == 32;
    case compression::kRle8: return layout.bitCount == 8;
    case compression::kRle4: return layout.bitCount == 4;
    case compression::kBitFields:
    case compression::kAlphaBitFields: return layout.bitCount == 16 || layout.bitCount == 32;
    default: return false;
    }
}

bool IsReadableCompression(HeaderKind kind, std::uint32_t compression) {
    switch (kind) {
    case HeaderKind::Core: return compression == compression::kNone;
    // OS/2 2.x gives 3 and 4 to Huffman 1D and RLE24, neither of which is read.
    case HeaderKind::Os2: return compression == compression::kNone || compression == compression::kRle8 || compression == compression::kRle4;
    case HeaderKind::Windows:
        return compression == compression::kNone || compression == compression::kRle8 || compression == compression::kRle4 ||
               compression == compression::kBitFields || compression == compression::kAlphaBitFields;
    }
    return false;
}

// `file` holds the file's first bytes, at least all before its pixels (or the whole file when it is
// shorter); `fileSize` is the whole file's length.
std::optional<BmpLayout> ReadLayout(std::span<const std::uint8_t> file, std::size_t fileSize, PictureError* error) {
    if (fileSize == 0) return Refuse(error, PictureErrorCode::Damaged, "the file is empty");
    if (file.size() >= 2 && ReadWord(file, 0) != kBmpSignature) return RefuseWith(error, NotBmpError(file));
    if (file.size() < kFileHeaderSize + sizeof(std::uint32_t)) return Refuse(error, PictureErrorCode::Damaged, "the file is too short to be a BMP file");
    // bfSize and the reserved words are not read: writers get them wrong too often to matter.
    const std::uint32_t pixelOffset = ReadDword(file, 10);
    const std::uint32_t headerSize = ReadDword(file, kFileHeaderSize);
    const std::optional<HeaderKind> kind = KindOfHeader(headerSize);
    if (!kind) return Refuse(error, PictureErrorCode::Unsupported, "a header of " + std::to_string(headerSize) + " bytes is not one BMP files use");
    if (file.size() - kFileHeaderSize < headerSize) return Refuse(error, PictureErrorCode::Damaged, "the file ends inside its header");
    const std::span<const std::uint8_t> header = file.subspan(kFileHeaderSize, headerSize);

    BmpLayout layout;
    layout.kind = *kind;
    std::uint32_t planes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (layout.kind == HeaderKind::Core) {
        width = ReadWord(header, 4);
        height = ReadWord(header, 6);
        planes = ReadWord(header, 8);
        layout.bitCount = ReadWord(header, 10);
        layout.compression = compression::kNone;
    } else {
        // A shortened OS/2 2.x header leaves out its last fields; they count as 0.
        auto field = [&](std::size_t offset, std::size_t size) -> std::uint32_t {
            if (offset + size > headerSize) return 0;
            return size == sizeof(std::uint16_t) ? ReadWord(header, offset) : ReadDword(header, offset);
        };
        width = static_cast<std::int32_t>(field(4, 4));
        height = static_cast<std::int32_t>(field(8, 4));
        planes = field(12, 2);
        layout.bitCount = static_cast<int>(field(14, 2));
        layout.compression = field(16, 4);
        layout.xPelsPerMeter = static_cast<std::int32_t>(field(24, 4));
        layout.yPelsPerMeter = static_cast<std::int32_t>(field(28, 4));
        layout.clrUsed = field(32, 4);
        if (headerSize >= kHeaderWithColourMasks) {
            layout.redMask = field(40, 4);
            layout.greenMask = field(44, 4);
            layout.blueMask = field(48, 4);
        }
    }
    if (planes != 1) return Refuse(error, PictureErrorCode::Damaged, std::to_string(planes) + " colour planes; BMP files have 1");
    if (width <= 0 || height == 0)
        return Refuse(error, PictureErrorCode::Damaged, std::to_string(width) + " x " + std::to_string(height) + " is not a picture size");
    layout.width = static_cast<std::uint64_t>(width);
    layout.topDown = height < 0;
    layout.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (!IsReadableCompression(layout.kind, layout.compression))
        return Refuse(error, PictureErrorCode::Unsupported, "compression " + std::to_string(layout.compression) + " is not one BMP files use");
    if (!IsReadableDepth(layout))
        return Refuse(error, PictureErrorCode::Unsupported, std::to_string(layout.bitCount) + " bits per pixel with compression " +
                               std::to_string(layout.compression) + " is not a BMP layout");
    // Run-length data always runs bottom-up.
    if (layout.topDown && (layout.compression == compression::kRle8 || layout.compression == compression::kRle4))
        return Refuse(error, PictureErrorCode::Damaged, "run-length data cannot run top-down");

    std::size_t afterHeaders = kFileHeaderSize + headerSize;
    if (IsBitFields(layout.compression) && headerSize < kHeaderWithColourMasks) {
        // The masks follow a 40-byte header: red, green, blue, and alpha for compression::kAlphaBitFields.
        const std::size_t masks = layout.compression == compression::kAlphaBitFields ? 4 : 3;
        if (file.size() - afterHeaders < masks * sizeof(std::uint32_t)) return Refuse(error, PictureErrorCode::Damaged, "the file ends inside its colour masks");
        layout.redMask = ReadDword(file, afterHeaders);
        layout.greenMask = ReadDword(file, afterHeaders + 4);
        layout.blueMask = ReadDword(file, afterHeaders + 8);
        afterHeaders += masks * sizeof(std::uint32_t);
    }
    layout.tableOffset = afterHeaders;
    if (pixelOffset < afterHeaders)
        return Refuse(error, PictureErrorCode::Damaged, "its pixels would begin inside its headers");
    if (pixelOffset > fileSize || pixelOffset > file.size())
        return Refuse(error, PictureErrorCode::Damaged, "its pixels would begin past the end of the file");
    layout.pixelOffset = pixelOffset;
    return layout;
}

// The colours of an indexed depth, at most the depth's full table; empty above 8 bits, where any
// table in the file is only a hint for palette devices.
std::optional<std::vector<Rgb>> ReadColourTable(std::span<const std::uint8_t> file, const BmpLayout& layout, PictureError* error) {
    std::vector<Rgb> colours;
    if (layout.bitCount > 8) return colours;
    const std::size_t fullTable = std::size_t{1} << layout.bitCount;
    const std::size_t room = layout.pixelOffset - layout.tableOffset;
    std::size_t entries = 0;
    std::size_t entrySize = kEntrySize;
    if (layout.kind == HeaderKind::Core) {
        // A core header has no colour count: the table is whatever lies before the pixels.
        entrySize = kCoreEntrySize;
        entries = std::min(fullTable, room / entrySize);
    } else {
        // A stated count beyond the depth's table is taken only when the whole table is really there.
        const std::size_t stated = layout.clrUsed == 0 ? fullTable : layout.clrUsed;
        if (stated > room / entrySize) return Refuse(error, PictureErrorCode::Damaged, "the colour table runs into the pixels");
        entries = std::min(fullTable, stated);
    }
    if (entries == 0) return Refuse(error, PictureErrorCode::Damaged, "the picture has no colour table");
    colours.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = layout.tableOffset + i * entrySize;
        colours[i] = Rgb{file[at + 2], file[at + 1], file[at]};
    }
    return colours;
}

// One colour field of a bit-field pixel, scaled to 0..255 as value * 255 / largest value, rounded.
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : m_mask(mask), m_shift(mask == 0 ? 0 : std::countr_zero(mask)), m_largest(mask >> m_shift) {
        if (m_largest != 0 && m_largest <= kLargestTabledField) {
            m_table.resize(std::size_t{m_largest} + 1);
            for (std::uint32_t v = 0; v <= m_largest; ++v) m_table[v] = Scale(v);
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const {
        if (m_largest == 0) return 0;
        const std::uint32_t value = (pixel & m_mask) >> m_shift;
        return m_table.empty() ? Scale(value) : m_table[value];
    }

private:
    // The largest value is 2^n - 1, odd, so adding half of it never lands on a tie.
    std::uint8_t Scale(std::uint32_t value) const {
        return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + m_largest / 2) / m_largest);
    }

    std::uint32_t m_mask;
    int m_shift;
    std::uint32_t m_largest;
    std::vector<std::uint8_t> m_table;
};

bool IsContiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t field = mask >> std::countr_zero(mask);
    return (field & (field + 1)) == 0;
}

bool AreUsableMasks(const BmpLayout& layout) {
    const std::uint32_t red = layout.redMask, green = layout.greenMask, blue = layout.blueMask;
    if (!IsContiguous(red) || !IsContiguous(green) || !IsContiguous(blue)) return false;
    if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) return false;
    const std::uint32_t pixelBits = layout.bitCount == 32 ? 0xFFFFFFFF : (std::uint32_t{1} << layout.bitCount) - 1;
    return ((red | green | blue) & ~pixelBits) == 0;
}

bool IsFiveFiveFive(const BmpLayout& layout) {
    return layout.redMask == 0x7C00 && layout.greenMask == 0x03E0 && layout.blueMask == 0x001F;
}

int OutputDepth(const BmpLayout& layout) {
    if (!IsBitFields(layout.compression)) return layout.bitCount;
    return layout.bitCount == 16 && IsFiveFiveFive(layout) ? 16 : 32;
}

std::uint64_t StrideOf(std::uint64_t width, int bitCount) { return RowStride(width, static_cast<std::uint64_t>(bitCount)); }

// One row of compression::kNone or bit-field data brought to the output's form where it lies; only for layouts
// whose output keeps the file's depth, so every pixel is rewritten in its own bytes.
class RowInPlace {
public:
    RowInPlace(const BmpLayout& layout, std::size_t width, std::size_t stride)
        : m_layout(layout), m_width(width), m_stride(stride), m_red(layout.redMask), m_green(layout.greenMask), m_blue(layout.blueMask),
          m_usedBytes((width * static_cast<std::size_t>(layout.bitCount) + 7) / 8),
          m_tailBits(static_cast<unsigned>(width * static_cast<std::size_t>(layout.bitCount) % 8)) {}

    void operator()(std::uint8_t* row) const {
        if (m_layout.bitCount == 16) {
            for (std::size_t x = 0; x < m_width; ++x) row[2 * x + 1] &= 0x7F;  // the unused top bit
        } else if (IsBitFields(m_layout.compression)) {
            for (std::size_t x = 0; x < m_width; ++x) {
                std::uint8_t* p = row + 4 * x;
                const std::uint32_t value = ReadDword({p, 4}, 0);
                p[0] = m_blue(value);
                p[1] = m_green(value);
                p[2] = m_red(value);
                p[3] = 0;
            }
        } else if (m_layout.bitCount == 32) {
            for (std::size_t x = 0; x < m_width; ++x) row[4 * x + 3] = 0;  // never alpha in a compression::kNone file
        } else if (m_tailBits != 0) {
            // Bits past the last pixel of a packed row are padding like the bytes after it.
            row[m_usedBytes - 1] = static_cast<std::uint8_t>(row[m_usedBytes - 1] & (0xFF << (8 - m_tailBits)));
        }
        std::memset(row + m_usedBytes, 0, m_stride - m_usedBytes);  // and so are the bytes after it: cleared
    }

private:
    const BmpLayout& m_layout;
    std::size_t m_width;
    std::size_t m_stride;
    Channel m_red, m_green, m_blue;
    std::size_t m_usedBytes;
    unsigned m_tailBits;
};

// The rows of a layout that keeps its depth, decoded where they lie: top-down files have their rows
// swapped end for end, then every row is brought to the output's form.
void DecodeRowsInPlace(const BmpLayout& layout, const RowGeometry& g, std::uint8_t* rows) {
    if (layout.topDown) {
        for (std::size_t low = 0, high = g.height - 1; low < high; ++low, --high)
            std::swap_ranges(rows + low * g.inStride, rows + (low + 1) * g.inStride, rows + high * g.inStride);
    }
    const RowInPlace convert(layout, g.width, g.inStride);
    for (std::size_t row = 0; row < g.height; ++row) convert(rows + row * g.inStride);
}

// 16-bit bit fields of another layout than 5-5-5, widened to 32 bits of blue, green, red and 0 in a new
// buffer, bottom row first whatever the file's order.
void DecodeRowsWidened(std::span<const std::uint8_t> pixels, const BmpLayout& layout, const RowGeometry& g, std::uint8_t* out) {
    const Channel red(layout.redMask), green(layout.greenMask), blue(layout.blueMask);
    for (std::size_t row = 0; row < g.height; ++row) {
        const std::size_t storedRow = layout.topDown ? g.height - 1 - row : row;
        const std::uint8_t* src = pixels.data() + storedRow * g.inStride;
        std::uint8_t* dst = out + row * g.outStride;
        for (std::size_t x = 0; x < g.width; ++x) {
            const std::uint32_t value = ReadWord({src + 2 * x, 2}, 0);
            dst[4 * x] = blue(value);
            dst[4 * x + 1] = green(value);
            dst[4 * x + 2] = red(value);
            dst[4 * x + 3] = 0;
        }
    }
}

// The sum of the counts of the encoded runs in data[from, to), which start at `from`.
std::size_t LengthOfRuns(const std::uint8_t* data, std::size_t from, std::size_t to) {
    std::size_t length = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), counts = _mm_set1_epi16(0x00FF);
    __m128i lengths = zero;
    for (; to - from >= 16; from += 16)
        lengths = _mm_add_epi64(lengths, _mm_sad_epu8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from)), counts), zero));
    length = static_cast<std::size_t>(_mm_cvtsi128_si64(lengths)) + static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lengths, lengths)));
#endif
    for (; from < to; from += 2) length += data[from];
    return length;
}

// Passes over the encoded runs (codes of a count above 0) that start at `pos` and before `end`, each of
// which must lie whole in `data`: the place of the first other code (or `end`) is returned, and `x`
// moved on by the runs' lengths. Rows passed over are nearly all such runs, so they are looked through
// 64 bytes at a time, and their lengths are added up only when the code after them is not an end of
// line (which starts the next row at 0 whatever they were).
std::size_t PassOverRuns(const std::uint8_t* data, std::size_t pos, std::size_t end, std::size_t& x) {
    const std::size_t from = pos;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // A count of 0 starts any other code; counts are the even bytes.
    auto otherCodes = [&](std::size_t at) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), zero)) & 0x5555;
    };
    while (end - pos >= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 48));
        const __m128i zeros = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                                           _mm_or_si128(_mm_cmpeq_epi8(c, zero), _mm_cmpeq_epi8(d, zero)));
        if ((_mm_movemask_epi8(zeros) & 0x5555) != 0) break;
        pos += 64;
    }
    while (end - pos >= 16 && otherCodes(pos) == 0) pos += 16;
#endif
    while (pos < end && data[pos] != 0) pos += 2;
    if (pos >= end || data[pos + 1] != 0) x += LengthOfRuns(data, from, pos);
    return pos;
}

// Run-length data into zeroed rows of 8 or 4 bits: the codes from `state` on that fall in rows below
// `rowEnd`, written into `out` as rows [rowBegin, rowEnd) (none when `out` is null, to pass over rows).
// Whatever would land past a row's end or above the top row is dropped; reading stops at the end of
// the data. Decoding the rows of a picture band by band gives what one pass over all of them gives.
// `data` is a window of the codes, starting at the code offset `base`: `last` when it runs to their end.
// In any other window only whole codes are decoded; it stops where the next one might run past the
// window, for the caller to move the window on to state.pos.
void DecodeRunLengths(std::span<const std::uint8_t> data, std::size_t base, bool last, int bitCount, const RowGeometry& g,
                      RunLengthState& state, std::size_t rowBegin, std::size_t rowEnd, std::uint8_t* out) {
    // The geometry in locals too: the rows written through `out` could be taken to overlap it.
    const std::size_t width = g.width, stride = g.outStride;
    auto put = [&](std::size_t x, std::size_t y, std::uint8_t index) {
        if (x >= width || out == nullptr) return;
        std::uint8_t* row = out + (y - rowBegin) * stride;
        if (bitCount == 8) {
            row[x] = index;
        } else if (x % 2 == 0) {
            row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (index << 4));
        } else {
            row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | index);
        }
    };
    // The n-th pixel of a byte pair: 4-bit pixels take the high nibble first.
    auto nibbleOf = [](std::uint8_t pair, std::size_t n) { return static_cast<std::uint8_t>(n % 2 == 0 ? pair >> 4 : pair & 0x0F); };

    // The place in locals, written back on the way out: the rows written through `out` could otherwise
    // be taken to overlap it, and the place would be stored and loaded again for every code.
    std::size_t pos = state.pos - base, x = state.x, y = state.y;
    struct WriteBack {
        RunLengthState& state;
        const std::size_t base;
        const std::size_t &pos, &x, &y;
        ~WriteBack() {
            state.pos = base + pos;
            state.x = x;
            state.y = y;
        }
    } writeBack{state, base, pos, x, y};
    rowEnd = std::min(rowEnd, g.height);
    const std::size_t size = data.size();
    // Past this, the next code may not lie whole in the window.
    const std::size_t codesEnd = last ? size : size - std::min(size, kLongestRunLengthCode - 1);
    // Short 8-bit runs are stored 16 bytes at a time: the pixels between x and this, which no code has
    // reached yet, then hold a run's value, and are cleared again before any other code and on the way out.
    std::size_t writtenAhead = 0;
    auto clearAhead = [&] {
        if (writtenAhead > x) std::memset(out + (y - rowBegin) * stride + x, 0, writtenAhead - x);
        writtenAhead = 0;
    };
    while (!state.ended && y < rowEnd && pos < codesEnd && size - pos >= 2) {
        if (out == nullptr) {
            // Rows passed over: runs only move along the row.
            pos = PassOverRuns(data.data(), pos, std::min(codesEnd, size - 1), x);
            if (pos >= codesEnd || size - pos < 2) return;
        } else if (bitCount == 8 && y < rowEnd) {
            // Short runs with 16 pixels of room after them, as a photo's rows are nearly all made of.
            std::uint8_t* row = out + (y - rowBegin) * stride;
            const std::size_t end = std::min(codesEnd, size - 1);
            while (pos < end && data[pos] != 0 && data[pos] <= 16 && x < width && width - x >= 16) {
                const std::uint64_t pixels = data[pos + 1] * std::uint64_t{0x0101010101010101};
                std::memcpy(row + x, &pixels, sizeof pixels);
                std::memcpy(row + x + 8, &pixels, sizeof pixels);
                writtenAhead = x + 16;
                x += data[pos];
                pos += 2;
            }
            if (pos >= codesEnd || size - pos < 2) break;
        }
        const std::uint8_t count = data[pos];
        const std::uint8_t value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            const std::size_t written = x < width && out != nullptr ? std::min<std::size_t>(count, width - x) : 0;
            if (written == 0) {
            } else if (bitCount == 8 && count <= 16 && width - x >= 16) {
                std::uint8_t run[16];
                std::memset(run, value, sizeof run);
                std::memcpy(out + (y - rowBegin) * stride + x, run, sizeof run);
                writtenAhead = x + sizeof run;
            } else if (bitCount == 8) {
                std::memset(out + (y - rowBegin) * stride + x, value, written);
            } else {
                // 4-bit pixels two to a byte: from an even place on the run's byte is its pixels' own,
                // with its nibbles swapped when the run starts at an odd place.
                std::uint8_t* row = out + (y - rowBegin) * stride;
                std::size_t at = x, left = written;
                std::uint8_t pair = value;
                if (at % 2 != 0) {
                    put(at++, y, nibbleOf(value, 0));
                    --left;
                    pair = static_cast<std::uint8_t>((value << 4) | (value >> 4));
                }
                std::memset(row + at / 2, pair, left / 2);
                if (left % 2 != 0) put(at + left - 1, y, static_cast<std::uint8_t>(pair >> 4));
            }
            x += count;
            continue;
        }
        if (writtenAhead != 0) clearAhead();
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            state.ended = true;
            return;
        case 2:  // delta: right and up
            if (size - pos < 2) {
                state.ended = true;
                return;
            }
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
            break;
        default: {  // absolute run of `value` pixels, its bytes padded to a whole word
            const std::size_t pixels = value;
            const std::size_t bytes = bitCount == 8 ? pixels : (pixels + 1) / 2;
            const std::size_t available = std::min(bytes, size - pos);
            const std::span<const std::uint8_t> run = data.subspan(pos, available);
            if (out == nullptr) {
                // Rows read only to be passed over: nothing to write.
            } else if (bitCount == 8) {
                // The pixels the file holds, as far as the row has room for them.
                const std::size_t copied = x < width ? std::min({pixels, run.size(), width - x}) : 0;
                if (copied > 0) std::memcpy(out + (y - rowBegin) * stride + x, run.data(), copied);
            } else {
                for (std::size_t i = 0; i < pixels; ++i) {
                    const std::size_t at = i / 2;
                    if (at >= run.size()) break;
                    put(x + i, y, nibbleOf(run[at], i));
                }
            }
            x += pixels;
            pos += std::min(bytes + bytes % 2, size - pos);
            break;
        }
        }
    }
    if (writtenAhead != 0) clearAhead();
}
}  // namespace

std::optional<BmpFile> CheckBmp(std::span<const std::uint8_t> head, std::size_t fileSize, PictureError* error) {
    std::optional<BmpLayout> layout = ReadLayout(head, fileSize, error);
    if (!layout) return std::nullopt;
    std::optional<std::vector<Rgb>> colours = ReadColourTable(head, *layout, error);
    if (!colours) return std::nullopt;
    if (IsBitFields(layout->compression) && !AreUsableMasks(*layout))
        return Refuse(error, PictureErrorCode::Damaged, "its colour masks overlap, have gaps or lie outside the pixel");

    // Every size is checked before anything is allocated. Width and height are below 2^32, so their
    // product fits; once it is within the pixel limit the stride times the height fits too.
    BmpFile checked;
    checked.outDepth = OutputDepth(*layout);
    const std::string size = std::to_string(layout->width) + " x " + std::to_string(layout->height);
    if (layout->width * layout->height > kMaxPicturePixels)
        return Refuse(error, PictureErrorCode::TooLarge, size + " is larger than the program can hold (at most " + std::to_string(kMaxPicturePixels) +
                               " pixels)");
    const std::uint64_t outStride = StrideOf(layout->width, checked.outDepth);
    checked.outBytes = outStride * layout->height;
    if (checked.outBytes > kMaxPixelBytes)
        return Refuse(error, PictureErrorCode::TooLarge, size + " is larger than the program can hold (at most " +
                               std::to_string(kMaxPixelBytes >> 20) + " MiB of pixels)");
    const std::uint64_t inStride = StrideOf(layout->width, layout->bitCount);
    checked.runLengths = layout->compression == compression::kRle8 || layout->compression == compression::kRle4;
    if (!checked.runLengths && inStride * layout->height > fileSize - layout->pixelOffset)
        return Refuse(error, PictureErrorCode::Damaged, "the file ends before its pixels");

    checked.geometry = RowGeometry{static_cast<std::size_t>(layout->width), static_cast<std::size_t>(layout->height),
                                   static_cast<std::size_t>(inStride), static_cast<std::size_t>(outStride)};
    checked.layout = *layout;
    checked.colours = std::move(*colours);
    return checked;
}

PictureHeader BmpFile::Output(std::uint64_t rows) const {
    PictureHeader header;
    header.width = static_cast<std::uint32_t>(layout.width);
    header.height = static_cast<std::uint32_t>(rows);
    header.bitCount = outDepth;
    header.xPelsPerMeter = layout.xPelsPerMeter;
    header.yPelsPerMeter = layout.yPelsPerMeter;
    header.colourCount = static_cast<std::uint32_t>(colours.size());
    header.imageBytes = static_cast<std::uint32_t>(geometry.outStride * rows);
    return header;
}

std::size_t BmpFile::BytesNeeded(std::size_t fileSize) const {
    // Run-length data has no length of its own: it may run to the end of the file.
    if (runLengths) return fileSize;
    return layout.pixelOffset + geometry.inStride * geometry.height;
}

std::size_t FileBlockPadding(std::span<const std::uint8_t> start, std::size_t size) {
    if (start.size() < kFileHeaderSize) return 0;
    const std::uint32_t pixelOffset = ReadDword(start, 10);
    if (pixelOffset >= size) return 0;
    return (kRowAlignment - pixelOffset % kRowAlignment) % kRowAlignment;
}

void DecodeRowsInPlace(const BmpFile& file, std::span<std::uint8_t> rows) {
    DecodeRowsInPlace(file.layout, file.geometry, rows.data());
}

void DecodeRowsInto(const BmpFile& file, std::span<const std::uint8_t> pixelData, std::span<std::uint8_t> out) {
    if (file.runLengths) {
        RunLengthState state;
        DecodeRunLengths(pixelData, 0, true, file.layout.bitCount, file.geometry, state, 0, file.layout.height, out.data());
    } else {
        DecodeRowsWidened(pixelData, file.layout, file.geometry, out.data());
    }
}

// ---- band by band ----------------------------------------------------------------------------

BmpBands::BmpBands(BmpFile file, FileReader read, std::span<const std::uint8_t> runLengthCodes)
    : m_file(std::move(file)), m_read(std::move(read)), m_runLengthCodes(runLengthCodes), m_codesBytes(runLengthCodes.size()) {}

BmpBands::BmpBands(BmpFile file, FileReader read, std::size_t fileSize, std::size_t windowBytes)
    : m_file(std::move(file)), m_read(std::move(read)),
      m_codesBytes(fileSize - std::min(fileSize, m_file.layout.pixelOffset)),
      m_windowBytes(std::max(windowBytes, kLongestRunLengthCode)) {}

bool BmpBands::DecodeRunLengthRows(std::uint64_t count, std::uint8_t* out, PictureError* error) {
    const std::size_t rowBegin = static_cast<std::size_t>(m_next), rowEnd = static_cast<std::size_t>(m_next + count);
    for (;;) {
        const bool last = m_windowStart + m_runLengthCodes.size() == m_codesBytes;
        DecodeRunLengths(m_runLengthCodes, m_windowStart, last, m_file.layout.bitCount, m_file.geometry, m_runLengths, rowBegin,
                         rowEnd, out);
        if (last || m_runLengths.ended || m_runLengths.y >= rowEnd) return true;
        // The window has no whole code left: it moves on to the next one, which it then holds whole.
        const std::size_t start = m_runLengths.pos;
        const std::size_t size = std::min(m_windowBytes, m_codesBytes - start);
        if (m_window.size() < size) m_window.resize(size);
        if (!m_read(m_file.layout.pixelOffset + start, size, m_window.data())) {
            Refuse(error, PictureErrorCode::ReadFailed, "the file could not be read");
            return false;
        }
        m_windowStart = start;
        m_runLengthCodes = std::span<const std::uint8_t>(m_window).first(size);
    }
}

bool BmpBands::Skip(std::uint64_t count, PictureError* error) {
    if (count > RowsLeft()) {
        Refuse(error, PictureErrorCode::Damaged, "rows were asked for that the picture does not have");
        return false;
    }
    if (m_file.runLengths && !DecodeRunLengthRows(count, nullptr, error)) return false;
    m_next += count;
    return true;
}

std::size_t BmpBands::StoredBytes(std::uint64_t count) const {
    return m_file.runLengths ? 0 : static_cast<std::size_t>(count) * m_file.geometry.inStride;
}

std::size_t BmpBands::OutputBytes(std::uint64_t count) const {
    return static_cast<std::size_t>(count) * m_file.geometry.outStride;
}

bool BmpBands::NextBand(std::uint64_t count, std::span<std::uint8_t> stored, std::span<std::uint8_t> out, PictureError* error) {
    if (count == 0 || count > RowsLeft()) {
        Refuse(error, PictureErrorCode::Damaged, "rows were asked for that the picture does not have");
        return false;
    }
    const BmpLayout& layout = m_file.layout;
    BmpLayout band = layout;
    band.height = count;
    RowGeometry geometry = m_file.geometry;
    geometry.height = static_cast<std::size_t>(count);

    if (m_file.runLengths) {
        if (!DecodeRunLengthRows(count, out.data(), error)) return false;
    } else {
        // The band's rows lie together in the file: from the bottom up, or from the top down.
        const std::uint64_t firstStored = layout.topDown ? layout.height - m_next - count : m_next;
        if (!m_read(layout.pixelOffset + firstStored * geometry.inStride, stored.size(), stored.data())) {
            Refuse(error, PictureErrorCode::ReadFailed, "the file could not be read");
            return false;
        }
        if (m_file.DecodesInPlace())
            DecodeRowsInPlace(band, geometry, stored.data());
        else
            DecodeRowsWidened(stored, band, geometry, out.data());
    }
    m_next += count;
    return true;
}

PictureError NotBmpError(std::span<const std::uint8_t> start) {
    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
    };
    auto notBmp = [](const char* reason) { return PictureError{PictureErrorCode::NotBmp, reason}; };
    if (starts({0x89, 'P', 'N', 'G'})) return notBmp("not a BMP file: it looks like a PNG");
    if (starts({0xFF, 0xD8, 0xFF})) return notBmp("not a BMP file: it looks like a JPEG");
    if (starts({'G', 'I', 'F', '8'})) return notBmp("not a BMP file: it looks like a GIF");
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return notBmp("not a BMP file: it looks like a TIFF");
    if (starts({'R', 'I', 'F', 'F'})) return notBmp("not a BMP file: it looks like a WebP");
    return notBmp("not a BMP file");
}

}  // namespace pixels
