/*
 * Builds a framework palette from a picture's colour table and reports how many entries the
 * attached palette has. The LOGPALETTE lives in a temporary heap block that is freed on return.
 */
#include "image/image_palette.h"

#include "image/dib.h"
#include "image/picture_palette.h"

namespace {
constexpr WORD kPaletteVersion = 0x300;
}  // namespace

// ---- the program palette ----------------------------------------------------------------------

BOOL CImagePalette::CreatePaletteFromDIB(CDIB* pDIB) {
    if (pDIB == nullptr) return FALSE;
    const std::vector<pixels::Rgb> colours = PaletteColoursOf(*pDIB);
    if (colours.empty()) return FALSE;

    // LOGPALETTE is declared with a placeholder array at its end, so the size is counted from that
    // array's offset plus the real entries.
    HeapBlock description = HeapBlock::Allocate(offsetof(LOGPALETTE, palPalEntry) + colours.size() * sizeof(PALETTEENTRY));
    if (!description) return FALSE;
    auto* logPalette = reinterpret_cast<LOGPALETTE*>(description.get());
    logPalette->palVersion = kPaletteVersion;
    logPalette->palNumEntries = static_cast<WORD>(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
        logPalette->palPalEntry[i] = PALETTEENTRY{colours[i].red, colours[i].green, colours[i].blue, 0};

    return CreatePalette(logPalette);
}

int CImagePalette::GetPaletteSize() {
    DWORD entries = 0;
    // A palette's count is a 16-bit value, so the DWORD starts at 0 and just its low word is
    // returned.
    if (m_hObject == nullptr || ::GetObjectA(m_hObject, sizeof(entries), &entries) == 0) return 0;
    return static_cast<int>(entries & 0xFFFF);
}
