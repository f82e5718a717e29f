// The window operations of CWnd, on the window system's windows.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QWindow>

#include <algorithm>

#include "platform/qt/cdialog.h"
#include "platform/qt/dialog_layout.h"
#include "platform/qt/qt_window.h"
#include "platform/resources/window_styles.h"

using qt_window::ControlWindow;
using qt_window::DialogWindow;
using qt_window::DialogWindowOf;
using qt_window::QtWindow;
using qt_window::QtWindowOf;

namespace {

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Any control, including those without an id.
ControlWindow* AnyControlOf(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    return window ? dynamic_cast<ControlWindow*>(window) : nullptr;
}

RECT ToRect(const QRect& rect) { return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }

// Shows the caption on the control the way its kind shows captions.
void ShowCaption(ControlWindow& control, const std::string& caption) {
    QWidget* widget = control.Widget();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(ToQString(caption));
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(ToQString(CaptionWithoutMnemonics(caption)));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (control.Template().kind == ControlKind::LText)
            label->setText(ToQString((control.Style() & SS_NOPREFIX) ? caption : CaptionWithoutMnemonics(caption)));
    }
}

// Sets a button's check without the exclusive group refusing to clear its checked button.
void SetChecked(DialogWindow& dialog, ControlWindow& control, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(control.Widget());
    if (button == nullptr || !button->isCheckable()) return;
    QButtonGroup* group = dialog.GroupOf(control);
    const bool exclusive = group && group->exclusive();
    if (exclusive && !checked) group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked) group->setExclusive(true);
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr || window->Widget() == nullptr) return FALSE;
    HWND target = m_hWnd;
    QMetaObject::invokeMethod(
        window->Widget(),
        [target, message, wParam, lParam] {
            qt_window::EventScope scope;
            if (QtWindow* alive = QtWindowOf(target)) alive->Object()->SendMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

// ---- controls -----------------------------------------------------------------------------------

CWnd* CWnd::GetDlgItem(int nID) const {
    DialogWindow* dialog = DialogWindowOf(m_hWnd);
    if (dialog == nullptr) return nullptr;
    ControlWindow* control = dialog->ControlById(nID);
    return control ? control->Object() : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    return window ? window->ControlId() : 0;
}

int GetDlgCtrlID(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    return window ? window->ControlId() : 0;
}

BOOL IsWindow(HWND hWnd) { return QtWindowOf(hWnd) != nullptr ? TRUE : FALSE; }

CWnd* CWnd::GetParent() const {
    if (ControlWindow* control = AnyControlOf(m_hWnd)) return control->Dialog().Object();
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) return dialog->Parent();
    return nullptr;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return FALSE;
    QWidget* widget = window->Widget();
    const bool wasDisabled = !widget->isEnabled();
    widget->setEnabled(bEnable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    return window && window->Widget()->isEnabled() ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    return window && window->Widget()->isVisible() ? TRUE : FALSE;
}

void CWnd::SetWindowText(LPCSTR lpszString) {
    const std::string text = lpszString ? lpszString : "";
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) {
        dialog->Widget()->setWindowTitle(ToQString(text));
    } else if (ControlWindow* control = AnyControlOf(m_hWnd)) {
        control->SetCaption(text);
        ShowCaption(*control, text);
    }
}

void CWnd::GetWindowText(CString& rString) const {
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd))
        rString = CString(dialog->Widget()->windowTitle().toStdString());
    else if (ControlWindow* control = AnyControlOf(m_hWnd))
        rString = CString(control->Template().caption);
    else
        rString.Empty();
}

int CWnd::GetWindowTextLength() const {
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

// ---- geometry -------------------------------------------------------------------------------------

void CWnd::GetWindowRect(LPRECT lpRect) const {
    if (lpRect == nullptr) return;
    *lpRect = RECT{};
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return;
    QWidget* widget = window->Widget();
    if (widget->isWindow()) {
        *lpRect = ToRect(widget->frameGeometry());
    } else {
        *lpRect = ToRect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    }
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    if (lpRect == nullptr) return;
    *lpRect = RECT{};
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return;
    const QSize size = window->Widget()->size();
    *lpRect = RECT{0, 0, size.width(), size.height()};
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr || lpPoint == nullptr) return;
    const QPoint global = window->Widget()->mapToGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = POINT{global.x(), global.y()};
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    if (lpRect == nullptr) return;
    POINT topLeft{lpRect->left, lpRect->top};
    POINT bottomRight{lpRect->right, lpRect->bottom};
    ClientToScreen(&topLeft);
    ClientToScreen(&bottomRight);
    *lpRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr || lpPoint == nullptr) return;
    const QPoint local = window->Widget()->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = POINT{local.x(), local.y()};
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
    if (lpRect == nullptr) return;
    POINT topLeft{lpRect->left, lpRect->top};
    POINT bottomRight{lpRect->right, lpRect->bottom};
    ScreenToClient(&topLeft);
    ScreenToClient(&bottomRight);
    *lpRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return;
    QWidget* widget = window->Widget();
    if (widget->isWindow()) {
        // The rectangle is the outer frame: the client area is what is left inside the frame.
        const QRect frame = widget->frameGeometry();
        const QRect client = widget->geometry();
        const int frameWidth = frame.width() - client.width();
        const int frameHeight = frame.height() - client.height();
        const QSize clientSize(std::max(nWidth - frameWidth, 1), std::max(nHeight - frameHeight, 1));
        widget->move(x, y);
        if (window->Style() & WS_THICKFRAME)
            widget->resize(clientSize);
        else
            widget->setFixedSize(clientSize);
        DialogWindow& dialog = window->Dialog();
        dialog.SyncSurfaceSize();
        if (bRepaint) dialog.InvalidateAll(true);
        return;
    }
    const QRect before = widget->geometry();
    widget->setGeometry(x, y, std::max(nWidth, 0), std::max(nHeight, 0));
    if (bRepaint) {
        // What the control covered before is the dialog's to repaint.
        window->Dialog().Invalidate(before, true);
        widget->update();
    }
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    if (lpRect == nullptr) return;
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

// ---- painting -----------------------------------------------------------------------------------

void CWnd::Invalidate(BOOL bErase) { InvalidateRect(nullptr, bErase); }

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return;
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) {
        if (lpRect == nullptr)
            dialog->InvalidateAll(bErase != FALSE);
        else
            dialog->Invalidate(QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)),
                               bErase != FALSE);
        return;
    }
    window->Widget()->update();
}

void CWnd::UpdateWindow() {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return;
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) dialog->RunPendingPaint();
    window->Widget()->update();
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate) {
    if (QtWindowOf(m_hWnd) == nullptr) return FALSE;
    InvalidateRect(lpRectUpdate, TRUE);
    UpdateWindow();
    return TRUE;
}

// ---- showing --------------------------------------------------------------------------------------

BOOL CWnd::ShowWindow(int nCmdShow) {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return FALSE;
    QWidget* widget = window->Widget();
    const bool wasVisible = widget->isVisible();
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) {
        if (nCmdShow == SW_HIDE)
            dialog->Hide();
        else
            dialog->Show(nCmdShow);
    } else {
        widget->setVisible(nCmdShow != SW_HIDE);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    return window && window->Widget()->isWindow() && window->Widget()->isMinimized() ? TRUE : FALSE;
}

BOOL CWnd::IsZoomed() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    return window && window->Widget()->isWindow() && window->Widget()->isMaximized() ? TRUE : FALSE;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    DialogWindow* dialog = DialogWindowOf(m_hWnd);
    return dialog ? dialog->SystemMenu(bRevert != FALSE) : nullptr;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (QtWindowOf(m_hWnd) == nullptr) return nullptr;
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    DialogWindow* dialog = DialogWindowOf(m_hWnd);
    return dialog ? dialog->Icon(bBigIcon != FALSE) : nullptr;
}

BOOL CWnd::EnableToolTips(BOOL bEnable) {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return FALSE;
    DialogWindow& dialog = window->Dialog();
    const bool previous = dialog.ToolTipsEnabled();
    dialog.SetToolTipsEnabled(bEnable != FALSE);
    return previous ? TRUE : FALSE;
}

// ---- focus and buttons ------------------------------------------------------------------------------

CWnd* CWnd::GetFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) return nullptr;
    for (DialogWindow* dialog : qt_window::LiveDialogs()) {
        if (ControlWindow* control = dialog->ControlOfWidget(focused)) return control->Object();
        if (dialog->Widget() == focused) return dialog->Object();
    }
    return nullptr;
}

CWnd* CWnd::SetFocus() {
    QtWindow* window = QtWindowOf(m_hWnd);
    CWnd* previous = GetFocus();
    if (window != nullptr) window->Widget()->setFocus(Qt::OtherFocusReason);
    return previous;
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    DialogWindow* dialog = DialogWindowOf(m_hWnd);
    ControlWindow* control = dialog ? dialog->ControlById(nIDButton) : nullptr;
    if (control) SetChecked(*dialog, *control, nCheck != BST_UNCHECKED);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    DialogWindow* dialog = DialogWindowOf(m_hWnd);
    ControlWindow* control = dialog ? dialog->ControlById(nIDButton) : nullptr;
    auto* button = control ? qobject_cast<QAbstractButton*>(control->Widget()) : nullptr;
    return button && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    DialogWindow* dialog = DialogWindowOf(m_hWnd);
    if (dialog == nullptr) return;
    for (const auto& control : dialog->Controls()) {
        const int id = control->ControlId();
        if (id < nIDFirstButton || id > nIDLastButton || control->Template().kind != ControlKind::AutoRadioButton) continue;
        SetChecked(*dialog, *control, id == nIDCheckButton);
    }
}

DWORD CWnd::GetStyle() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    if (window == nullptr) return 0;
    QWidget* widget = window->Widget();
    DWORD style = window->Style() & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
    if (widget->isVisible()) style |= WS_VISIBLE;
    if (!widget->isEnabled()) style |= WS_DISABLED;
    if (widget->isWindow() && widget->isMinimized()) style |= WS_MINIMIZE;
    return style;
}

DWORD CWnd::GetExStyle() const {
    QtWindow* window = QtWindowOf(m_hWnd);
    return window ? window->ExStyle() : 0;
}

BOOL CWnd::DestroyWindow() {
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) {
        dialog->Owner().DestroyDialogWindow();
        return TRUE;
    }
    if (ControlWindow* control = AnyControlOf(m_hWnd)) {
        control->Dialog().DestroyControl(control);
        return TRUE;
    }
    return FALSE;
}

// ---- mouse capture --------------------------------------------------------------------------------

CWnd* CWnd::SetCapture() {
    CWnd* previous = GetCapture();
    if (DialogWindow* dialog = DialogWindowOf(m_hWnd)) dialog->TakeMouseCapture();
    return previous;
}

BOOL ReleaseCapture() { return DialogWindow::ReleaseMouseCapture() ? TRUE : FALSE; }

CWnd* GetCapture() {
    DialogWindow* holder = DialogWindow::MouseCaptureHolder();
    return holder ? holder->Object() : nullptr;
}
