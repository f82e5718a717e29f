// Size and depth transforms: cutting by bytes, and resampling and depth conversion through the display
// device.
#include <algorithm>
#include <cstring>

#include "image/dib.h"
#include "pixels/held_inside.h"
#include "platform/framework/cwnd.h"
#include "platform/gdi/window_dc.h"

// ---- Crop -------------------------------------------------------------------------------------

void CDIB::Crop(int nWidth, int nHeight, int nXOffset, int nYOffset) {
    if (nWidth <= 0 || nHeight <= 0 || !HoldsAllRows()) return;
    const int w = GetWidth(), h = GetHeight();
    const int cw = std::min(nWidth, w), ch = std::min(nHeight, h);
    // Offsets outside the picture would read outside the buffer: they are held inside it, as dragging
    // holds the frame.
    nXOffset = static_cast<int>(pixels::HeldInside(nXOffset, cw, 0, w));
    nYOffset = static_cast<int>(pixels::HeldInside(nYOffset, ch, 0, h));

    const int b = GetBytesPerPixel();
    if (b == 0) {
        CropPacked(nWidth, nHeight, nXOffset, nYOffset);
        return;
    }

    const std::size_t newStride = static_cast<std::size_t>(StrideFor(nWidth, Header()->biBitCount));
    const std::size_t oldStride = static_cast<std::size_t>(GetBytesPerLine());
    HeapBlock bits = HeapBlock::Allocate(newStride * static_cast<std::size_t>(nHeight));
    if (!bits) return;

    const int r = h >= nHeight ? h - nHeight - nYOffset : 0;
    std::int64_t source = static_cast<std::int64_t>(r) * static_cast<std::int64_t>(oldStride) +
                          static_cast<std::int64_t>(nXOffset) * b;
    if (source < 0) source = 0;
    std::size_t destination = nHeight > h ? static_cast<std::size_t>(nHeight - h) * newStride : 0;
    const std::size_t rowBytes = static_cast<std::size_t>(cw) * b;
    for (int row = 0; row < ch; ++row) {
        std::memcpy(bits.get() + destination, m_pBits.get() + source, rowBytes);
        source += static_cast<std::int64_t>(oldStride);
        destination += newStride;
    }
    AdoptCroppedBits(std::move(bits), nWidth, nHeight, newStride);
}

void CDIB::CropPacked(int nWidth, int nHeight, int nXOffset, int nYOffset) {
    const int bitCount = Header()->biBitCount;
    const int p = bitCount == 4 ? 2 : (bitCount == 1 ? 8 : 0);
    if (p == 0) return;
    const int w = GetWidth(), h = GetHeight();
    const int cw = std::min(nWidth, w), ch = std::min(nHeight, h);

    const std::size_t newStride = static_cast<std::size_t>(StrideFor(nWidth, bitCount));
    const std::size_t oldStride = static_cast<std::size_t>(StrideFor(w, bitCount));
    HeapBlock bits = HeapBlock::Allocate(newStride * static_cast<std::size_t>(nHeight));
    if (!bits) return;

    std::int64_t source = static_cast<std::int64_t>(h - nHeight - nYOffset) * static_cast<std::int64_t>(oldStride) +
                          nXOffset / p;
    if (source < 0) source = 0;
    std::size_t destination = nHeight > h ? static_cast<std::size_t>(nHeight - h) * newStride : 0;
    // Whole bytes are copied: the last byte of a row may carry source pixels beyond the copied width.
    const std::size_t rowBytes = static_cast<std::size_t>((cw + p - 1) / p);
    for (int row = 0; row < ch; ++row) {
        std::memcpy(bits.get() + destination, m_pBits.get() + source, rowBytes);
        source += static_cast<std::int64_t>(oldStride);
        destination += newStride;
    }
    AdoptCroppedBits(std::move(bits), nWidth, nHeight, newStride);
}

void CDIB::AdoptCroppedBits(HeapBlock bits, int nWidth, int nHeight, std::size_t newStride) {
    m_pBits = std::move(bits);
    BITMAPINFOHEADER* header = Header();
    header->biWidth = nWidth;
    header->biHeight = nHeight;
    header->biSizeImage = static_cast<DWORD>(newStride * static_cast<std::size_t>(nHeight));
}

// ---- through the display device ---------------------------------------------------------------

namespace {
// Pixels of the device band a depth conversion draws and reads back at a time: a large picture is never
// held a second time at the device's 32 bits, and each band is still large enough for the colour
// matching to spread over the cores.
constexpr std::int64_t kDepthBandPixels = std::int64_t{1} << 22;
}  // namespace

void CDIB::Resample(int nWidth, int nHeight, CWnd* pWnd, CPalette* pPalette) { ResampleInto(this, nWidth, nHeight, pWnd, pPalette); }

void CDIB::ConvertDepth(int nDepth, CWnd* pWnd, CPalette* pPalette) { ConvertDepthInto(this, nDepth, pWnd, pPalette); }

void CDIB::ResampleInto(CDIB* pTarget, int nWidth, int nHeight, CWnd* pWnd, CPalette* pPalette) {
    TransformThroughDevice(pTarget, nWidth, nHeight, Header() ? Header()->biBitCount : 0, true, pWnd, pPalette);
}

void CDIB::ConvertDepthInto(CDIB* pTarget, int nDepth, CWnd* pWnd, CPalette* pPalette) {
    TransformThroughDevice(pTarget, GetWidth(), GetHeight(), nDepth, false, pWnd, pPalette);
}

void CDIB::TransformThroughDevice(CDIB* pTarget, int nWidth, int nHeight, int nDepth, bool scaled, CWnd* pWnd,
                                  CPalette* pPalette) {
    if (!m_pInfo || pTarget == nullptr) return;
    // The window to draw through and its screen context.
    CWnd* window = pWnd ? pWnd : CWnd::FromHandle(GetForegroundWindow());
    if (window == nullptr) return;
    CDC* screen = window->GetDC();
    if (screen == nullptr) return;
    HDC screenDC = screen->GetSafeHdc();

    // A device bitmap in the screen's format: of the new size for a resample; for a depth conversion, of
    // the picture's width and a band of its rows, each pixel's new value depending on that pixel alone.
    const std::int64_t bandRows =
        scaled ? nHeight : std::clamp<std::int64_t>(kDepthBandPixels / std::max(nWidth, 1), 1, std::max(nHeight, 1));
    BITMAPINFOHEADER headerCopy = *Header();
    headerCopy.biWidth = nWidth;
    headerCopy.biHeight = static_cast<LONG>(bandRows);
    if (!scaled) headerCopy.biBitCount = static_cast<WORD>(nDepth);
    HBITMAP deviceBitmap = CreateDIBitmap(screenDC, &headerCopy, 0, nullptr, nullptr, DIB_RGB_COLORS);

    // The image drawn into it with the palette selected and realized, stretched for a resample.
    HDC memoryDC = CreateCompatibleDC(screenDC);
    HGDIOBJ keptBitmap = deviceBitmap ? SelectObject(memoryDC, deviceBitmap) : nullptr;
    if (pPalette != nullptr) {
        SelectPalette(memoryDC, pPalette->GetSafeHandle(), FALSE);
        RealizePalette(memoryDC);
    }
    // Read back at the new depth, which the read-back takes from the working depth.
    s_nWorkingDepth = nDepth;
    if (scaled) {
        Draw(memoryDC, 0, 0, nWidth, nHeight);
        pTarget->ReadBack(deviceBitmap, memoryDC);
    } else if (deviceBitmap != nullptr) {
        ReadBackInBands(pTarget, deviceBitmap, memoryDC, static_cast<int>(bandRows));
    }

    // Everything made here released, the memory context given its bitmap back first.
    if (keptBitmap != nullptr) SelectObject(memoryDC, keptBitmap);
    DeleteDC(memoryDC);
    window->ReleaseDC(screen);
    if (deviceBitmap != nullptr) DeleteObject(deviceBitmap);
}

void CDIB::ReadBackInBands(CDIB* pTarget, HBITMAP hBand, HDC hDC, int bandRows) {
    const int width = GetWidth(), height = GetHeight();
    const int d = s_nWorkingDepth;
    const DWORD n = FullTableSize(d);
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * std::size_t{n});
    if (!info) return;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = kHeaderSize;
    header->biWidth = width;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(d);
    header->biCompression = BI_RGB;
    const DWORD imageSize = GetImageSize(width, height);
    HeapBlock bits = HeapBlock::Allocate(imageSize);
    if (!bits) return;
    const std::size_t stride = static_cast<std::size_t>(StrideFor(width, d));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        // Rows [top, top + rows) of the picture onto the band's top rows, and read back into their place
        // in the bottom-up result.
        Draw(hDC, 0, -top);
        header->biHeight = bandRows;
        BYTE* into = bits.get() + static_cast<std::size_t>(height - top - rows) * stride;
        // A read-back that delivers nothing leaves the target as it was rather than partly filled.
        if (GetDIBits(hDC, hBand, static_cast<UINT>(bandRows - rows), static_cast<UINT>(rows), into,
                      reinterpret_cast<BITMAPINFO*>(info.get()), DIB_RGB_COLORS) == 0)
            return;
    }
    header->biHeight = height;
    header->biSizeImage = imageSize;
    header->biClrUsed = n;
    pTarget->Install(std::move(info), std::move(bits));
}

int CDIB::ReadBack(HBITMAP hBitmap, HDC hDC) {
    if (hBitmap == nullptr) return 0;
    BITMAP description{};
    if (GetObjectA(hBitmap, sizeof(description), &description) == 0) return 0;
    const int width = description.bmWidth, height = description.bmHeight;

    const int d = s_nWorkingDepth;
    const DWORD n = FullTableSize(d);
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * std::size_t{n});
    if (!info) return 0;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = kHeaderSize;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(d);
    header->biCompression = BI_RGB;
    header->biSizeImage = GetImageSize(width, height);
    header->biClrUsed = n;

    HeapBlock bits = HeapBlock::Allocate(header->biSizeImage);
    if (!bits) return 0;
    // A read-back that delivers nothing leaves the image as it was rather than replacing it with zeros.
    if (GetDIBits(hDC, hBitmap, 0, static_cast<UINT>(height), bits.get(), reinterpret_cast<BITMAPINFO*>(info.get()),
                  DIB_RGB_COLORS) == 0)
        return 0;
    Install(std::move(info), std::move(bits));
    return 1;
}
