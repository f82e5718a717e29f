// Device bitmaps: surfaces in the screen format, blank or drawn from a DIB.
#include <cstdint>

#include "platform/gdi/object_table.h"

HBITMAP CreateCompatibleBitmap(HDC /*hdc: one screen format*/, int cx, int cy) {
    std::unique_ptr<BitmapObject> bitmap = gdi_detail::MakeSurface(cx, cy);
    return bitmap ? gdi_detail::Adopt(std::move(bitmap)) : nullptr;
}

// Without CBM_INIT the bitmap is blank (0). With it the bits are drawn at 1:1 as StretchDIBits draws
// them, through hdc's palette for DIB_PAL_COLORS; bits that cannot be drawn give no bitmap.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                       const BITMAPINFO* pbmi, UINT iUsage) {
    if (pbmih == nullptr) return nullptr;
    const std::int64_t height = pbmih->biHeight < 0 ? -std::int64_t{pbmih->biHeight} : pbmih->biHeight;
    std::unique_ptr<BitmapObject> bitmap = gdi_detail::MakeSurface(pbmih->biWidth, height);
    if (!bitmap) return nullptr;
    if (flInit & CBM_INIT) {
        if (pjBits == nullptr || pbmi == nullptr) return nullptr;
        DeviceContext drawing;
        drawing.bitmap = bitmap.get();
        if (hdc != nullptr && hdc->palette != nullptr) drawing.palette = hdc->palette;
        const int width = pbmi->bmiHeader.biWidth;
        const std::int64_t signedRows = pbmi->bmiHeader.biHeight;
        const std::int64_t rows = signedRows < 0 ? -signedRows : signedRows;
        if (rows > INT32_MAX) return nullptr;
        const int drawnRows = static_cast<int>(rows);
        if (StretchDIBits(&drawing, 0, 0, width, drawnRows, 0, 0, width, drawnRows, pjBits, pbmi, iUsage,
                          SRCCOPY) == 0)
            return nullptr;
    }
    return gdi_detail::Adopt(std::move(bitmap));
}
