#pragma once
// Picture: a device-independent bitmap in memory as plain data, without the window's framework or the
// graphics device, so that the converter and the window's CDIB work on the same bytes. It owns two
// blocks: the info header followed by the colour table, and the pixel rows (bottom-up, each padded to a
// multiple of 4 bytes). Nothing in it is shared between pictures, so pictures may be worked on on
// several threads at once.
#include <cstddef>
#include <cstdint>

#include "image/picture_error.h"
#include "platform/base/basic_types.h"
#include "platform/base/bitmap_structs.h"
#include "platform/base/heap_block.h"

namespace pixels {
class PaletteColours;
}

class Picture {
public:
    Picture() = default;
    Picture(Picture&&) noexcept = default;
    Picture& operator=(Picture&&) noexcept = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The depth of a blank picture and of GetImageSize's depth 0: the game's 256-colour BMPs.
    static constexpr int kDefaultDepth = 8;
    static constexpr std::size_t kHeaderSize = sizeof(BITMAPINFOHEADER);

    // ---- the blocks ----
    BITMAPINFOHEADER* Header() const { return reinterpret_cast<BITMAPINFOHEADER*>(m_pInfo.get()); }
    BITMAPINFO* Info() const { return reinterpret_cast<BITMAPINFO*>(m_pInfo.get()); }
    RGBQUAD* Colors() const { return m_pInfo ? reinterpret_cast<RGBQUAD*>(m_pInfo.get() + kHeaderSize) : nullptr; }
    // How many colour entries the header block has room for.
    std::size_t ColorCapacity() const { return m_pInfo.size() > kHeaderSize ? (m_pInfo.size() - kHeaderSize) / 4 : 0; }
    BYTE* Bits() const { return m_pBits.get(); }
    std::size_t BitsSize() const { return m_pBits.size(); }
    // Installs a prepared header block and pixel buffer in place of the old ones.
    void Install(HeapBlock info, HeapBlock bits);

    // ---- geometry (0 for a picture without a header) ----
    int Width() const;
    int Height() const;
    int BitCount() const;
    // Bytes of one pixel at `depth` (this picture's own for 0): 1, 2, 3 or 4; 0 below 8 bits.
    int BytesPerPixel(int depth = 0) const;
    int BytesPerLine() const;
    DWORD GetColorCount() const;
    static DWORD GetColorCount(const void* pHeader);  // any header in memory: 40-byte or 12-byte core
    // Row stride for a width and bit count, in 64 bits so that huge sizes can be checked before use; 0 for
    // a negative width or a bit count no DIB has.
    static std::uint64_t StrideFor(std::int64_t width, int bitCount);
    // Entries of the full colour table of a depth: 2, 16 or 256 up to 8 bits, 0 above.
    static DWORD FullTableSize(int bitCount);
    // Bytes of the rows of a picture of that size (depth 0: kDefaultDepth).
    static DWORD GetImageSize(int width, int height, int depth = 0);
    // Whether the pixel block holds every row the header counts.
    bool HoldsAllRows() const;

    // ---- filling ----
    // A picture of that size, all pixels 0; up to 8 bits a grey ramp as its colour table. False, with the
    // picture empty, when there is no memory for it.
    bool CreateBlank(int width, int height, int depth = kDefaultDepth);
    // A copy of another picture's header, colours and pixels; false with this one unchanged when there is
    // no memory for it.
    bool CopyFrom(const Picture& source);
    // One of the program's embedded bitmaps (res/); false with the picture unchanged when there is none
    // of that id or it does not hold the table and rows its header counts.
    bool LoadFromResource(UINT id);

    // ---- transforms: code None on success; the picture (or target) unchanged on failure ----
    // The width x height part whose top-left corner is (x, y) from the top-left.
    [[nodiscard]] pixels::PictureError Crop(int width, int height, int x, int y);
    // Scaled to width x height; matched to `palette` when the result is 8 bits and one is given.
    [[nodiscard]] pixels::PictureError Resample(int width, int height, const pixels::PaletteColours* palette);
    // The same into `target` (which may be this picture), leaving this one as it is.
    [[nodiscard]] pixels::PictureError ResampleInto(Picture& target, int width, int height,
                                                    const pixels::PaletteColours* palette) const;
    // The same pixels at another depth; matched to `palette` when the result is 8 bits and one is given.
    [[nodiscard]] pixels::PictureError ConvertDepth(int depth, const pixels::PaletteColours* palette);
    [[nodiscard]] pixels::PictureError ConvertDepthInto(Picture& target, int depth,
                                                        const pixels::PaletteColours* palette) const;
    // Every pixel replaced by the palette's colour for it, the palette becoming the colour table.
    [[nodiscard]] pixels::PictureError MapToPalette(const pixels::PaletteColours& palette);

    HeapBlock m_pInfo;  // info header, then the colour table
    HeapBlock m_pBits;  // pixel rows
};
