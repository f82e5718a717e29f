/*
 * Changes a picture in place, step by step, into a kind's frame on the program palette. One route
 * matches the colours first and then cuts or resamples on the palette; the other cuts or resamples
 * in the picture's own colours and matches the small result last. Each step returns a PictureError
 * and the first failure ends the chain, leaving the changes of earlier steps in the picture.
 */
#include "app/image_steps.h"

#include "app/image_kinds.h"
#include "image/picture_matching.h"
#include "image/picture_palette.h"

using pixels::PictureError;

namespace {
PictureError NoPicture() { return {pixels::PictureErrorCode::Damaged, "there is no picture"}; }
}  // namespace

PictureError BringToProgramPalette(Picture* pImage, const pixels::PaletteColours& palette) {
    if (pImage == nullptr) return NoPicture();
    // An 8-bit picture skips the conversion but is still mapped below, since its own colour table
    // may differ from the program's.
    if (pImage->Header() && pImage->BitCount() != 8)
        if (PictureError failed = pImage->ConvertDepth(8, &palette); failed.failed()) return failed;
    return pImage->MapToPalette(palette);
}

PictureError CutOrShrinkToFrame(Picture* pImage, SIZE frame, POINT offset, bool bShrink, const pixels::PaletteColours& palette) {
    if (pImage == nullptr) return NoPicture();
    // A shrink takes the whole picture, so `offset` counts only for a cut.
    return bShrink ? pImage->Resample(frame.cx, frame.cy, &palette) : pImage->Crop(frame.cx, frame.cy, offset.x, offset.y);
}

PictureError CutRegionToKind(Picture* pImage, const RECT& region, SIZE kind, const pixels::PaletteColours& palette) {
    if (pImage == nullptr) return NoPicture();
    const CRect area(region);
    const POINT corner{area.left, area.top};
    // A region of exactly the kind's size is cut, not resampled, so its pixels stay as they are:
    // 64 x 64 for a 64 x 64 frame.
    if (area.Width() == kind.cx && area.Height() == kind.cy) return CutOrShrinkToFrame(pImage, kind, corner, false, palette);
    // Cutting the whole picture leaves its bytes as they are, so the whole region is exactly a shrink.
    if (area.Width() != pImage->Width() || area.Height() != pImage->Height() || corner.x != 0 || corner.y != 0)
        if (PictureError failed = pImage->Crop(area.Width(), area.Height(), corner.x, corner.y); failed.failed()) return failed;
    // By now the picture is the region alone, so shrinking all of it resamples just the region.
    return CutOrShrinkToFrame(pImage, kind, POINT{0, 0}, true, palette);
}

PictureError BringToPalette(Picture* pImage, pixels::ColourMatching colours, const pixels::PaletteColours& palette) {
    if (colours == pixels::ColourMatching::Nearest) return BringToProgramPalette(pImage, palette);
    if (pImage == nullptr) return NoPicture();
    return MatchColoursByEye(*pImage, colours, palette);
}

PictureError CutInOwnColours(Picture* pImage, SIZE size, POINT offset) {
    if (pImage == nullptr || !pImage->Header()) return NoPicture();
    const int depth = pImage->BitCount();
    // Packed rows are cut at whole bytes; and where the cut reaches past the picture it is filled with
    // zeros, black at 24 bits (as on the palette) but an indexed picture's first colour.
    const bool reachesPast = size.cx > pImage->Width() || size.cy > pImage->Height();
    // For a 124 x 125 cut, an 8-bit picture 100 wide goes to 24 bits, one of 300 x 300 stays at 8,
    // and a 4-bit one is converted at any size.
    if (depth < 8 || (depth < 24 && reachesPast))
        if (PictureError failed = pImage->ConvertDepth(24, nullptr); failed.failed()) return failed;
    return pImage->Crop(size.cx, size.cy, offset.x, offset.y);
}

PictureError CutRegionToKindInTrueColour(Picture* pImage, const RECT& region, SIZE kind, pixels::ColourMatching colours,
                                         const pixels::PaletteColours& palette) {
    if (pImage == nullptr || !pImage->Header()) return NoPicture();
    const CRect area(region);
    PictureError failed;
    if (area.Width() != kind.cx || area.Height() != kind.cy) {
        // Resampling averages colours: at 24 bits they are the picture's own, never the palette's.
        if (pImage->BitCount() != 24 && (failed = pImage->ConvertDepth(24, nullptr)).failed()) return failed;
        if (area.Width() != pImage->Width() || area.Height() != pImage->Height() || area.left != 0 || area.top != 0)
            if ((failed = pImage->Crop(area.Width(), area.Height(), area.left, area.top)).failed()) return failed;
        if ((failed = pImage->Resample(kind.cx, kind.cy, nullptr)).failed()) return failed;
    } else if ((failed = CutInOwnColours(pImage, kind, area.TopLeft())).failed()) {
        return failed;
    }
    // Matching comes last, so it handles only the kind's pixels: 64 x 64 is 4096, however large
    // the region was.
    return BringToPalette(pImage, colours, palette);
}

const pixels::PaletteColours& ProgramPaletteColours() {
    // Built once, on the first call, from the portrait template's colours; the reference stays
    // valid until the program ends.
    static const pixels::PaletteColours colours(ResourcePaletteColours(kPortraitKind.templateBitmap));
    return colours;
}
