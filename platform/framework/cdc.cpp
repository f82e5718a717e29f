/*
 * Wraps device context handles and forwards drawing calls to the global GDI functions. Two
 * program-wide maps hold wrappers made on demand, one for contexts seen by FromHandle and one for
 * palettes displaced by a selection. A CDC deletes its context on destruction only if
 * CreateCompatibleDC made it; wrappers from FromHandle and handles given to Attach stay with their
 * owner unless DeleteDC is called.
 */
#include "platform/framework/cdc.h"

#include <map>
#include <memory>

IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {
// Wrappers handed out by FromHandle, one per handle, kept until DeleteDC or the end of the program.
std::map<HDC, std::unique_ptr<CDC>>& TemporaryWrappers() {
    static std::map<HDC, std::unique_ptr<CDC>> wrappers;
    return wrappers;
}

// Wrappers of palettes that were replaced by a selection, so the previous palette can be returned as an
// object. They do not own their handles.
struct DetachThenDelete {
    void operator()(CPalette* palette) const {
        palette->Detach();
        delete palette;
    }
};
using TemporaryPalette = std::unique_ptr<CPalette, DetachThenDelete>;

std::map<HPALETTE, TemporaryPalette>& TemporaryPalettes() {
    static std::map<HPALETTE, TemporaryPalette> palettes;
    return palettes;
}
}  // namespace

CDC::~CDC() {
    if (m_bOwnsHandle) DeleteDC();
}

CDC* CDC::FromHandle(HDC hDC) {
    if (hDC == nullptr) return nullptr;
    auto& wrappers = TemporaryWrappers();
    auto it = wrappers.find(hDC);
    if (it == wrappers.end()) {
        auto wrapper = std::make_unique<CDC>();
        // m_bOwnsHandle stays false, so erasing the wrapper from the map does not delete the
        // caller's context.
        wrapper->m_hDC = wrapper->m_hAttribDC = hDC;
        it = wrappers.emplace(hDC, std::move(wrapper)).first;
    }
    return it->second.get();
}

void CDC::ForgetTemporary(HDC hDC) { TemporaryWrappers().erase(hDC); }

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    HDC hDC = ::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr);
    // Attach refuses a null handle and also an object that already holds one; the context just
    // made is then released here, because nothing else refers to it.
    if (!Attach(hDC)) {
        ::DeleteDC(hDC);
        return FALSE;
    }
    m_bOwnsHandle = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr) return FALSE;
    HDC hDC = Detach();
    // The erase may destroy this very object, when DeleteDC is called on a wrapper from
    // FromHandle. Detach has to come first and the handle has to be in a local, since no member
    // may be touched after this line.
    TemporaryWrappers().erase(hDC);
    return ::DeleteDC(hDC);
}

BOOL CDC::Attach(HDC hDC) {
    if (hDC == nullptr || m_hDC != nullptr) return FALSE;
    m_hDC = m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach() {
    HDC hDC = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    // Ownership goes with the handle: after this the destructor releases nothing, and the caller
    // has to.
    m_bOwnsHandle = false;
    return hDC;
}

HPALETTE CDC::SelectPalette(HPALETTE hPalette, BOOL bForceBackground) {
    return ::SelectPalette(m_hDC, hPalette, bForceBackground);
}

CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
    HPALETTE previous = ::SelectPalette(m_hDC, pPalette ? pPalette->m_hObject : nullptr, bForceBackground);
    if (previous == nullptr) return nullptr;
    auto& palettes = TemporaryPalettes();
    // The same previous handle gives the same wrapper each time. The map owns it, so the caller
    // may select it again but must not delete it.
    auto it = palettes.find(previous);
    if (it == palettes.end()) {
        TemporaryPalette wrapper(new CPalette);
        wrapper->Attach(previous);
        it = palettes.emplace(previous, std::move(wrapper)).first;
    }
    return it->second.get();
}

UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }

int CDC::FrameRect(const RECT* lpRect, HBRUSH hBrush) { return ::FrameRect(m_hDC, lpRect, hBrush); }
