#pragma once
// The framework's logical-palette object: owns one palette handle and deletes it when destroyed.
#include "platform/gdi/gdi.h"
#include "platform/framework/object.h"

class CPalette : public CObject {
    DECLARE_DYNAMIC(CPalette)
public:
    CPalette() = default;
    ~CPalette() override;
    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;

    BOOL CreatePalette(const LOGPALETTE* lpLogPalette);
    BOOL Attach(HPALETTE hPalette);
    HPALETTE Detach();
    BOOL DeleteObject();

    HPALETTE GetSafeHandle() const { return m_hObject; }
    operator HPALETTE() const { return m_hObject; }  // NOLINT: used where a handle is expected

    int GetEntryCount() const;
    UINT GetPaletteEntries(UINT nStartIndex, UINT nNumEntries, PALETTEENTRY* lpPaletteColors) const;
    UINT GetNearestPaletteIndex(COLORREF crColor) const;

    HPALETTE m_hObject = nullptr;
};
