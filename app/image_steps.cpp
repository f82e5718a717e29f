#include "app/image_steps.h"

#include "app/image_kinds.h"
#include "image/colour_matching.h"
#include "image/image_palette.h"

void BringToProgramPalette(CDIB* pImage, CWnd* pWnd, CPalette* pPalette) {
    if (pImage == nullptr) return;
    if (pImage->Header() && pImage->Header()->biBitCount != 8) pImage->ConvertDepth(8, pWnd, pPalette);
    pImage->MapToPalette(pPalette);
}

void CutOrShrinkToFrame(CDIB* pImage, SIZE frame, POINT offset, bool bShrink, CWnd* pWnd, CPalette* pPalette) {
    if (pImage == nullptr) return;
    if (bShrink)
        pImage->Resample(frame.cx, frame.cy, pWnd, pPalette);
    else
        pImage->Crop(frame.cx, frame.cy, offset.x, offset.y);
}

void CutRegionToKind(CDIB* pImage, const RECT& region, SIZE kind, CWnd* pWnd, CPalette* pPalette) {
    if (pImage == nullptr) return;
    const CRect area(region);
    const POINT corner{area.left, area.top};
    if (area.Width() == kind.cx && area.Height() == kind.cy) {
        CutOrShrinkToFrame(pImage, kind, corner, false, pWnd, pPalette);
        return;
    }
    // Cutting the whole picture leaves its bytes as they are, so the whole region is exactly a shrink.
    if (area.Width() != pImage->GetWidth() || area.Height() != pImage->GetHeight() || corner.x != 0 || corner.y != 0)
        pImage->Crop(area.Width(), area.Height(), corner.x, corner.y);
    CutOrShrinkToFrame(pImage, kind, POINT{0, 0}, true, pWnd, pPalette);
}

void BringToPalette(CDIB* pImage, pixels::ColourMatching colours, CWnd* pWnd, CPalette* pPalette) {
    if (colours == pixels::ColourMatching::Nearest)
        BringToProgramPalette(pImage, pWnd, pPalette);
    else
        MatchColoursByEye(pImage, colours, pPalette, pWnd);
}

void CutInOwnColours(CDIB* pImage, SIZE size, POINT offset, CWnd* pWnd, CPalette* pPalette) {
    if (pImage == nullptr || !pImage->Header()) return;
    const int depth = pImage->Header()->biBitCount;
    // Packed rows are cut at whole bytes; and where the cut reaches past the picture it is filled with
    // zeros, black at 24 bits (as on the palette) but an indexed picture's first colour.
    const bool reachesPast = size.cx > pImage->GetWidth() || size.cy > pImage->GetHeight();
    if (depth < 8 || (depth < 24 && reachesPast)) pImage->ConvertDepth(24, pWnd, pPalette);
    pImage->Crop(size.cx, size.cy, offset.x, offset.y);
}

void CutRegionToKindInTrueColour(CDIB* pImage, const RECT& region, SIZE kind, pixels::ColourMatching colours,
                                 CWnd* pWnd, CPalette* pPalette) {
    if (pImage == nullptr || !pImage->Header()) return;
    const CRect area(region);
    if (area.Width() != kind.cx || area.Height() != kind.cy) {
        // Resampling averages colours: at 24 bits they are the picture's own, never the palette's.
        if (pImage->Header()->biBitCount != 24) pImage->ConvertDepth(24, pWnd, pPalette);
        if (area.Width() != pImage->GetWidth() || area.Height() != pImage->GetHeight() || area.left != 0 || area.top != 0)
            pImage->Crop(area.Width(), area.Height(), area.left, area.top);
        pImage->Resample(kind.cx, kind.cy, pWnd, pPalette);
    } else {
        CutInOwnColours(pImage, kind, area.TopLeft(), pWnd, pPalette);
    }
    BringToPalette(pImage, colours, pWnd, pPalette);
}

BOOL CreateProgramPalette(CImagePalette* pPalette) {
    CDIB portrait;
    portrait.LoadFromResource(kPortraitKind.templateBitmap);
    return pPalette->CreatePaletteFromDIB(&portrait);
}
