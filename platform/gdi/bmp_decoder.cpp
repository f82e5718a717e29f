#include "platform/gdi/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/picture_limits.h"

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr DWORD kCoreHeaderSize = sizeof(BITMAPCOREHEADER);
constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMinOs2HeaderSize = 16;  // up to the bit count; later fields may be left out
constexpr DWORD kMaxOs2HeaderSize = 64;
// Headers from 52 bytes on carry the red, green and blue masks themselves, from 56 bytes the alpha mask.
constexpr DWORD kHeaderWithColourMasks = 52;
constexpr std::size_t kCoreEntrySize = sizeof(RGBTRIPLE);
constexpr std::size_t kEntrySize = sizeof(RGBQUAD);
// Fields this wide or narrower are scaled through a table built once per file.
constexpr DWORD kLargestTabledField = 0xFFFF;
// Rows decoded where they lie start on this boundary, as rows in a buffer of their own would.
constexpr std::size_t kRowAlignment = 16;

enum class HeaderKind { Core, Os2, Windows };

std::optional<HeaderKind> KindOfHeader(DWORD size) {
    switch (size) {
    case kCoreHeaderSize: return HeaderKind::Core;
    case 40: case 52: case 56: case 108: case 124: return HeaderKind::Windows;
    default: break;
    }
    if (size >= kMinOs2HeaderSize && size <= kMaxOs2HeaderSize) return HeaderKind::Os2;
    return std::nullopt;
}

WORD ReadWord(std::span<const BYTE> bytes, std::size_t at) {
    return static_cast<WORD>(bytes[at] | (bytes[at + 1] << 8));
}

DWORD ReadDword(std::span<const BYTE> bytes, std::size_t at) {
    return DWORD{bytes[at]} | (DWORD{bytes[at + 1]} << 8) | (DWORD{bytes[at + 2]} << 16) | (DWORD{bytes[at + 3]} << 24);
}

// Fails with the reason, in the user's words, where the caller asked for it.
std::nullopt_t RefuseWith(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
}

std::nullopt_t Refuse(PictureError* error, PictureErrorCode code, std::string reason) {
    return RefuseWith(error, PictureError{code, std::move(reason)});
}

bool IsBitFields(DWORD compression) { return compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS; }

// What the headers say, checked against each other and against the length of the file.
struct Layout {
    HeaderKind kind = HeaderKind::Windows;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    int bitCount = 0;
    DWORD compression = BI_RGB;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    DWORD clrUsed = 0;
    DWORD redMask = 0;
    DWORD greenMask = 0;
    DWORD blueMask = 0;
    std::size_t tableOffset = 0;  // just after the headers and any masks that follow them
    std::size_t pixelOffset = 0;  // inside the file, never before tableOffset
};

bool IsReadableDepth(const Layout& layout) {
    switch (layout.compression) {
    case BI_RGB:
        if (layout.kind == HeaderKind::Core)
            return layout.bitCount == 1 || layout.bitCount == 4 || layout.bitCount == 8 || layout.bitCount == 24;
        return layout.bitCount == 1 || layout.bitCount == 4 || layout.bitCount == 8 || layout.bitCount == 16 ||
               layout.bitCount == 24 || layout.bitCount == 32;
    case BI_RLE8: return layout.bitCount == 8;
    case BI_RLE4: return layout.bitCount == 4;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: return layout.bitCount == 16 || layout.bitCount == 32;
    default: return false;
    }
}

bool IsReadableCompression(HeaderKind kind, DWORD compression) {
    switch (kind) {
    case HeaderKind::Core: return compression == BI_RGB;
    // OS/2 2.x gives 3 and 4 to Huffman 1D and RLE24, neither of which is read.
    case HeaderKind::Os2: return compression == BI_RGB || compression == BI_RLE8 || compression == BI_RLE4;
    case HeaderKind::Windows:
        return compression == BI_RGB || compression == BI_RLE8 || compression == BI_RLE4 ||
               compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    }
    return false;
}

// `file` holds the file's first bytes, at least all before its pixels (or the whole file when it is
// shorter); `fileSize` is the whole file's length.
std::optional<Layout> ReadLayout(std::span<const BYTE> file, std::size_t fileSize, PictureError* error) {
    if (fileSize == 0) return Refuse(error, PictureErrorCode::Damaged, "the file is empty");
    if (file.size() >= 2 && ReadWord(file, 0) != kBitmapFileType) return RefuseWith(error, NotABmpError(file));
    if (file.size() < kFileHeaderSize + sizeof(DWORD)) return Refuse(error, PictureErrorCode::Damaged, "the file is too short to be a BMP file");
    // bfSize and the reserved words are not read: writers get them wrong too often to matter.
    const DWORD pixelOffset = ReadDword(file, 10);
    const DWORD headerSize = ReadDword(file, kFileHeaderSize);
    const std::optional<HeaderKind> kind = KindOfHeader(headerSize);
    if (!kind) return Refuse(error, PictureErrorCode::Unsupported, "a header of " + std::to_string(headerSize) + " bytes is not one BMP files use");
    if (file.size() - kFileHeaderSize < headerSize) return Refuse(error, PictureErrorCode::Damaged, "the file ends inside its header");
    const std::span<const BYTE> header = file.subspan(kFileHeaderSize, headerSize);

    Layout layout;
    layout.kind = *kind;
    DWORD planes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (layout.kind == HeaderKind::Core) {
        width = ReadWord(header, 4);
        height = ReadWord(header, 6);
        planes = ReadWord(header, 8);
        layout.bitCount = ReadWord(header, 10);
        layout.compression = BI_RGB;
    } else {
        // A shortened OS/2 2.x header leaves out its last fields; they count as 0.
        auto field = [&](std::size_t offset, std::size_t size) -> DWORD {
            if (offset + size > headerSize) return 0;
            return size == sizeof(WORD) ? ReadWord(header, offset) : ReadDword(header, offset);
        };
        width = static_cast<LONG>(field(4, 4));
        height = static_cast<LONG>(field(8, 4));
        planes = field(12, 2);
        layout.bitCount = static_cast<int>(field(14, 2));
        layout.compression = field(16, 4);
        layout.xPelsPerMeter = static_cast<LONG>(field(24, 4));
        layout.yPelsPerMeter = static_cast<LONG>(field(28, 4));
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
    if (layout.topDown && (layout.compression == BI_RLE8 || layout.compression == BI_RLE4))
        return Refuse(error, PictureErrorCode::Damaged, "run-length data cannot run top-down");

    std::size_t afterHeaders = kFileHeaderSize + headerSize;
    if (IsBitFields(layout.compression) && headerSize < kHeaderWithColourMasks) {
        // The masks follow a 40-byte header: red, green, blue, and alpha for BI_ALPHABITFIELDS.
        const std::size_t masks = layout.compression == BI_ALPHABITFIELDS ? 4 : 3;
        if (file.size() - afterHeaders < masks * sizeof(DWORD)) return Refuse(error, PictureErrorCode::Damaged, "the file ends inside its colour masks");
        layout.redMask = ReadDword(file, afterHeaders);
        layout.greenMask = ReadDword(file, afterHeaders + 4);
        layout.blueMask = ReadDword(file, afterHeaders + 8);
        afterHeaders += masks * sizeof(DWORD);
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
std::optional<std::vector<RGBQUAD>> ReadColourTable(std::span<const BYTE> file, const Layout& layout, PictureError* error) {
    std::vector<RGBQUAD> colours;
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
        colours[i] = RGBQUAD{file[at], file[at + 1], file[at + 2], 0};
    }
    return colours;
}

// One colour field of a bit-field pixel, scaled to 0..255 as value * 255 / largest value, rounded.
class Channel {
public:
    explicit Channel(DWORD mask)
        : m_mask(mask), m_shift(mask == 0 ? 0 : std::countr_zero(mask)), m_largest(mask >> m_shift) {
        if (m_largest != 0 && m_largest <= kLargestTabledField) {
            m_table.resize(std::size_t{m_largest} + 1);
            for (DWORD v = 0; v <= m_largest; ++v) m_table[v] = Scale(v);
        }
    }

    BYTE operator()(DWORD pixel) const {
        if (m_largest == 0) return 0;
        const DWORD value = (pixel & m_mask) >> m_shift;
        return m_table.empty() ? Scale(value) : m_table[value];
    }

private:
    // The largest value is 2^n - 1, odd, so adding half of it never lands on a tie.
    BYTE Scale(DWORD value) const {
        return static_cast<BYTE>((std::uint64_t{value} * 255 + m_largest / 2) / m_largest);
    }

    DWORD m_mask;
    int m_shift;
    DWORD m_largest;
    std::vector<BYTE> m_table;
};

bool IsContiguous(DWORD mask) {
    if (mask == 0) return true;
    const DWORD field = mask >> std::countr_zero(mask);
    return (field & (field + 1)) == 0;
}

bool AreUsableMasks(const Layout& layout) {
    const DWORD red = layout.redMask, green = layout.greenMask, blue = layout.blueMask;
    if (!IsContiguous(red) || !IsContiguous(green) || !IsContiguous(blue)) return false;
    if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) return false;
    const DWORD pixelBits = layout.bitCount == 32 ? 0xFFFFFFFF : (DWORD{1} << layout.bitCount) - 1;
    return ((red | green | blue) & ~pixelBits) == 0;
}

bool IsFiveFiveFive(const Layout& layout) {
    return layout.redMask == 0x7C00 && layout.greenMask == 0x03E0 && layout.blueMask == 0x001F;
}

int OutputDepth(const Layout& layout) {
    if (!IsBitFields(layout.compression)) return layout.bitCount;
    return layout.bitCount == 16 && IsFiveFiveFive(layout) ? 16 : 32;
}

std::uint64_t StrideOf(std::uint64_t width, int bitCount) { return RowStride(width, static_cast<std::uint64_t>(bitCount)); }

struct Geometry {
    std::size_t width;
    std::size_t height;
    std::size_t inStride;
    std::size_t outStride;
};

// One row of BI_RGB or bit-field data brought to the output's form where it lies; only for layouts
// whose output keeps the file's depth, so every pixel is rewritten in its own bytes.
class RowInPlace {
public:
    RowInPlace(const Layout& layout, std::size_t width, std::size_t stride)
        : m_layout(layout), m_width(width), m_stride(stride), m_red(layout.redMask), m_green(layout.greenMask), m_blue(layout.blueMask),
          m_usedBytes((width * static_cast<std::size_t>(layout.bitCount) + 7) / 8),
          m_tailBits(static_cast<unsigned>(width * static_cast<std::size_t>(layout.bitCount) % 8)) {}

    void operator()(BYTE* row) const {
        if (m_layout.bitCount == 16) {
            for (std::size_t x = 0; x < m_width; ++x) row[2 * x + 1] &= 0x7F;  // the unused top bit
        } else if (IsBitFields(m_layout.compression)) {
            for (std::size_t x = 0; x < m_width; ++x) {
                BYTE* p = row + 4 * x;
                const DWORD value = ReadDword({p, 4}, 0);
                p[0] = m_blue(value);
                p[1] = m_green(value);
                p[2] = m_red(value);
                p[3] = 0;
            }
        } else if (m_layout.bitCount == 32) {
            for (std::size_t x = 0; x < m_width; ++x) row[4 * x + 3] = 0;  // never alpha in a BI_RGB file
        } else if (m_tailBits != 0) {
            // Bits past the last pixel of a packed row are padding like the bytes after it.
            row[m_usedBytes - 1] = static_cast<BYTE>(row[m_usedBytes - 1] & (0xFF << (8 - m_tailBits)));
        }
        std::memset(row + m_usedBytes, 0, m_stride - m_usedBytes);  // and so are the bytes after it: cleared
    }

private:
    const Layout& m_layout;
    std::size_t m_width;
    std::size_t m_stride;
    Channel m_red, m_green, m_blue;
    std::size_t m_usedBytes;
    unsigned m_tailBits;
};

// The rows of a layout that keeps its depth, decoded where they lie: top-down files have their rows
// swapped end for end, then every row is brought to the output's form.
void DecodeRowsInPlace(const Layout& layout, const Geometry& g, BYTE* rows) {
    if (layout.topDown) {
        for (std::size_t low = 0, high = g.height - 1; low < high; ++low, --high)
            std::swap_ranges(rows + low * g.inStride, rows + (low + 1) * g.inStride, rows + high * g.inStride);
    }
    const RowInPlace convert(layout, g.width, g.inStride);
    for (std::size_t row = 0; row < g.height; ++row) convert(rows + row * g.inStride);
}

// 16-bit bit fields of another layout than 5-5-5, widened to 32 bits of blue, green, red and 0 in a new
// buffer, bottom row first whatever the file's order.
void DecodeRowsWidened(std::span<const BYTE> pixels, const Layout& layout, const Geometry& g, BYTE* out) {
    const Channel red(layout.redMask), green(layout.greenMask), blue(layout.blueMask);
    for (std::size_t row = 0; row < g.height; ++row) {
        const std::size_t storedRow = layout.topDown ? g.height - 1 - row : row;
        const BYTE* src = pixels.data() + storedRow * g.inStride;
        BYTE* dst = out + row * g.outStride;
        for (std::size_t x = 0; x < g.width; ++x) {
            const DWORD value = ReadWord({src + 2 * x, 2}, 0);
            dst[4 * x] = blue(value);
            dst[4 * x + 1] = green(value);
            dst[4 * x + 2] = red(value);
            dst[4 * x + 3] = 0;
        }
    }
}

// Where run-length decoding stands: the next code's place in the data and the pixel it is at.
struct RunLengthState {
    std::size_t pos = 0;
    std::size_t x = 0;
    std::size_t y = 0;  // counted from the bottom row
    bool ended = false;
};

// Run-length data into zeroed rows of 8 or 4 bits: the codes from `state` on that fall in rows below
// `rowEnd`, written into `out` as rows [rowBegin, rowEnd) (none when `out` is null, to pass over rows).
// Whatever would land past a row's end or above the top row is dropped; reading stops at the end of
// the data. Decoding the rows of a picture band by band gives what one pass over all of them gives.
void DecodeRunLengths(std::span<const BYTE> data, int bitCount, const Geometry& g, RunLengthState& state,
                      std::size_t rowBegin, std::size_t rowEnd, BYTE* out) {
    auto put = [&](std::size_t x, std::size_t y, BYTE index) {
        if (x >= g.width || out == nullptr) return;
        BYTE* row = out + (y - rowBegin) * g.outStride;
        if (bitCount == 8) {
            row[x] = index;
        } else if (x % 2 == 0) {
            row[x / 2] = static_cast<BYTE>((row[x / 2] & 0x0F) | (index << 4));
        } else {
            row[x / 2] = static_cast<BYTE>((row[x / 2] & 0xF0) | index);
        }
    };
    // The n-th pixel of a byte pair: 4-bit pixels take the high nibble first.
    auto nibbleOf = [](BYTE pair, std::size_t n) { return static_cast<BYTE>(n % 2 == 0 ? pair >> 4 : pair & 0x0F); };

    std::size_t& pos = state.pos;
    std::size_t& x = state.x;
    std::size_t& y = state.y;
    rowEnd = std::min(rowEnd, g.height);
    while (!state.ended && y < rowEnd && data.size() - pos >= 2) {
        const BYTE count = data[pos];
        const BYTE value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            const std::size_t written = x < g.width ? std::min<std::size_t>(count, g.width - x) : 0;
            for (std::size_t i = 0; i < written; ++i) put(x + i, y, bitCount == 8 ? value : nibbleOf(value, i));
            x += count;
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            state.ended = true;
            return;
        case 2:  // delta: right and up
            if (data.size() - pos < 2) {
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
            const std::size_t available = std::min(bytes, data.size() - pos);
            const std::span<const BYTE> run = data.subspan(pos, available);
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::size_t at = bitCount == 8 ? i : i / 2;
                if (at >= run.size()) break;
                put(x + i, y, bitCount == 8 ? run[at] : nibbleOf(run[at], i));
            }
            x += pixels;
            pos += std::min(bytes + bytes % 2, data.size() - pos);
            break;
        }
        }
    }
}
}  // namespace

HeapBlock AllocateFileBlock(std::span<const BYTE> start, std::size_t size) {
    std::size_t pad = 0;
    if (start.size() >= kFileHeaderSize) {
        const DWORD pixelOffset = ReadDword(start, 10);
        if (pixelOffset < size) pad = (kRowAlignment - pixelOffset % kRowAlignment) % kRowAlignment;
    }
    return HeapBlock::Part(HeapBlock::AllocateUncleared(pad + size), pad, size);
}

namespace {
// A file's layout with everything checked that decoding it needs, and what its output will be.
struct CheckedFile {
    Layout layout;
    std::vector<RGBQUAD> colours;
    int outDepth = 0;
    Geometry geometry{};
    std::uint64_t outBytes = 0;
    bool runLengths = false;
    // Rows that keep their depth and stride, decoded where they lie.
    bool InPlace() const { return !runLengths && outDepth == layout.bitCount; }
};

std::optional<CheckedFile> CheckFile(std::span<const BYTE> head, std::size_t fileSize, PictureError* error = nullptr) {
    std::optional<Layout> layout = ReadLayout(head, fileSize, error);
    if (!layout) return std::nullopt;
    std::optional<std::vector<RGBQUAD>> colours = ReadColourTable(head, *layout, error);
    if (!colours) return std::nullopt;
    if (IsBitFields(layout->compression) && !AreUsableMasks(*layout))
        return Refuse(error, PictureErrorCode::Damaged, "its colour masks overlap, have gaps or lie outside the pixel");

    // Every size is checked before anything is allocated. Width and height are below 2^32, so their
    // product fits; once it is within the pixel limit the stride times the height fits too.
    CheckedFile checked;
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
    checked.runLengths = layout->compression == BI_RLE8 || layout->compression == BI_RLE4;
    if (!checked.runLengths && inStride * layout->height > fileSize - layout->pixelOffset)
        return Refuse(error, PictureErrorCode::Damaged, "the file ends before its pixels");

    checked.geometry = Geometry{static_cast<std::size_t>(layout->width), static_cast<std::size_t>(layout->height),
                                static_cast<std::size_t>(inStride), static_cast<std::size_t>(outStride)};
    checked.layout = *layout;
    checked.colours = std::move(*colours);
    return checked;
}

// The output's header for `rows` rows of the checked file.
BITMAPINFOHEADER OutputHeader(const CheckedFile& checked, std::uint64_t rows) {
    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderSize;
    header.biWidth = static_cast<LONG>(checked.layout.width);
    header.biHeight = static_cast<LONG>(rows);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(checked.outDepth);
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(checked.geometry.outStride * rows);
    header.biXPelsPerMeter = checked.layout.xPelsPerMeter;
    header.biYPelsPerMeter = checked.layout.yPelsPerMeter;
    header.biClrUsed = static_cast<DWORD>(checked.colours.size());
    header.biClrImportant = 0;
    return header;
}
}  // namespace

std::optional<DecodedBmp> DecodeBmp(HeapBlock file, PictureError* error) {
    if (!file) return Refuse(error, PictureErrorCode::Damaged, "the file is empty");
    const std::span<const BYTE> bytes = file.bytes();
    std::optional<CheckedFile> checked = CheckFile(bytes, bytes.size(), error);
    if (!checked) return std::nullopt;
    const Layout& layout = checked->layout;
    const std::span<const BYTE> pixelData = bytes.subspan(layout.pixelOffset);

    DecodedBmp decoded;
    if (checked->InPlace()) {
        // The rows keep their depth and stride: they are decoded where they lie in the file's block.
        decoded.bits = HeapBlock::Part(std::move(file), layout.pixelOffset, static_cast<std::size_t>(checked->outBytes));
        if (!decoded.bits) return Refuse(error, PictureErrorCode::Damaged, "the file ends before its pixels");
        DecodeRowsInPlace(layout, checked->geometry, decoded.bits.get());
    } else {
        // Zeroed: the padding, and every pixel that no run reaches, stay 0.
        decoded.bits = HeapBlock::Allocate(static_cast<std::size_t>(checked->outBytes));
        if (!decoded.bits) return RefuseWith(error, OutOfMemoryError());
        if (checked->runLengths) {
            RunLengthState state;
            DecodeRunLengths(pixelData, layout.bitCount, checked->geometry, state, 0, layout.height, decoded.bits.get());
        } else {
            DecodeRowsWidened(pixelData, layout, checked->geometry, decoded.bits.get());
        }
    }
    decoded.header = OutputHeader(*checked, layout.height);
    decoded.colors = std::move(checked->colours);
    return decoded;
}

std::optional<std::size_t> BmpBytesNeeded(std::span<const BYTE> head, std::size_t fileSize, PictureError* error) {
    const std::optional<CheckedFile> checked = CheckFile(head, fileSize, error);
    if (!checked) return std::nullopt;
    // Run-length data has no length of its own: it may run to the end of the file.
    if (checked->runLengths) return fileSize;
    return checked->layout.pixelOffset + checked->geometry.inStride * checked->geometry.height;
}

std::optional<BmpFileRows> DescribeBmpRows(std::span<const BYTE> head, std::size_t fileSize, PictureError* error) {
    const std::optional<CheckedFile> checked = CheckFile(head, fileSize, error);
    if (!checked) return std::nullopt;
    return BmpFileRows{OutputHeader(*checked, checked->layout.height), checked->layout.pixelOffset};
}

// ---- band by band ----------------------------------------------------------------------------

struct BmpBandDecoder::State {
    CheckedFile checked;
    FileReader read;
    std::uint64_t next = 0;  // the next row to decode, counted from the bottom
    HeapBlock runLengthData;
    RunLengthState runLengths;
};

BmpBandDecoder::BmpBandDecoder(std::unique_ptr<State> state) : m_state(std::move(state)) {
    m_header = OutputHeader(m_state->checked, m_state->checked.layout.height);
}
BmpBandDecoder::BmpBandDecoder(BmpBandDecoder&&) noexcept = default;
BmpBandDecoder& BmpBandDecoder::operator=(BmpBandDecoder&&) noexcept = default;
BmpBandDecoder::~BmpBandDecoder() = default;

std::optional<BmpBandDecoder> BmpBandDecoder::Open(std::span<const BYTE> head, std::size_t fileSize, FileReader read,
                                                   PictureError* error) {
    std::optional<CheckedFile> checked = CheckFile(head, fileSize, error);
    if (!checked) return std::nullopt;
    auto state = std::make_unique<State>();
    state->checked = std::move(*checked);
    state->read = std::move(read);
    if (state->checked.runLengths) {
        // The codes are read once; the rows they make are decoded a band at a time.
        const std::size_t offset = state->checked.layout.pixelOffset;
        state->runLengthData = HeapBlock::AllocateUncleared(fileSize - offset);
        if (!state->runLengthData) return RefuseWith(error, OutOfMemoryError());
        if (!state->read(offset, fileSize - offset, state->runLengthData.get()))
            return Refuse(error, PictureErrorCode::ReadFailed, "the file could not be read");
    }
    return BmpBandDecoder(std::move(state));
}

const std::vector<RGBQUAD>& BmpBandDecoder::Colours() const { return m_state->checked.colours; }

std::uint64_t BmpBandDecoder::RowsLeft() const { return m_state->checked.layout.height - m_state->next; }

bool BmpBandDecoder::Skip(std::uint64_t count) {
    if (count > RowsLeft()) return false;
    State& st = *m_state;
    if (st.checked.runLengths)
        DecodeRunLengths(st.runLengthData.bytes(), st.checked.layout.bitCount, st.checked.geometry, st.runLengths,
                         static_cast<std::size_t>(st.next), static_cast<std::size_t>(st.next + count), nullptr);
    st.next += count;
    return true;
}

std::optional<DecodedBmp> BmpBandDecoder::NextBand(std::uint64_t count, PictureError* error) {
    if (count == 0 || count > RowsLeft())
        return Refuse(error, PictureErrorCode::Damaged, "rows were asked for that the picture does not have");
    State& st = *m_state;
    const Layout& layout = st.checked.layout;
    Layout band = layout;
    band.height = count;
    Geometry geometry = st.checked.geometry;
    geometry.height = static_cast<std::size_t>(count);
    const std::size_t inStride = geometry.inStride, outStride = geometry.outStride;

    DecodedBmp decoded;
    if (st.checked.runLengths) {
        decoded.bits = HeapBlock::Allocate(static_cast<std::size_t>(count) * outStride);
        if (!decoded.bits) return RefuseWith(error, OutOfMemoryError());
        DecodeRunLengths(st.runLengthData.bytes(), layout.bitCount, st.checked.geometry, st.runLengths,
                         static_cast<std::size_t>(st.next), static_cast<std::size_t>(st.next + count), decoded.bits.get());
    } else {
        // The band's rows lie together in the file: from the bottom up, or from the top down.
        const std::uint64_t firstStored = layout.topDown ? layout.height - st.next - count : st.next;
        HeapBlock stored = HeapBlock::AllocateUncleared(static_cast<std::size_t>(count) * inStride);
        if (!stored) return RefuseWith(error, OutOfMemoryError());
        if (!st.read(layout.pixelOffset + firstStored * inStride, stored.size(), stored.get()))
            return Refuse(error, PictureErrorCode::ReadFailed, "the file could not be read");
        if (st.checked.InPlace()) {
            DecodeRowsInPlace(band, geometry, stored.get());
            decoded.bits = std::move(stored);
        } else {
            decoded.bits = HeapBlock::Allocate(static_cast<std::size_t>(count) * outStride);
            if (!decoded.bits) return RefuseWith(error, OutOfMemoryError());
            DecodeRowsWidened(stored.bytes(), band, geometry, decoded.bits.get());
        }
    }
    st.next += count;
    decoded.header = OutputHeader(st.checked, count);
    decoded.colors = st.checked.colours;
    return decoded;
}

std::optional<DecodedBmp> DecodeBmpRows(std::span<const BYTE> head, std::size_t fileSize, const FileReader& read,
                                        std::uint64_t top, std::uint64_t count, PictureError* error) {
    std::optional<BmpBandDecoder> decoder = BmpBandDecoder::Open(head, fileSize, read, error);
    if (!decoder) return std::nullopt;
    const std::uint64_t height = decoder->Header().biHeight;
    if (count == 0 || top > height || count > height - top)
        return Refuse(error, PictureErrorCode::Damaged, "rows were asked for that the picture does not have");
    // Bands are decoded from the bottom up: the rows below the band are passed over first.
    decoder->Skip(height - top - count);
    return decoder->NextBand(count, error);
}

std::optional<DecodedBmp> DecodeBmp(std::span<const BYTE> file, PictureError* error) {
    HeapBlock copy = AllocateFileBlock(file.first(std::min(file.size(), kFileHeaderSize)), file.size());
    if (!copy && file.empty()) return Refuse(error, PictureErrorCode::Damaged, "the file is empty");
    if (!copy) return RefuseWith(error, OutOfMemoryError());
    if (!file.empty()) std::memcpy(copy.get(), file.data(), file.size());
    return DecodeBmp(std::move(copy), error);
}

PictureError NotABmpError(std::span<const BYTE> start) {
    auto starts = [&](std::initializer_list<BYTE> magic) {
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
