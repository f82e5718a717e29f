#include "app/image_steps.h"

#include "image/image_palette.h"
#include "platform/cwinapp.h"

namespace {
constexpr UINT kPortraitTemplate = 131;
constexpr LPCSTR kDirectoriesSection = "Directories";
}  // namespace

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

CString FindUserBitmapDirectory(CWinApp* pApp) {
    CString dir = pApp->GetProfileString(kDirectoriesSection, "UserBMP");
    if (dir.IsEmpty()) {
        const CString root = pApp->GetProfileString(kDirectoriesSection, "root", "");
        if (!root.IsEmpty()) {
            dir = root + "UserBMP\\";
            pApp->WriteProfileString(kDirectoriesSection, "UserBMP", dir);
        }
    }
    return dir;
}

BOOL CreateProgramPalette(CImagePalette* pPalette) {
    CDIB portrait;
    portrait.LoadFromResource(kPortraitTemplate);
    return pPalette->CreatePaletteFromDIB(&portrait);
}
