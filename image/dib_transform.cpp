// CDIB's transforms: Picture's, with the picture drawn as the window draws it and a framework palette.
#include <optional>
#include <vector>

#include "image/dib.h"
#include "image/picture_transform.h"

namespace {

// The palette selected when the picture is drawn: the one given, or the device's stock palette.
HPALETTE SelectedPalette(const CPalette* palette) {
    HPALETTE handle = palette != nullptr ? palette->GetSafeHandle() : nullptr;
    return handle != nullptr ? handle : GetStockDefaultPalette();
}

// The palette whose table a result of 8 bits or fewer takes; none (the standard tables) for the stock one.
const pixels::PaletteColours* TablePalette(const CPalette* palette) {
    HPALETTE selected = SelectedPalette(palette);
    return selected == GetStockDefaultPalette() ? nullptr : &selected->Colours();
}

// The picture's rows as Draw draws them with `palette` selected: through a palette-index table covering
// the depth's full table the values take the selected palette's colours (an index past it shows black).
std::optional<pixels::PixelRows> DrawnRows(const CDIB& image, const CPalette* palette, PictureError& why) {
    std::optional<pixels::PixelRows> rows = RowsOfPicture(image, why);
    const std::size_t full = Picture::FullTableSize(image.BitCount());
    if (!rows || !image.m_pIndexInfo || image.m_pIndexInfo.size() < Picture::kHeaderSize + 2 * full) return rows;
    const auto* indices = reinterpret_cast<const WORD*>(image.m_pIndexInfo.get() + Picture::kHeaderSize);
    const std::vector<PALETTEENTRY>& entries = SelectedPalette(palette)->entries();
    for (std::size_t v = 0; v < full; ++v) {
        const PALETTEENTRY* e = indices[v] < entries.size() ? &entries[indices[v]] : nullptr;
        rows->colours[v] = e != nullptr ? pixels::PackPixel(e->peRed, e->peGreen, e->peBlue) : 0;
    }
    return rows;
}

PictureError NoTarget() { return {PictureErrorCode::Unsupported, "there is no picture to hold the result"}; }

}  // namespace

PictureError CDIB::Resample(int nWidth, int nHeight, CWnd* pWnd, CPalette* pPalette) {
    return ResampleInto(this, nWidth, nHeight, pWnd, pPalette);
}

PictureError CDIB::ConvertDepth(int nDepth, CWnd* pWnd, CPalette* pPalette) { return ConvertDepthInto(this, nDepth, pWnd, pPalette); }

PictureError CDIB::ResampleInto(CDIB* pTarget, int nWidth, int nHeight, CWnd* /*pWnd*/, CPalette* pPalette) {
    if (pTarget == nullptr) return NoTarget();
    PictureError why;
    const std::optional<pixels::PixelRows> rows = DrawnRows(*this, pPalette, why);
    if (!rows) return why;
    return ResampleRows(*rows, *pTarget, nWidth, nHeight, BitCount(), TablePalette(pPalette));
}

PictureError CDIB::ConvertDepthInto(CDIB* pTarget, int nDepth, CWnd* /*pWnd*/, CPalette* pPalette) {
    if (pTarget == nullptr) return NoTarget();
    PictureError why;
    const std::optional<pixels::PixelRows> rows = DrawnRows(*this, pPalette, why);
    if (!rows) return why;
    return ConvertRowsDepth(*rows, *pTarget, nDepth, TablePalette(pPalette));
}
