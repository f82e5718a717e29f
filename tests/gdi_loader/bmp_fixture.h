#pragma once
// Small BMP files made by the tests: a writer for every header kind the loader reads, row packing at
// every depth, and a reader of the decoder's output rows.
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/picture_bmp_decoder.h"

namespace bmp_fixture {

enum class Header { Core, Info, V2, V3, V4, V5, Os2 };

inline const char* NameOf(Header header) {
    switch (header) {
    case Header::Core: return "core";
    case Header::Info: return "info";
    case Header::V2: return "v2";
    case Header::V3: return "v3";
    case Header::V4: return "v4";
    case Header::V5: return "v5";
    case Header::Os2: return "os2";
    }
    return "?";
}

struct Masks {
    DWORD red = 0;
    DWORD green = 0;
    DWORD blue = 0;
    DWORD alpha = 0;
};

// What a fixture file says. Fields the chosen header has no room for are not written.
struct BmpLayout {
    Header header = Header::Info;
    DWORD os2HeaderSize = 64;  // for Header::Os2: 16 to 64
    LONG width = 1;
    LONG height = 1;  // rows; written negated when topDown
    bool topDown = false;
    WORD planes = 1;
    WORD bitCount = 8;
    DWORD compression = BI_RGB;
    std::vector<RGBQUAD> colours;  // the table as written (triples for a core header)
    std::optional<DWORD> clrUsed;  // default: the number of colours written (core headers have none)
    Masks masks;                   // inside headers of 52 bytes on, else after the header for bit fields
    DWORD gap = 0;                 // bytes between the table and the pixels
    std::optional<DWORD> pixelOffset;  // bfOffBits, when not where the pixels really start
    LONG xPelsPerMeter = 2835;
    LONG yPelsPerMeter = 1417;
};

inline DWORD HeaderSizeOf(const BmpLayout& layout) {
    switch (layout.header) {
    case Header::Core: return 12;
    case Header::Info: return 40;
    case Header::V2: return 52;
    case Header::V3: return 56;
    case Header::V4: return 108;
    case Header::V5: return 124;
    case Header::Os2: return layout.os2HeaderSize;
    }
    return 0;
}

inline void Put16(std::vector<BYTE>& out, std::size_t at, DWORD v) {
    out[at] = static_cast<BYTE>(v);
    out[at + 1] = static_cast<BYTE>(v >> 8);
}

inline void Put32(std::vector<BYTE>& out, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

inline std::vector<BYTE> WriteBmp(const BmpLayout& layout, std::span<const BYTE> pixels) {
    const DWORD headerSize = HeaderSizeOf(layout);
    const bool bitFields = layout.compression == BI_BITFIELDS || layout.compression == BI_ALPHABITFIELDS;
    const std::size_t masksAfter =
        bitFields && headerSize < 52 ? (layout.compression == BI_ALPHABITFIELDS ? 16 : 12) : 0;
    const bool core = layout.header == Header::Core;
    const std::size_t entrySize = core ? 3 : 4;
    const std::size_t tableOffset = 14 + headerSize + masksAfter;
    const std::size_t pixelStart = tableOffset + entrySize * layout.colours.size() + layout.gap;

    std::vector<BYTE> out(pixelStart + pixels.size(), 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<DWORD>(out.size()));
    Put32(out, 10, layout.pixelOffset.value_or(static_cast<DWORD>(pixelStart)));
    Put32(out, 14, headerSize);
    const LONG storedHeight = layout.topDown ? -layout.height : layout.height;
    if (core) {
        Put16(out, 18, static_cast<DWORD>(layout.width));
        Put16(out, 20, static_cast<DWORD>(storedHeight));
        Put16(out, 22, layout.planes);
        Put16(out, 24, layout.bitCount);
    } else {
        // Fields are written only where the header has room for them (OS/2 2.x headers may be short).
        auto field32 = [&](std::size_t offset, DWORD v) {
            if (offset + 4 <= headerSize) Put32(out, 14 + offset, v);
        };
        auto field16 = [&](std::size_t offset, DWORD v) {
            if (offset + 2 <= headerSize) Put16(out, 14 + offset, v);
        };
        field32(4, static_cast<DWORD>(layout.width));
        field32(8, static_cast<DWORD>(storedHeight));
        field16(12, layout.planes);
        field16(14, layout.bitCount);
        field32(16, layout.compression);
        field32(20, static_cast<DWORD>(pixels.size()));
        field32(24, static_cast<DWORD>(layout.xPelsPerMeter));
        field32(28, static_cast<DWORD>(layout.yPelsPerMeter));
        field32(32, layout.clrUsed.value_or(static_cast<DWORD>(layout.colours.size())));
        if (layout.header != Header::Os2) {
            field32(40, layout.masks.red);
            field32(44, layout.masks.green);
            field32(48, layout.masks.blue);
            field32(52, layout.masks.alpha);
            field32(56, 0x73524742);  // 'sRGB' colour space, never read
        }
    }
    if (masksAfter != 0) {
        const std::size_t at = 14 + headerSize;
        Put32(out, at, layout.masks.red);
        Put32(out, at + 4, layout.masks.green);
        Put32(out, at + 8, layout.masks.blue);
        if (masksAfter == 16) Put32(out, at + 12, layout.masks.alpha);
    }
    for (std::size_t i = 0; i < layout.colours.size(); ++i) {
        const RGBQUAD& c = layout.colours[i];
        BYTE* entry = out.data() + tableOffset + i * entrySize;
        entry[0] = c.rgbBlue;
        entry[1] = c.rgbGreen;
        entry[2] = c.rgbRed;
        if (!core) entry[3] = c.rgbReserved;
    }
    // A gap holds bytes that would show if they were taken for colours or pixels.
    std::memset(out.data() + pixelStart - layout.gap, 0xEE, layout.gap);
    if (!pixels.empty()) std::memcpy(out.data() + pixelStart, pixels.data(), pixels.size());
    return out;
}

inline std::size_t StrideOf(std::size_t width, int depth) { return (width * depth + 31) / 32 * 4; }

// The raw value of pixel (x, y), y counted from the top of the picture as shown.
using ValueAt = std::function<DWORD(int x, int y)>;

// Rows as a file stores them: the index for depths up to 8, the 16-bit word, 0x00RRGGBB for 24 bits,
// the whole 32-bit word at 32. Bits and bytes past the last pixel are set, so that a reader that keeps
// them is noticed.
inline std::vector<BYTE> PackRows(int width, int height, int depth, bool topDown, const ValueAt& value) {
    const std::size_t stride = StrideOf(static_cast<std::size_t>(width), depth);
    std::vector<BYTE> rows(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        BYTE* row = rows.data() + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
        const std::size_t usedBits = static_cast<std::size_t>(width) * depth;
        for (std::size_t bit = usedBits; bit < stride * 8; ++bit) row[bit / 8] |= static_cast<BYTE>(0x80 >> (bit % 8));
        for (int x = 0; x < width; ++x) {
            const DWORD v = value(x, y);
            switch (depth) {
            case 1: row[x / 8] = static_cast<BYTE>(row[x / 8] | ((v & 1) << (7 - x % 8))); break;
            case 4: row[x / 2] = static_cast<BYTE>(row[x / 2] | ((v & 15) << (x % 2 ? 0 : 4))); break;
            case 8: row[x] = static_cast<BYTE>(v); break;
            default:
                // Depths past 32 bits (only for files that must be refused) get the value's bytes, then 0.
                for (int i = 0; i < depth / 8; ++i) row[x * (depth / 8) + i] = static_cast<BYTE>(i < 4 ? v >> (8 * i) : 0);
                break;
            }
        }
    }
    return rows;
}

// The decoded rows as plain bytes, for comparing two pictures.
inline std::vector<BYTE> RowBytes(const DecodedBmp& d) { return {d.bits.get(), d.bits.get() + d.bits.size()}; }

inline std::size_t OutputStride(const DecodedBmp& d) {
    return StrideOf(static_cast<std::size_t>(d.header.biWidth), d.header.biBitCount);
}

// Pixel (x, y) of the decoded rows (bottom-up), y counted from the top, as the raw value at its depth.
inline DWORD OutputValue(const DecodedBmp& d, int x, int y) {
    const BYTE* row = d.bits.get() + OutputStride(d) * static_cast<std::size_t>(d.header.biHeight - 1 - y);
    switch (d.header.biBitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return row[2 * x] | (DWORD{row[2 * x + 1]} << 8);
    case 24: return row[3 * x] | (DWORD{row[3 * x + 1]} << 8) | (DWORD{row[3 * x + 2]} << 16);
    case 32:
        return row[4 * x] | (DWORD{row[4 * x + 1]} << 8) | (DWORD{row[4 * x + 2]} << 16) | (DWORD{row[4 * x + 3]} << 24);
    default: return 0;
    }
}

// The colours a table test can tell apart: entry i is (i * 37, i * 59 + 1, i * 91 + 2) with a
// non-zero reserved byte in the file.
inline std::vector<RGBQUAD> DistinctColours(std::size_t count) {
    std::vector<RGBQUAD> colours(count);
    for (std::size_t i = 0; i < count; ++i)
        colours[i] = RGBQUAD{static_cast<BYTE>(i * 91 + 2), static_cast<BYTE>(i * 59 + 1), static_cast<BYTE>(i * 37), 0x77};
    return colours;
}

// The header, table and buffer agree with each other the way a DIB section needs, and the row
// padding is clear. Returns the first disagreement, or an empty string.
inline std::string Inconsistency(const DecodedBmp& d) {
    const BITMAPINFOHEADER& h = d.header;
    const int depth = h.biBitCount;
    if (h.biSize != 40) return "biSize";
    if (h.biPlanes != 1) return "biPlanes";
    if (h.biCompression != BI_RGB) return "biCompression";
    if (h.biWidth <= 0 || h.biHeight <= 0) return "size";
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return "depth";
    const std::size_t stride = OutputStride(d);
    if (h.biSizeImage != stride * static_cast<std::size_t>(h.biHeight)) return "biSizeImage";
    if (d.bits.size() != h.biSizeImage) return "buffer size";
    if (depth <= 8) {
        if (d.colors.empty() || d.colors.size() > (std::size_t{1} << depth)) return "table size";
        if (h.biClrUsed != d.colors.size()) return "biClrUsed";
    } else if (!d.colors.empty() || h.biClrUsed != 0) {
        return "table above 8 bits";
    }
    const std::size_t usedBits = static_cast<std::size_t>(h.biWidth) * depth;
    for (LONG y = 0; y < h.biHeight; ++y) {
        const BYTE* row = d.bits.get() + stride * static_cast<std::size_t>(y);
        for (std::size_t bit = usedBits; bit < stride * 8; ++bit)
            if (row[bit / 8] & (0x80 >> (bit % 8))) return "row padding";
    }
    return {};
}

// ---- pictures of every layout the loader reads -----------------------------------------------------

// The size of the pictures of every layout.
constexpr int kLayoutWidth = 211, kLayoutHeight = 157;

// Run-length codes for every row: runs, absolute runs, a delta over two rows, and an end of bitmap a
// few rows below the top.
inline std::vector<BYTE> RunLengthCodes(int depth) {
    std::vector<BYTE> codes;
    for (int y = 0; y < kLayoutHeight - 6; ++y) {
        if (y == 40) {
            codes.insert(codes.end(), {0, 2, 17, 2});  // right and up, past two rows
            y += 2;
        }
        int x = 0;
        while (x < kLayoutWidth - 40) {
            const BYTE count = static_cast<BYTE>(5 + (x * 7 + y) % 30);
            codes.insert(codes.end(), {count, static_cast<BYTE>(x * 3 + y)});
            x += count;
            const BYTE absolute = static_cast<BYTE>(3 + (x + y) % 9);
            codes.insert(codes.end(), {0, absolute});
            const std::size_t bytes = depth == 8 ? absolute : (absolute + 1u) / 2;
            for (std::size_t i = 0; i < bytes + bytes % 2; ++i) codes.push_back(static_cast<BYTE>(i * 29 + x + y));
            x += absolute;
        }
        codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    return codes;
}

// A kLayoutWidth x kLayoutHeight picture of that layout, with distinct colours and pixels.
inline std::vector<BYTE> LayoutFile(int depth, DWORD compression, Masks masks, bool topDown, std::size_t colours,
                                    Header header = Header::Info) {
    BmpLayout layout;
    layout.header = header;
    layout.width = kLayoutWidth;
    layout.height = kLayoutHeight;
    layout.topDown = topDown;
    layout.bitCount = static_cast<WORD>(depth);
    layout.compression = compression;
    layout.masks = masks;
    layout.colours = DistinctColours(colours);
    if (compression == BI_RLE8 || compression == BI_RLE4) return WriteBmp(layout, RunLengthCodes(depth));
    return WriteBmp(layout, PackRows(kLayoutWidth, kLayoutHeight, depth, topDown, [depth](int x, int y) {
                        const DWORD v = static_cast<DWORD>(x * 5 + y * 11 + (x * y) % 7) * 2654435761u;
                        return depth == 32 ? v : (depth <= 8 ? v >> (32 - depth) : v >> 16);
                    }));
}

struct Layout {
    const char* what;
    std::vector<BYTE> file;
};

// Every layout the loader reads, at kLayoutWidth x kLayoutHeight.
inline std::vector<Layout> Layouts() {
    const Masks none{};
    return {
        {"1 bit", LayoutFile(1, BI_RGB, none, false, 2)},
        {"4 bits, 10 colours: values past the table", LayoutFile(4, BI_RGB, none, false, 10)},
        {"8 bits, 200 colours, top-down", LayoutFile(8, BI_RGB, none, true, 200)},
        {"8 bits, core header", LayoutFile(8, BI_RGB, none, false, 256, Header::Core)},
        {"RLE8", LayoutFile(8, BI_RLE8, none, false, 256)},
        {"RLE4, 12 colours", LayoutFile(4, BI_RLE4, none, false, 12)},
        {"16 bits 5-5-5", LayoutFile(16, BI_RGB, none, false, 0)},
        {"16-bit fields 5-6-5, top-down", LayoutFile(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, true, 0)},
        {"24 bits", LayoutFile(24, BI_RGB, none, false, 0)},
        {"24 bits top-down", LayoutFile(24, BI_RGB, none, true, 0)},
        {"32 bits", LayoutFile(32, BI_RGB, none, false, 0)},
        {"32-bit fields 10-10-10", LayoutFile(32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, false, 0)},
    };
}

}  // namespace bmp_fixture
