#pragma once
// The software graphics device: device contexts on 32-bit surfaces, device bitmaps and DIB sections,
// logical palettes with nearest-colour lookup, and the drawing and read-back calls.
//
// The display is true colour: the screen format is 32 bits per pixel (blue, green, red, unused).
// Handles are pointers to the objects below; a null handle is the failure value everywhere.
// A palette's nearest-colour lookups may be made from several threads at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "pixels/colour.h"
#include "pixels/palette_colours.h"
#include "platform/base/basic_types.h"
#include "platform/base/bitmap_structs.h"
#include "platform/gdi/picture_limits.h"
#include "platform/base/heap_block.h"

// ---- objects behind the handles -------------------------------------------------------------

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    void* dshSection;
    DWORD dsOffset;
};

class GdiObject {
public:
    enum class Kind { Palette, Bitmap, Brush };
    explicit GdiObject(Kind kind) : m_kind(kind) {}
    virtual ~GdiObject() = default;
    Kind kind() const { return m_kind; }
    bool stock = false;  // stock objects are never deleted

private:
    Kind m_kind;
};

class PaletteObject;
class BitmapObject;
class BrushObject;
class DeviceContext;
class WindowObject;

using HGDIOBJ = GdiObject*;
using HPALETTE = PaletteObject*;
using HBITMAP = BitmapObject*;
using HBRUSH = BrushObject*;
using HDC = DeviceContext*;
using HWND = WindowObject*;

// A logical palette and its nearest-colour lookup.
class PaletteObject : public GdiObject {
public:
    // Keeps at most 65535 entries, the most a palette's WORD count can say.
    explicit PaletteObject(std::vector<PALETTEENTRY> entries);
    ~PaletteObject() override;
    PaletteObject(const PaletteObject&) = delete;
    PaletteObject& operator=(const PaletteObject&) = delete;

    const std::vector<PALETTEENTRY>& entries() const { return m_entries; }
    // The entries' colours and their nearest-colour lookup, as the pixel operations take a palette.
    const pixels::PaletteColours& Colours() const { return m_colours; }
    // Exact colour: its own (lowest) entry; otherwise the smallest squared distance, ties to the lowest
    // index. Same answer as NearestIndexPlain, only faster. CLR_INVALID for an empty palette.
    UINT NearestIndex(COLORREF colour) const;
    // The plain search over every entry; the reference the fast path is tested against.
    UINT NearestIndexPlain(COLORREF colour) const;
    // NearestIndex for a run of surface pixels (0x00RRGGBB), written as bytes: only for palettes of
    // 1 to 256 entries (otherwise nothing is written and the result is false).
    bool NearestIndicesOfPixels(const DWORD* pixels, std::size_t count, BYTE* indices) const;

private:
    std::vector<PALETTEENTRY> m_entries;
    pixels::PaletteColours m_colours;
};

// The pixels of a device surface, a fixed number of them. A blank surface is zero pages from the
// system that are not touched until drawn on, so a large surface costs nothing where it stays blank.
// When the memory cannot be had the surface is empty (size() 0) instead of throwing: every maker of a
// surface checks its size and fails as it fails for any other reason.
class SurfacePixels {
public:
    SurfacePixels() = default;
    explicit SurfacePixels(std::size_t count) : m_block(Zeroed(count)), m_count(m_block ? count : 0) {}
    SurfacePixels(std::size_t count, DWORD fill) : SurfacePixels(count) {
        if (fill != 0) std::fill_n(data(), m_count, fill);
    }
    SurfacePixels(std::initializer_list<DWORD> values) : SurfacePixels(values.size()) {
        std::copy(values.begin(), values.end(), data());
    }

    void assign(std::size_t count, DWORD fill) { *this = SurfacePixels(count, fill); }

    DWORD* data() { return reinterpret_cast<DWORD*>(m_block.get()); }
    const DWORD* data() const { return reinterpret_cast<const DWORD*>(m_block.get()); }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    DWORD& operator[](std::size_t i) { return data()[i]; }
    const DWORD& operator[](std::size_t i) const { return data()[i]; }
    DWORD* begin() { return data(); }
    DWORD* end() { return data() + m_count; }
    const DWORD* begin() const { return data(); }
    const DWORD* end() const { return data() + m_count; }

private:
    static HeapBlock Zeroed(std::size_t count) {
        if (count == 0 || count > SIZE_MAX / sizeof(DWORD)) return HeapBlock();
        return HeapBlock::Allocate(count * sizeof(DWORD));
    }

    HeapBlock m_block;
    std::size_t m_count = 0;
};

// A bitmap: either a device bitmap in the screen format (32 bits, rows top-down internally), or a DIB
// section that keeps a device-independent layout at its own depth.
class BitmapObject : public GdiObject {
public:
    BitmapObject() : GdiObject(Kind::Bitmap) {}
    LONG width = 0;
    LONG height = 0;
    // Device bitmap: width x height pixels of 0x00RRGGBB, top row first.
    SurfacePixels pixels;
    // DIB section: header (biCompression 0, biHeight > 0), colour table and bottom-up rows.
    bool isDibSection = false;
    BITMAPINFOHEADER sectionHeader{};
    std::vector<RGBQUAD> sectionColors;
    HeapBlock sectionBits;

    DWORD pixel(LONG x, LONG y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // A device bitmap whose pixel vector really holds width x height pixels: the only kind drawn on.
    bool IsDrawingSurface() const {
        return !isDibSection && width > 0 && height > 0 &&
               pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
    }
};

class BrushObject : public GdiObject {
public:
    explicit BrushObject(COLORREF c) : GdiObject(Kind::Brush), colour(c) {}
    COLORREF colour;
};

// A window as the graphics device sees it: something with a client surface to hand out contexts for.
class WindowObject {
public:
    virtual ~WindowObject() = default;
    virtual HDC GetClientDC() = 0;
    virtual int ReleaseClientDC(HDC hdc) = 0;
};

// A device context: the bitmap it draws on, the selected palette and the stretching mode. It owns none
// of the objects selected into it.
class DeviceContext {
public:
    DeviceContext();
    ~DeviceContext();
    HBITMAP bitmap;     // never null: memory contexts start on a 1 x 1 stock bitmap
    HPALETTE palette;   // never null: the stock default palette at first
    HBRUSH brush;       // recorded only; drawing calls take their brush as an argument
    int stretchMode;
    LONG originX = 0;   // offset of this context's (0, 0) inside the bitmap (client areas)
    LONG originY = 0;
    bool isMemory = true;
};

// ---- constants --------------------------------------------------------------------------------

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int OBJ_PAL = 5;
constexpr UINT CLR_INVALID = 0xFFFFFFFF;
constexpr int BLACKONWHITE = 1;   // kept for callers that set it; draws like COLORONCOLOR here
constexpr int WHITEONBLACK = 2;   // likewise
constexpr int COLORONCOLOR = 3;   // nearest source pixel
constexpr int HALFTONE = 4;       // area averaging when shrinking, interpolation when enlarging
constexpr DWORD CBM_INIT = 4;

// ---- palettes ---------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* plpal);
UINT GetNearestPaletteIndex(HPALETTE hpal, COLORREF colour);
UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY* pPalEntries);
HPALETTE SelectPalette(HDC hdc, HPALETTE hpal, BOOL bForceBackground);
UINT RealizePalette(HDC hdc);
// The 20 static colours, selected into every new context; a stock object, never deleted.
HPALETTE GetStockDefaultPalette();

// ---- objects ----------------------------------------------------------------------------------

// Palette: its entry count as a WORD. Bitmap: a BITMAP; for a DIB section whose buffer reaches past
// dsBmih, as much of a DIBSECTION as fits. The result is the number of bytes written (the size needed
// when pv is null), 0 on failure.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv);
// Stock objects, objects the device did not make and objects still selected into a context are kept.
BOOL DeleteObject(HGDIOBJ h);
// Bitmaps and brushes; a bitmap goes into one context at a time. Palettes go through SelectPalette.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);

// ---- device contexts --------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                       const BITMAPINFO* pbmi, UINT iUsage);

// ---- drawing and read-back -------------------------------------------------------------------

// Draws a source rectangle of an uncompressed DIB (1, 4, 8, 16 as 5-5-5, 24 or 32 bits; bottom-up or
// top-down) into the destination rectangle, clipped to the context's bitmap. The source rectangle is
// counted from the top-left of the picture as shown and must lie inside it; extents must be positive;
// only SRCCOPY. The colour table starts biSize bytes into lpbmi and has biClrUsed entries (the full
// table when 0): RGBQUADs, or for DIB_PAL_COLORS 16-bit indices into the palette selected into hdc.
// Pixel values beyond the table, and indices beyond the palette, show black. The bitmap selected into
// hdc must be a device bitmap. Result: the source height, or 0 on failure.
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                  int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                  DWORD rop);
// Reads rows start .. start + cLines - 1 (counted from the bottom; from the top for a negative biHeight)
// at the depth of lpbmi's header, whose width and height must be the bitmap's. Up to 8 bits the colour
// table written after the header has 2^depth entries, taken from the palette selected into hdc (a fixed
// table with only the stock palette selected) and every pixel is its nearest entry. A DIB section read
// at its own depth is copied exactly. The header gets biSizeImage (all rows), biCompression BI_RGB and
// biClrUsed 2^depth (0 above 8 bits); with no lpvBits only biSizeImage is set. Only DIB_RGB_COLORS.
// Result: the number of rows copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT usage);

HBRUSH CreateSolidBrush(COLORREF colour);
// A one-pixel outline just inside the rectangle (right and bottom exclusive), clipped to the bitmap.
int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
