/*
 * Wraps the global palette functions around one owned handle: Attach takes it over, Detach gives
 * it up, and the destructor deletes what is still held.
 */
#include "platform/framework/cpalette.h"

IMPLEMENT_DYNAMIC(CPalette, CObject)

CPalette::~CPalette() { DeleteObject(); }

BOOL CPalette::CreatePalette(const LOGPALETTE* lpLogPalette) { return Attach(::CreatePalette(lpLogPalette)); }

BOOL CPalette::Attach(HPALETTE hPalette) {
    // An object that holds a palette refuses another, so the held handle is not overwritten here.
    if (hPalette == nullptr || m_hObject != nullptr) return FALSE;
    m_hObject = hPalette;
    return TRUE;
}

HPALETTE CPalette::Detach() {
    HPALETTE h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CPalette::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    // Detach clears the member first, so the destructor finds nothing to delete a second time.
    return ::DeleteObject(Detach());
}

int CPalette::GetEntryCount() const {
    WORD count = 0;
    if (m_hObject == nullptr || ::GetObjectA(m_hObject, sizeof(count), &count) == 0) return 0;
    return count;
}

UINT CPalette::GetPaletteEntries(UINT nStartIndex, UINT nNumEntries, PALETTEENTRY* lpPaletteColors) const {
    return ::GetPaletteEntries(m_hObject, nStartIndex, nNumEntries, lpPaletteColors);
}

UINT CPalette::GetNearestPaletteIndex(COLORREF crColor) const {
    return ::GetNearestPaletteIndex(m_hObject, crColor);
}
