// CDIB's palette work: its palette-index table, and re-indexing its pixels to a palette.
#include "image/dib.h"

#include <cstring>

#include "pixels/palette_colours.h"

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
    // A palette object without a palette matches as a palette without entries.
    static const pixels::PaletteColours kNoEntries({});
    HPALETTE handle = pPalette->GetSafeHandle();
    return Picture::MapToPalette(handle != nullptr ? handle->Colours() : kNoEntries).failed() ? FALSE : TRUE;
}
