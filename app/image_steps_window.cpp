// The image steps' helpers over the window's palette and image types.
#include "app/frame_job.h"
#include "app/image_kinds.h"
#include "app/image_steps.h"
#include "image/dib.h"
#include "image/image_palette.h"

BOOL CreateProgramPalette(CImagePalette* pPalette) {
    CDIB portrait;
    portrait.LoadFromResource(kPortraitKind.templateBitmap);
    return pPalette->CreatePaletteFromDIB(&portrait);
}

const pixels::PaletteColours& ColoursOf(const CPalette& palette) {
    // Static because a reference is returned: the empty table has to outlive this call.
    static const pixels::PaletteColours kNoEntries({});
    HPALETTE handle = palette.GetSafeHandle();
    return handle != nullptr ? handle->Colours() : kNoEntries;
}

bool MakeFramePicture(const char* input, const FrameJob& job, CImagePalette& palette, CDIB* result, POINT* cornerUsed) {
    // Three arguments select the overload that returns a FrameResult, so this is no recursion.
    FrameResult made = MakeFramePicture(input, job, ColoursOf(palette));
    if (!made.made) {
        ReportPictureFailure(made.failure);
        return false;
    }
    // Reached only after the failure return above, which is what leaves `result` untouched on
    // failure. The header and pixel blocks are handed over by move.
    result->Install(std::move(made.made->picture.m_pInfo), std::move(made.made->picture.m_pBits));
    if (cornerUsed != nullptr) *cornerUsed = made.made->corner;
    return true;
}
