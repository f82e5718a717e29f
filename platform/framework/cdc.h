#pragma once
// The framework's device-context object: wraps a device context handle.
#include "platform/framework/cpalette.h"
#include "platform/gdi/gdi.h"
#include "platform/framework/object.h"

class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)
public:
    CDC() = default;
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A temporary wrapper of a handle the caller keeps owning; valid until the handle is released.
    static CDC* FromHandle(HDC hDC);
    // Drops the temporary wrapper of a handle that is about to be released.
    static void ForgetTemporary(HDC hDC);

    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    BOOL Attach(HDC hDC);
    HDC Detach();

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }  // NOLINT

    CPalette* SelectPalette(CPalette* pPalette, BOOL bForceBackground);
    HPALETTE SelectPalette(HPALETTE hPalette, BOOL bForceBackground);
    UINT RealizePalette();
    int FrameRect(const RECT* lpRect, HBRUSH hBrush);

    HDC m_hDC = nullptr;        // output context: where drawing goes
    HDC m_hAttribDC = nullptr;  // attribute context; the same as the output context here

private:
    bool m_bOwnsHandle = false;
};
