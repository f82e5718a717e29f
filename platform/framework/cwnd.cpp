/*
 * Ties window handles to CWnd objects, runs messages through their message maps and brackets a
 * paint with a device context. Two maps keyed by handle hold the objects: attached ones, and
 * wrappers that FromHandle makes on demand; Attach drops the wrapper when a real object takes
 * over. A message enters at WindowProc, goes to a handler if the message map has one, and
 * otherwise to DefWindowProc, which asks the WindowPeer behind the handle. WindowProc keeps the
 * running message in m_currentMessage so that a handler can still pass it on through Default.
 */
#include "platform/framework/cwnd.h"

#include <map>
#include <memory>

#include "platform/framework/cwinapp.h"
#include "platform/gdi/window_dc.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {
// This map owns its wrappers, so erasing an entry deletes the CWnd and ends every pointer
// FromHandle gave out for it.
std::map<HWND, std::unique_ptr<CWnd>>& TemporaryWindows() {
    static std::map<HWND, std::unique_ptr<CWnd>> windows;
    return windows;
}

// Objects attached to handles; they belong to whoever made them.
std::map<HWND, CWnd*>& PermanentWindows() {
    static std::map<HWND, CWnd*> windows;
    return windows;
}

// Gives null both for a null handle and for a window object that is no WindowPeer; callers then go
// on without a window system.
WindowPeer* PeerOf(HWND hWnd) { return dynamic_cast<WindowPeer*>(hWnd); }

const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, nullptr}};
const AFX_MSGMAP kRootMessageMap = {nullptr, &kNoEntries[0]};
}  // namespace

CWnd::~CWnd() {
    if (m_hWnd == nullptr) return;
    auto& permanent = PermanentWindows();
    auto it = permanent.find(m_hWnd);
    // The entry is erased only if it names this object: a temporary wrapper also has m_hWnd set
    // but was never entered here.
    if (it != permanent.end() && it->second == this) permanent.erase(it);
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    const auto& permanent = PermanentWindows();
    const auto it = permanent.find(hWnd);
    return it == permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    // Attached objects come first, so a wrapper is made only for a handle nobody has claimed.
    if (CWnd* attached = FromHandlePermanent(hWnd)) return attached;
    auto& windows = TemporaryWindows();
    auto it = windows.find(hWnd);
    if (it == windows.end()) {
        auto wrapper = std::make_unique<CWnd>();
        // Set directly instead of through Attach, which would enter the wrapper in the permanent
        // map and make FromHandlePermanent report it as attached.
        wrapper->m_hWnd = hWnd;
        it = windows.emplace(hWnd, std::move(wrapper)).first;
    }
    return it->second.get();
}

void CWnd::ForgetTemporary(HWND hWnd) {
    auto& windows = TemporaryWindows();
    auto it = windows.find(hWnd);
    if (it == windows.end()) return;
    it->second->m_hWnd = nullptr;  // so its destructor leaves the permanent map alone
    windows.erase(it);
}

BOOL CWnd::Attach(HWND hWndNew) {
    if (hWndNew == nullptr || m_hWnd != nullptr || FromHandlePermanent(hWndNew) != nullptr) return FALSE;
    // Deletes any wrapper made earlier for this handle, so a CWnd pointer taken from FromHandle
    // before this call must not be used after it.
    ForgetTemporary(hWndNew);
    PermanentWindows()[hWndNew] = this;
    m_hWnd = hWndNew;
    return TRUE;
}

// Only breaks the link between object and handle; the window itself is not destroyed. The caller
// gets the handle back, or null if there was none, and FromHandle makes a temporary wrapper for it
// from then on.
HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != nullptr) {
        auto& permanent = PermanentWindows();
        auto it = permanent.find(hWnd);
        if (it != permanent.end() && it->second == this) permanent.erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

CWnd* CWnd::GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC) {
    if (pDC == nullptr) return 0;
    // Copied out first, because pDC may be the very wrapper that ForgetTemporary drops; pDC is not
    // touched after that.
    HDC hDC = pDC->m_hDC;
    CDC::ForgetTemporary(hDC);
    return ::ReleaseDC(m_hWnd, hDC);
}

// ---- messages ---------------------------------------------------------------------------------

const AFX_MSGMAP* CWnd::GetThisMessageMap() { return &kRootMessageMap; }

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// A direct call on the caller's stack, with nothing queued. It works without a handle too: the
// message map still runs, and only the default processing gives 0.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages nest when a handler sends another one to the same window. If a WM_PAINT handler
    // sends WM_SETICON, the inner call records WM_SETICON and then puts WM_PAINT back, so a later
    // Default() in the outer handler still passes on WM_PAINT. The object must outlive the
    // handler, since the saved value is written back into it.
    const CurrentMessage outer = m_currentMessage;
    m_currentMessage = CurrentMessage{true, message, wParam, lParam};
    LRESULT result = 0;
    if (!DispatchThroughMessageMap(this, GetMessageMap(), message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    m_currentMessage = outer;
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPeer* peer = PeerOf(m_hWnd);
    return peer ? peer->DefaultWindowProc(this, message, wParam, lParam) : 0;
}

LRESULT CWnd::Default() {
    if (!m_currentMessage.active) return 0;
    // Uses the parameters the message arrived with, so changes a handler made to its own arguments
    // do not reach the default processing.
    return DefWindowProc(m_currentMessage.message, m_currentMessage.wParam, m_currentMessage.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// These handlers ignore their arguments because Default takes the message from m_currentMessage.
// Called directly, outside a message, they do nothing and give 0.
void CWnd::OnPaint() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
BOOL CWnd::OnHelpInfo(HELPINFO*) { return static_cast<BOOL>(Default()); }
BOOL CWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnDropFiles(HDROP) { Default(); }

// ---- data exchange ----------------------------------------------------------------------------

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

// ---- painting ---------------------------------------------------------------------------------

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
    if (hWnd == nullptr || lpPaint == nullptr) return nullptr;
    *lpPaint = PAINTSTRUCT{};
    // Without a peer the reset above stands: an empty rcPaint and fErase FALSE.
    if (const WindowPeer* peer = PeerOf(hWnd)) {
        lpPaint->rcPaint = peer->PaintBounds();
        lpPaint->fErase = peer->PaintErased();
    }
    lpPaint->hdc = ::GetDC(hWnd);
    return lpPaint->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    // Needs the PAINTSTRUCT that BeginPaint filled; a null hdc means no context was obtained, so
    // there is nothing to release.
    if (hWnd == nullptr || lpPaint == nullptr || lpPaint->hdc == nullptr) return FALSE;
    ::ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
    // With a null pWnd or a window without a handle no paint begins, and m_ps keeps its default
    // values.
    if (m_hWnd != nullptr) Attach(BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    // The handle leaves this object before EndPaint releases it, so the base class destructor,
    // which runs afterwards, does not find it here.
    HDC hDC = Detach();
    if (hDC != nullptr) {
        CDC::ForgetTemporary(hDC);
        EndPaint(m_hWnd, &m_ps);
    }
}
