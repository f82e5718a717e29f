#pragma once
// Small builders shared by the image tests.
#include <cstring>
#include <memory>
#include <vector>

#include "image/dib.h"
#include "platform/gdi/gdi.h"

namespace test {

// A header block of 40 bytes followed by room for `colors` entries, with the given fields.
inline std::vector<BYTE> InfoHeader(LONG width, LONG height, WORD bitCount, DWORD clrUsed = 0,
                                    std::size_t colors = 0) {
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 4 * colors, 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biClrUsed = clrUsed;
    std::memcpy(block.data(), &header, sizeof(header));
    return block;
}

inline HeapBlock BlockFrom(const std::vector<BYTE>& bytes) {
    HeapBlock block = HeapBlock::Allocate(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// An 8-bit image of the given size whose colour table and pixels the test fills in.
inline std::unique_ptr<CDIB> Image8(int width, int height, std::size_t colorEntries = 256, DWORD clrUsed = 0) {
    auto dib = std::make_unique<CDIB>();
    const std::size_t stride = static_cast<std::size_t>((width + 3) & ~3);
    auto header = InfoHeader(width, height, 8, clrUsed, colorEntries);
    reinterpret_cast<BITMAPINFOHEADER*>(header.data())->biSizeImage = static_cast<DWORD>(stride * height);
    dib->Install(BlockFrom(header), HeapBlock::Allocate(stride * height));
    return dib;
}

// A memory device context with a device bitmap of the given size selected, filled with one colour.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;

    Surface(int width, int height, DWORD fill = 0x00123456) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        previous = SelectObject(dc, bitmap);
        std::fill(bitmap->pixels.begin(), bitmap->pixels.end(), fill);
    }
    ~Surface() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DWORD At(int x, int y) const { return bitmap->pixel(x, y); }
};

inline DWORD Rgb(BYTE r, BYTE g, BYTE b) { return (DWORD{r} << 16) | (DWORD{g} << 8) | b; }

}  // namespace test
