// CDialog: a window built from a dialog template, run modally or modelessly.
#include "platform/qt/cdialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "platform/framework/cwinapp.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/window_system.h"
#include "platform/resources/window_styles.h"

// The class info names CWnd as the base, so runtime type checks for CWnd also accept a CDialog.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

using qt_window::DialogWindow;

namespace {

// The table holds just its end marker: CDialog maps no message itself, and a lookup goes on to
// CWnd's map, which GetThisMessageMap chains to.
const AFX_MSGMAP_ENTRY kDialogEntries[] = {{0, 0, 0, 0, nullptr}};

// A stack of the modal dialogs now running, the innermost last. DoModal adds and removes the
// entries; nothing here owns the dialogs.
std::vector<CDialog*>& ModalDialogs() {
    static std::vector<CDialog*> dialogs;
    return dialogs;
}

// The Qt window a dialog with this owner is made over, so it stays above its owner.
QWidget* QtOwnerWidget(CWnd* owner) {
    qt_window::QtWindow* window = owner ? qt_window::QtWindowOf(owner->m_hWnd) : nullptr;
    return window ? window->Widget()->window() : nullptr;
}

// The controls are in template order, so the first one that takes Tab, is enabled and is not
// hidden is the first tab stop. When none qualifies the focus stays where it is.
void FocusFirstTabStop(DialogWindow& window) {
    for (const auto& control : window.Controls()) {
        QWidget* widget = control->Widget();
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->isHidden()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace

CWnd* ActiveModalDialogObject() { return ModalDialogs().empty() ? nullptr : ModalDialogs().back(); }

const AFX_MSGMAP* CDialog::GetThisMessageMap() {
    static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, &kDialogEntries[0]};
    return &map;
}

const AFX_MSGMAP* CDialog::GetMessageMap() const { return GetThisMessageMap(); }

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() { DestroyDialogWindow(); }

// A second creation is refused while a window exists; its failure leaves the existing window
// untouched.
bool CDialog::CreateWindowFromTemplate(UINT nIDTemplate, CWnd* pParentWnd) {
    if (m_window || !HasWindowSystem()) return false;
    const auto dialogTemplate = LoadDialogTemplate(static_cast<int>(nIDTemplate));
    return dialogTemplate && CreateWindowFromTemplate(*dialogTemplate, pParentWnd);
}

bool CDialog::CreateWindowFromTemplate(const DialogTemplate& dialogTemplate, CWnd* pParentWnd) {
    if (m_window || !HasWindowSystem()) return false;
    // An owned dialog without a parent is owned by the main window, as the framework does.
    CWnd* owner = pParentWnd;
    // DoModal sets m_bModal before it comes here, because this choice depends on it. The owner
    // found here serves for stacking alone: Create below still gets the caller's pParentWnd, null
    // or not.
    if (owner == nullptr && m_bModal && AfxGetMainWnd() != this) owner = AfxGetMainWnd();
    m_window = DialogWindow::Create(*this, dialogTemplate, pParentWnd, QtOwnerWidget(owner));
    if (!m_window) return false;
    // The handle is the DialogWindow's own address; DestroyDialogWindow compares against it before
    // it detaches. The result and the ended flag are reset below so that one CDialog object can be
    // run several times.
    Attach(m_window.get());
    m_window->ApplyMinMaxInfo();
    m_nModalResult = -1;
    m_bEnded = false;
    return true;
}

// The order matters: the loop is reached through the window, so it is told to exit first, then the
// handle is detached, then the window is freed. A dialog destroyed without EndDialog leaves its
// loop with -1.
void CDialog::DestroyDialogWindow() {
    if (!m_window) return;
    if (QEventLoop* loop = m_window->ModalLoop()) loop->exit(m_nModalResult);
    if (m_hWnd == m_window.get()) Detach();
    m_window.reset();
}

INT_PTR CDialog::DoModal() {
    m_bModal = true;
    if (!CreateWindowFromTemplate(m_nIDTemplate, m_pParentWnd)) {
        m_bModal = false;
        return -1;
    }
    m_window->Widget()->setWindowModality(Qt::ApplicationModal);
    // The window the user worked in gets the keyboard back when this one closes (without a window
    // manager nobody else would give it back).
    const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    // Entered before OnInitDialog, so that ActiveModalDialogObject already gives this dialog to
    // code called from there.
    ModalDialogs().push_back(this);
    const BOOL focusFirst = OnInitDialog();
    // OnInitDialog may have called EndDialog or destroyed the window. No loop exists yet to be
    // stopped then, so the dialog is neither shown nor run, and the stored result is returned.
    if (!m_bEnded && m_window) {
        ShowWindow(SW_SHOW);
        if (focusFirst) FocusFirstTabStop(*m_window);
        QEventLoop loop;
        m_window->SetModalLoop(&loop);
        loop.exec(QEventLoop::DialogExec);
        // The loop lives on this stack frame, so a window that outlasts it must forget it. The
        // window may also have been destroyed during the loop.
        if (m_window) m_window->SetModalLoop(nullptr);
    }
    // Removed by value, not from the end, so the right entry goes whatever the order in which
    // nested dialogs finish.
    std::erase(ModalDialogs(), this);
    DestroyDialogWindow();
    if (previouslyActive && previouslyActive->isVisible()) previouslyActive->activateWindow();
    m_bModal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_bModal = false;
    // Arguments that are given replace the stored ones for good; 0 and null keep what the
    // constructor or an earlier call set.
    if (nIDTemplate != 0) m_nIDTemplate = nIDTemplate;
    if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
    if (!CreateWindowFromTemplate(m_nIDTemplate, m_pParentWnd)) return FALSE;
    return InitModeless();
}

BOOL CDialog::CreateIndirect(const DialogTemplate& dialogTemplate, CWnd* pParentWnd) {
    m_bModal = false;
    if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
    if (!CreateWindowFromTemplate(dialogTemplate, m_pParentWnd)) return FALSE;
    return InitModeless();
}

// The result is TRUE even when OnInitDialog ended the dialog or destroyed its window; the window
// is just not shown then.
BOOL CDialog::InitModeless() {
    const BOOL focusFirst = OnInitDialog();
    if (m_window && !m_bEnded && (m_window->Style() & WS_VISIBLE)) {
        ShowWindow(SW_SHOW);
        if (focusFirst) FocusFirstTabStop(*m_window);
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The window is hidden here but not destroyed, so a handler that called this can still use it.
// m_bEnded carries the news to DoModal and InitModeless when no loop is running yet.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (!m_window) return;
    m_window->Hide();
    if (QEventLoop* loop = m_window->ModalLoop()) loop->exit(nResult);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The low word holds the control's id, the high word the notification. BN_CLICKED is 0, so a
    // plain command passes too: wParam 2 splits into 0 and IDCANCEL and reaches OnCancel.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDOK:
                OnOK();
                return 0;
            case IDCANCEL:
                OnCancel();
                return 0;
            default:
                break;
        }
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
