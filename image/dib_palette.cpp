// CDIB's palette work: its palette-index table, and re-indexing its pixels to a palette.
#include "image/dib.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Sizes of the working tables of one re-indexing: colour-table entries beyond these are not matched,
// and no more palette entries than this are read.
constexpr std::size_t kIndexMapEntries = 0x8000;
constexpr std::size_t kPaletteBufferEntries = 0x8000;
}  // namespace

// ---- the palette-index table ------------------------------------------------------------------

int CDIB::BuildPaletteIndexTable() {
    const std::size_t n = GetColorCount();
    const std::size_t needed = kHeaderSize + 2 * n;
    // An existing table is filled again in place; it is replaced only when the colour count has outgrown
    // it, so that the indices always fit their block.
    if (!m_pIndexInfo || m_pIndexInfo.size() < needed) {
        HeapBlock table = HeapBlock::Allocate(needed);
        if (!table) return 0;
        m_pIndexInfo = std::move(table);
    }
    std::memcpy(m_pIndexInfo.get(), m_pInfo.get(), kHeaderSize);
    reinterpret_cast<BITMAPINFOHEADER*>(m_pIndexInfo.get())->biClrUsed = 0;
    auto* indices = reinterpret_cast<WORD*>(m_pIndexInfo.get() + kHeaderSize);
    for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<WORD>(i);
    return 1;
}

// ---- re-indexing to a palette -----------------------------------------------------------------

BOOL CDIB::MapToPalette(CPalette* pPalette) {
    if (pPalette == nullptr) return FALSE;
    if (!m_pInfo) return TRUE;  // an image left without blocks has nothing to re-index

    // One nearest-colour lookup per colour-table entry, never per pixel.
    std::vector<BYTE> indexMap(kIndexMapEntries, 0);
    const std::size_t n = std::min<std::size_t>({GetColorCount(), ColorCapacity(), kIndexMapEntries});
    const RGBQUAD* colors = Colors();
    for (std::size_t i = 0; i < n; ++i) {
        const COLORREF colour = RGB(colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue);
        indexMap[i] = static_cast<BYTE>(pPalette->GetNearestPaletteIndex(colour) & 0xFF);
    }

    // One table lookup per pixel byte, over the image size the header gives, but never past the buffer.
    const std::size_t pixelBytes = std::min<std::size_t>(Header()->biSizeImage, m_pBits.size());
    BYTE* bits = m_pBits.get();
    for (std::size_t i = 0; i < pixelBytes; ++i) bits[i] = indexMap[bits[i]];

    // The palette's colours become the colour table, as far as the table has room.
    const UINT c = static_cast<UINT>(pPalette->GetEntryCount());
    std::vector<PALETTEENTRY> entries(kPaletteBufferEntries);
    const UINT m = pPalette->GetPaletteEntries(0, std::min<UINT>(c, kPaletteBufferEntries), entries.data());
    const std::size_t written = std::min<std::size_t>(m, ColorCapacity());
    RGBQUAD* table = Colors();
    for (std::size_t i = 0; i < written; ++i)
        table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    Header()->biClrUsed = static_cast<DWORD>(written);
    return TRUE;
}
