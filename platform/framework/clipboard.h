#pragma once
// The clipboard: a picture another program copied (CF_DIB) and the files a file manager copied
// (CF_HDROP). The window system installs a ClipboardBackend; without one OpenClipboard gives FALSE and
// nothing is available.
//
//     if (OpenClipboard(m_hWnd)) {
//         if (HANDLE dib = GetClipboardData(CF_DIB)) { ... GlobalLock(dib) ... GlobalUnlock(dib); }
//         CloseClipboard();   // the data is gone from here on
//     }
#include <string>
#include <vector>

#include "platform/framework/window_types.h"

constexpr UINT CF_DIB = 8;     // a packed DIB in global memory (platform/base/global_memory.h)
constexpr UINT CF_HDROP = 15;  // an HDROP of local files (platform/shell/drop_files.h)

// The picture CF_DIB gives: BITMAPINFOHEADER (40 bytes), no colour table, 32 bits per pixel BI_RGB
// (blue, green, red, 0), rows bottom-up. A picture of more pixels than this gives no data.
constexpr unsigned long long kClipboardPictureMaxPixels = 1ull << 28;

// Opens the clipboard for reading. FALSE when another window has it open, or without a window system.
BOOL OpenClipboard(HWND hWndNewOwner);
// Closes it and frees every data GetClipboardData gave since it was opened. FALSE when it was not open.
BOOL CloseClipboard();
// Whether the clipboard holds data of the format now (open or not).
BOOL IsClipboardFormatAvailable(UINT format);
// The data of CF_DIB or CF_HDROP, belonging to the clipboard (the same handle for the same format
// until CloseClipboard). Null when the clipboard is not open, holds no such data, the picture is
// larger than kClipboardPictureMaxPixels, or its memory could not be had.
HANDLE GetClipboardData(UINT uFormat);

// Takes the clipboard's picture: its size first, then each row.
class ClipboardPictureReceiver {
public:
    virtual ~ClipboardPictureReceiver() = default;
    // false: stop, the picture is not wanted (too large, no memory).
    virtual bool Begin(LONG width, LONG height) = 0;
    // Row y (0 the top) of `width` pixels 0xAARRGGBB with the colour premultiplied by alpha, that is
    // composited over black; the alpha byte is not used.
    virtual void Row(LONG y, const DWORD* pixels) = 0;
};

// What the clipboard functions ask of the window system.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    virtual bool HasPicture() = 0;
    // Gives the picture to the receiver; false when there is none or the receiver stopped.
    virtual bool ReadPicture(ClipboardPictureReceiver& receiver) = 0;
    // The local file names (UTF-8) of the files on the clipboard; empty when there are none.
    virtual std::vector<std::string> Files() = 0;
};

// Installs the backend, not owned; null removes it (closing the clipboard first).
void SetClipboardBackend(ClipboardBackend* backend);
