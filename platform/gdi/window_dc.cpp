/*
 * Hands out contexts for the screen and remembers the foreground window. A null window stands for
 * the desktop, whose contexts are allocated one per GetDC, all drawing on the same surface, and
 * are freed by ReleaseDC.
 */
#include "platform/gdi/window_dc.h"

#include <memory>

#include "platform/gdi/object_table.h"

namespace {

// The desktop: a window whose client area is the whole screen surface.
class DesktopWindow : public WindowObject {
public:
    HDC GetClientDC() override {
        // Made on first use; after a failure the next call tries again.
        if (!m_screen) m_screen = gdi_detail::MakeSurface(kScreenWidth, kScreenHeight);
        if (!m_screen) return nullptr;
        auto* context = new DeviceContext;
        context->bitmap = m_screen.get();
        context->isMemory = false;
        return context;
    }
    int ReleaseClientDC(HDC hdc) override {
        // Memory contexts belong to the object table, so they are refused here.
        if (hdc == nullptr || hdc->isMemory) return 0;
        delete hdc;
        return 1;
    }

private:
    std::unique_ptr<BitmapObject> m_screen;
};

DesktopWindow& Desktop() {
    static DesktopWindow desktop;
    return desktop;
}

HWND g_foreground = nullptr;

}  // namespace

HDC GetDC(HWND hWnd) { return (hWnd ? hWnd : GetDesktopWindow())->GetClientDC(); }

int ReleaseDC(HWND hWnd, HDC hDC) { return (hWnd ? hWnd : GetDesktopWindow())->ReleaseClientDC(hDC); }

HWND GetDesktopWindow() { return &Desktop(); }

HWND GetForegroundWindow() { return g_foreground; }

void SetForegroundWindowObject(HWND hWnd) { g_foreground = hWnd; }
