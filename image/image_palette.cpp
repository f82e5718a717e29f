/*
 * Turns an image's colour table into a GDI logical palette, and asks GDI for the entry count when
 * it is wanted instead of keeping its own.
 */
#include "image/image_palette.h"

#include <algorithm>

#include "image/dib.h"

namespace {
constexpr WORD kPaletteVersion = 0x300;
}  // namespace

// ---- the program palette ----------------------------------------------------------------------

BOOL CImagePalette::CreatePaletteFromDIB(CDIB* pDIB) {
    if (pDIB == nullptr) return FALSE;
    // Entries beyond the table the image really holds cannot be read; a palette holds at most 0xFFFF.
    const std::size_t n = std::min<std::size_t>({pDIB->GetColorCount(), pDIB->ColorCapacity(), 0xFFFF});
    if (n == 0) return FALSE;

    // LOGPALETTE declares one entry, so the size is counted from where the entries start: 256
    // colours take 4 + 256 * 4 = 1028 bytes.
    HeapBlock description = HeapBlock::Allocate(offsetof(LOGPALETTE, palPalEntry) + n * sizeof(PALETTEENTRY));
    if (!description) return FALSE;
    auto* logPalette = reinterpret_cast<LOGPALETTE*>(description.get());
    logPalette->palVersion = kPaletteVersion;
    logPalette->palNumEntries = static_cast<WORD>(n);
    const RGBQUAD* colors = pDIB->Colors();
    for (std::size_t i = 0; i < n; ++i)
        logPalette->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};

    return CreatePalette(logPalette);
}

int CImagePalette::GetPaletteSize() {
    DWORD entries = 0;
    // For a palette GetObject writes a 16-bit count, so the DWORD starts at 0.
    if (m_hObject == nullptr || ::GetObjectA(m_hObject, sizeof(entries), &entries) == 0) return 0;
    return static_cast<int>(entries & 0xFFFF);
}
