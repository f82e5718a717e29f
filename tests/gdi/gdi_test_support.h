#pragma once
// Small fixtures for the graphics-device tests: DIBs built in memory, palettes, and contexts.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi_test {

// A DIB in memory: the header block (header, then colour table or index table) and the rows.
struct Dib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    int stride = 0;

    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    BITMAPINFOHEADER& Header() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
};

inline int StrideOf(int width, int depth) { return ((width * depth + 31) / 32) * 4; }

// A DIB whose pixel at (x, y), y counted from the top as shown, has the raw value value(x, y): an index
// for depths up to 8, a 5-5-5 word for 16, 0x00RRGGBB for 24 and 32. Bottom-up unless topDown.
template <class ValueAt>
Dib MakeDib(int width, int height, int depth, bool topDown, const std::vector<RGBQUAD>& colours, ValueAt value) {
    Dib dib;
    dib.info.resize(sizeof(BITMAPINFOHEADER) + 4 * colours.size());
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = topDown ? -height : height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(depth);
    header.biClrUsed = static_cast<DWORD>(colours.size());
    std::memcpy(dib.info.data(), &header, sizeof header);
    if (!colours.empty()) std::memcpy(dib.info.data() + sizeof header, colours.data(), 4 * colours.size());
    dib.stride = StrideOf(width, depth);
    // Padding bytes get a non-zero filler so that a reader that looks at them is noticed.
    dib.bits.assign(static_cast<size_t>(dib.stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        BYTE* row = dib.bits.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * dib.stride;
        const int used = (width * depth + 7) / 8;
        for (int i = used; i < dib.stride; ++i) row[i] = 0xA5;
        for (int x = 0; x < width; ++x) {
            const DWORD v = value(x, y);
            switch (depth) {
            case 1: row[x / 8] = static_cast<BYTE>(row[x / 8] | ((v & 1) << (7 - x % 8))); break;
            case 4: row[x / 2] = static_cast<BYTE>(row[x / 2] | ((v & 15) << (x % 2 ? 0 : 4))); break;
            case 8: row[x] = static_cast<BYTE>(v); break;
            case 16: row[2 * x] = static_cast<BYTE>(v); row[2 * x + 1] = static_cast<BYTE>(v >> 8); break;
            case 24:
            case 32: {
                BYTE* p = row + x * (depth / 8);
                p[0] = static_cast<BYTE>(v);
                p[1] = static_cast<BYTE>(v >> 8);
                p[2] = static_cast<BYTE>(v >> 16);
                if (depth == 32) p[3] = 0x5A;  // the unused byte, never a colour
                break;
            }
            }
        }
    }
    return dib;
}

// A block holding a copy of `bytes`, as a DIB section keeps its rows.
inline HeapBlock BlockOf(const std::vector<BYTE>& bytes) {
    HeapBlock block = HeapBlock::Allocate(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return block;
}

inline RGBQUAD Quad(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }
inline DWORD Pixel(BYTE red, BYTE green, BYTE blue) { return (DWORD{red} << 16) | (DWORD{green} << 8) | blue; }

// A one-row greyscale 24-bit DIB of the given levels.
inline Dib GreyRow(const std::vector<BYTE>& levels) {
    return MakeDib(static_cast<int>(levels.size()), 1, 24, false, {}, [&](int x, int) {
        return Pixel(levels[x], levels[x], levels[x]);
    });
}

// A logical palette block as CreatePalette reads it.
inline std::vector<BYTE> LogPalette(const std::vector<PALETTEENTRY>& entries, WORD version = 0x300) {
    std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * (entries.empty() ? 0 : entries.size() - 1));
    auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
    log->palVersion = version;
    log->palNumEntries = static_cast<WORD>(entries.size());
    if (!entries.empty()) std::memcpy(log->palPalEntry, entries.data(), sizeof(PALETTEENTRY) * entries.size());
    return block;
}

inline HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    const std::vector<BYTE> block = LogPalette(entries);
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
}

// A memory context drawing on a new bitmap of the given size; both are released at the end.
class Canvas {
public:
    Canvas(int width, int height, DWORD fill = 0) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        for (DWORD& p : bitmap->pixels) p = fill;
        previous = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;

private:
    HBITMAP previous = nullptr;
};

}  // namespace gdi_test
