// CWnd's window operations on the window system's windows (the framework forwards them here).
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "platform/qt/cdialog.h"
#include "platform/qt/qt_window_operations.h"
#include "platform/qt/dialog_layout.h"
#include "platform/qt/qt_window.h"
#include "platform/resources/window_styles.h"

using qt_window::ControlWindow;
using qt_window::DialogWindow;
using qt_window::DialogWindowOf;
using qt_window::QtWindow;
using qt_window::QtWindowOf;

namespace {

// Carries out CWnd's window calls on Qt widgets. Nearly every call first turns its handle into a
// QtWindow, or into the dialog or control it stands for, and gives a zero, empty or null result
// when there is none. Dialogs and controls then often part ways: a dialog has a frame, a painted
// surface and a system menu, while a control is a plain child widget whose dialog looks after it.
// Whether a window is visible, enabled or minimised is read from the widget itself, so that state
// has one source; other style bits come from the window's stored style.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Any control, including those without an id.
ControlWindow* AnyControlOf(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    // A dialog's handle also finds a QtWindow; the cast turns it into null, so callers can use
    // this to tell the two apart.
    return window ? dynamic_cast<ControlWindow*>(window) : nullptr;
}

// A RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself, so the edges are computed from the size. A QRect at x 10 with width 100 has right() 109
// but gives RECT right 110.
RECT ToRect(const QRect& rect) { return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }

// Shows the caption on the control the way its kind shows captions.
void ShowCaption(ControlWindow& control, const std::string& caption) {
    QWidget* widget = control.Widget();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // Buttons get the caption with its & marks, which Qt reads as mnemonics itself; group
        // boxes get it with the marks removed.
        button->setText(ToQString(caption));
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(ToQString(CaptionWithoutMnemonics(caption)));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A label of another kind keeps what it shows. For a text, SS_NOPREFIX means that & is an
        // ordinary character and must stay.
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
    // Exclusiveness is lifted only for clearing. When a button is being checked it stays on, so
    // that the group clears the button checked before.
    if (exclusive && !checked) group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked) group->setExclusive(true);
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

BOOL QtWindowOperations::PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr || window->Widget() == nullptr) return FALSE;
    HWND target = hWnd;
    // The message is queued and handled when the event loop gets to it, after this call has
    // returned. The handle is looked up again then, since the window may have been destroyed
    // meanwhile. wParam and lParam travel as plain values, so anything they point to must live
    // until delivery.
    QMetaObject::invokeMethod(
        window->Widget(),
        [target, message, wParam, lParam] {
            qt_window::EventScope scope;
            if (QtWindow* alive = QtWindowOf(target)) alive->Object()->SendMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    // TRUE means the message was queued, not that it was handled.
    return TRUE;
}

// ---- controls -----------------------------------------------------------------------------------

CWnd* QtWindowOperations::DialogItem(HWND hWnd, int nID) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    if (dialog == nullptr) return nullptr;
    ControlWindow* control = dialog->ControlById(nID);
    return control ? control->Object() : nullptr;
}

int QtWindowOperations::ControlId(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    return window ? window->ControlId() : 0;
}

BOOL QtWindowOperations::IsWindow(HWND hWnd) { return QtWindowOf(hWnd) != nullptr ? TRUE : FALSE; }

CWnd* QtWindowOperations::Parent(HWND hWnd) {
    // A control's parent is the dialog that holds it, even where the control stands inside a group
    // box on screen.
    if (ControlWindow* control = AnyControlOf(hWnd)) return control->Dialog().Object();
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) return dialog->Parent();
    return nullptr;
}

BOOL QtWindowOperations::EnableWindow(HWND hWnd, BOOL bEnable) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return FALSE;
    QWidget* widget = window->Widget();
    // The result tells the state before the change, so it is read first. Qt counts a widget as
    // disabled when an ancestor is, so a control in a disabled dialog reports TRUE here even if it
    // was not disabled itself.
    const bool wasDisabled = !widget->isEnabled();
    widget->setEnabled(bEnable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL QtWindowOperations::IsWindowEnabled(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    return window && window->Widget()->isEnabled() ? TRUE : FALSE;
}

BOOL QtWindowOperations::IsWindowVisible(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    // Qt calls a child visible only when its ancestors are shown too, so a control of a hidden
    // dialog gives FALSE.
    return window && window->Widget()->isVisible() ? TRUE : FALSE;
}

void QtWindowOperations::SetWindowText(HWND hWnd, const std::string& text) {
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) {
        dialog->Widget()->setWindowTitle(ToQString(text));
    } else if (ControlWindow* control = AnyControlOf(hWnd)) {
        // The control receives the caption whole; ShowCaption then may strip the mnemonic marks
        // for display.
        control->SetCaption(text);
        ShowCaption(*control, text);
    }
}

CString QtWindowOperations::WindowText(HWND hWnd) {
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) return CString(dialog->Widget()->windowTitle().toStdString());
    if (ControlWindow* control = AnyControlOf(hWnd)) {
        // A drop-down list's text is its chosen item's.
        if (auto* box = qobject_cast<QComboBox*>(control->Widget())) return CString(box->currentText().toUtf8().toStdString());
        // Taken from the template's caption rather than the widget, whose text may have lost its
        // mnemonic marks in ShowCaption.
        return CString(control->Template().caption);
    }
    return CString();
}

// ---- geometry -------------------------------------------------------------------------------------

RECT QtWindowOperations::WindowRect(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return RECT{};
    QWidget* widget = window->Widget();
    // A top-level window's rectangle includes its title bar and borders, which geometry() would
    // leave out.
    if (widget->isWindow()) return ToRect(widget->frameGeometry());
    // A control's own position is relative to its parent widget, so its corner is mapped to the
    // screen.
    return ToRect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

RECT QtWindowOperations::ClientRect(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return RECT{};
    // size() leaves the frame out, so for dialogs this is the client area alone.
    const QSize size = window->Widget()->size();
    return RECT{0, 0, size.width(), size.height()};
}

void QtWindowOperations::ClientToScreen(HWND hWnd, POINT& point) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return;
    const QPoint global = window->Widget()->mapToGlobal(QPoint(point.x, point.y));
    point = POINT{global.x(), global.y()};
}

void QtWindowOperations::ScreenToClient(HWND hWnd, POINT& point) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return;
    const QPoint local = window->Widget()->mapFromGlobal(QPoint(point.x, point.y));
    point = POINT{local.x(), local.y()};
}

void QtWindowOperations::MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return;
    QWidget* widget = window->Widget();
    if (widget->isWindow()) {
        // The rectangle is the outer frame: the client area is what is left inside the frame.
        const QRect frame = widget->frameGeometry();
        const QRect client = widget->geometry();
        // The frame's thickness is the outer size less the client size. With an outer width of 408
        // and a client width of 400 the frame takes 8, so asking for nWidth 308 gives a client
        // width of 300.
        const int frameWidth = frame.width() - client.width();
        const int frameHeight = frame.height() - client.height();
        // The client area keeps at least one pixel each way, even when the requested size is
        // smaller than the frame.
        const QSize clientSize(std::max(nWidth - frameWidth, 1), std::max(nHeight - frameHeight, 1));
        // For a top-level widget move() places the frame's corner, matching the outer rectangle
        // given, so x and y need no correction.
        widget->move(x, y);
        // A dialog without a sizing border gets a fixed size, so the user still cannot resize it;
        // plain resize() would not move the limits set by an earlier setFixedSize().
        if (window->Style() & WS_THICKFRAME)
            widget->resize(clientSize);
        else
            widget->setFixedSize(clientSize);
        DialogWindow& dialog = window->Dialog();
        // The surface is brought to the new size before the whole client area is marked for
        // repainting.
        dialog.SyncSurfaceSize();
        if (bRepaint) dialog.InvalidateAll(true);
        return;
    }
    // Read before setGeometry, after which the area the control leaves could no longer be known.
    const QRect before = widget->geometry();
    // Here x and y are in the parent widget's coordinates, not the screen's. A negative size
    // becomes 0.
    widget->setGeometry(x, y, std::max(nWidth, 0), std::max(nHeight, 0));
    if (bRepaint) {
        // What the control covered before is the dialog's to repaint.
        window->Dialog().Invalidate(before, true);
        widget->update();
    }
}

// ---- painting -----------------------------------------------------------------------------------

void QtWindowOperations::InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return;
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) {
        // No rectangle means the whole client area. Otherwise the RECT's exclusive right and
        // bottom lose one pixel, because a QRect made from two points includes both: 0, 0, 10, 10
        // becomes the points (0, 0) and (9, 9), still 10 by 10 pixels.
        if (lpRect == nullptr)
            dialog->InvalidateAll(bErase != FALSE);
        else
            dialog->Invalidate(QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)),
                               bErase != FALSE);
        return;
    }
    // A control is repainted whole by Qt, so the rectangle and the erase flag play no part.
    window->Widget()->update();
}

void QtWindowOperations::UpdateWindow(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return;
    // The dialog's pending painting runs now, inside this call, so its surface is up to date
    // before it goes on screen. The update() after it only schedules the widget's repaint.
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) dialog->RunPendingPaint();
    window->Widget()->update();
}

// ---- showing --------------------------------------------------------------------------------------

BOOL QtWindowOperations::ShowWindow(HWND hWnd, int nCmdShow) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return FALSE;
    QWidget* widget = window->Widget();
    // Taken before showing or hiding, since the result is the earlier state.
    const bool wasVisible = widget->isVisible();
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) {
        if (nCmdShow == SW_HIDE)
            dialog->Hide();
        else
            dialog->Show(nCmdShow);
    } else {
        // A control is only shown or hidden; commands such as minimise and maximise have a meaning
        // for dialogs alone.
        widget->setVisible(nCmdShow != SW_HIDE);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL QtWindowOperations::IsIconic(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    // isWindow() keeps controls out: only a top-level window can be an icon.
    return window && window->Widget()->isWindow() && window->Widget()->isMinimized() ? TRUE : FALSE;
}

BOOL QtWindowOperations::IsZoomed(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    return window && window->Widget()->isWindow() && window->Widget()->isMaximized() ? TRUE : FALSE;
}

CMenu* QtWindowOperations::SystemMenu(HWND hWnd, BOOL bRevert) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    return dialog ? dialog->SystemMenu(bRevert != FALSE) : nullptr;
}

HICON QtWindowOperations::Icon(HWND hWnd, BOOL bBigIcon) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    return dialog ? dialog->Icon(bBigIcon != FALSE) : nullptr;
}

BOOL QtWindowOperations::EnableToolTips(HWND hWnd, BOOL bEnable) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return FALSE;
    // Tool tips are switched for the dialog as a whole, so a control's handle changes the setting
    // of the dialog it belongs to.
    DialogWindow& dialog = window->Dialog();
    const bool previous = dialog.ToolTipsEnabled();
    dialog.SetToolTipsEnabled(bEnable != FALSE);
    return previous ? TRUE : FALSE;
}

// ---- focus and buttons ------------------------------------------------------------------------------

CWnd* QtWindowOperations::Focus() { return qt_window::ObjectOfWidget(QApplication::focusWidget()); }

void QtWindowOperations::SetFocus(HWND hWnd) {
    if (QtWindow* window = QtWindowOf(hWnd)) window->Widget()->setFocus(Qt::OtherFocusReason);
}

void QtWindowOperations::CheckDlgButton(HWND hWnd, int nIDButton, UINT nCheck) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    ControlWindow* control = dialog ? dialog->ControlById(nIDButton) : nullptr;
    // Any value but BST_UNCHECKED checks the button; there is no third state.
    if (control) SetChecked(*dialog, *control, nCheck != BST_UNCHECKED);
}

UINT QtWindowOperations::IsDlgButtonChecked(HWND hWnd, int nIDButton) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    ControlWindow* control = dialog ? dialog->ControlById(nIDButton) : nullptr;
    auto* button = control ? qobject_cast<QAbstractButton*>(control->Widget()) : nullptr;
    // A missing control, one that is no button and a plain push button all count as unchecked.
    return button && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void QtWindowOperations::CheckRadioButton(HWND hWnd, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    if (dialog == nullptr) return;
    for (const auto& control : dialog->Controls()) {
        const int id = control->ControlId();
        // Both ends of the id range are included, and controls of other kinds inside it are left
        // alone.
        if (id < nIDFirstButton || id > nIDLastButton || control->Template().kind != ControlKind::AutoRadioButton) continue;
        // Each radio button in the range is set explicitly, so the result does not depend on how
        // they are grouped. For ids 100 to 102 with 101 chosen, 100 and 102 are cleared and 101 is
        // checked; an nIDCheckButton outside the range clears them all.
        SetChecked(*dialog, *control, id == nIDCheckButton);
    }
}

DWORD QtWindowOperations::Style(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return 0;
    QWidget* widget = window->Widget();
    // The stored copies of these three bits may be out of date, so they are dropped and set again
    // from the widget.
    DWORD style = window->Style() & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
    if (widget->isVisible()) style |= WS_VISIBLE;
    if (!widget->isEnabled()) style |= WS_DISABLED;
    if (widget->isWindow() && widget->isMinimized()) style |= WS_MINIMIZE;
    return style;
}

DWORD QtWindowOperations::ExStyle(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    return window ? window->ExStyle() : 0;
}

BOOL QtWindowOperations::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd) {
    QtWindow* window = QtWindowOf(hWnd);
    if (window == nullptr) return FALSE;
    // These follow the window itself (Style() reads them from it).
    constexpr DWORD kStateBits = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE;
    const DWORD before = window->Style();
    // Bits are removed before others are added, so a bit in both masks ends up set. The state bits
    // are masked out of the result and put back as they were: asking to remove only WS_VISIBLE
    // leaves the style equal to `before` and gives FALSE. Showing and enabling go through
    // ShowWindow and EnableWindow.
    const DWORD after = (((before & ~dwRemove) | dwAdd) & ~kStateBits) | (before & kStateBits);
    if (after == before) return FALSE;
    if (DialogWindow* dialog = DialogWindowOf(hWnd))
        dialog->SetStyle(after);
    else if (ControlWindow* control = AnyControlOf(hWnd))
        control->SetStyle(after);
    return TRUE;
}

BOOL QtWindowOperations::DestroyWindow(HWND hWnd) {
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) {
        // The CDialog owns its DialogWindow, so destruction goes through it; `dialog` must not be
        // used after this call.
        dialog->Owner().DestroyDialogWindow();
        return TRUE;
    }
    if (ControlWindow* control = AnyControlOf(hWnd)) {
        // The dialog keeps the list of its controls, so it does the removal; `control` must not be
        // used afterwards.
        control->Dialog().DestroyControl(control);
        return TRUE;
    }
    return FALSE;
}

// ---- mouse capture --------------------------------------------------------------------------------

void QtWindowOperations::SetCapture(HWND hWnd) {
    // Only a dialog can take the capture; for a control's handle nothing happens.
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) dialog->TakeMouseCapture();
}

BOOL QtWindowOperations::ReleaseCapture() { return DialogWindow::ReleaseMouseCapture() ? TRUE : FALSE; }

CWnd* QtWindowOperations::Capture() {
    DialogWindow* holder = DialogWindow::MouseCaptureHolder();
    return holder ? holder->Object() : nullptr;
}

// ---- keyboard state, dropped files ------------------------------------------------------------------

SHORT QtWindowOperations::KeyState(int nVirtKey) { return DialogWindow::KeyState(nVirtKey); }

void QtWindowOperations::DragAcceptFiles(HWND hWnd, BOOL bAccept) {
    if (DialogWindow* dialog = DialogWindowOf(hWnd)) dialog->SetAcceptsFiles(bAccept != FALSE);
}

// ---- screens ----------------------------------------------------------------------------------------

namespace {

// A monitor handle is the screen's address in disguise; ScreenOf turns it back.
HMONITOR MonitorOf(QScreen* screen) { return reinterpret_cast<HMONITOR>(screen); }

// Compares the handle with the present screens instead of casting it back, so a handle kept after
// its screen was unplugged is not dereferenced.
QScreen* ScreenOf(HMONITOR monitor) {
    for (QScreen* screen : QGuiApplication::screens())
        if (MonitorOf(screen) == monitor) return screen;
    return nullptr;  // not a screen, or one that has gone
}

// The window's rectangle on the desktop, empty for a handle that is no window of ours.
QRect DesktopRectOf(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    // MonitorFromWindow recognises this empty rectangle by isNull().
    if (window == nullptr) return QRect();
    QWidget* widget = window->Widget();
    return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// How far the point is from the rectangle (0 inside), squared.
qint64 DistanceSquared(const QRect& rect, QPoint point) {
    // right() and bottom() are the last pixels inside. For a screen spanning x 0 to 1919 and a
    // point at x 2000 level with it, dx is 81 and the result 6561. The sum is 64-bit because
    // squares of desktop distances can outgrow an int.
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x() : point.x() > rect.right() ? point.x() - rect.right() : 0;
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y() : point.y() > rect.bottom() ? point.y() - rect.bottom() : 0;
    return dx * dx + dy * dy;
}

}  // namespace

HMONITOR QtWindowOperations::MonitorFromWindow(HWND hWnd, DWORD dwFlags) {
    const QRect rect = DesktopRectOf(hWnd);
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = rect & screen->geometry();
        const qint64 area = overlap.isEmpty() ? 0 : qint64{overlap.width()} * overlap.height();
        // The screen showing the largest part of the window wins: an overlap of 300 x 400 (120000)
        // beats one of 100 x 400 (40000). On a tie the earlier screen in the list stays, and an
        // area of 0 never counts.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best != nullptr) return MonitorOf(best);
    // From here on the window touches no screen, and only now do the flags matter. An empty
    // rectangle has no position to measure from, so "nearest" falls back to the primary screen.
    if (dwFlags == MONITOR_DEFAULTTOPRIMARY || (dwFlags == MONITOR_DEFAULTTONEAREST && rect.isNull()))
        return MonitorOf(QGuiApplication::primaryScreen());
    if (dwFlags != MONITOR_DEFAULTTONEAREST) return nullptr;
    qint64 nearest = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const qint64 distance = DistanceSquared(screen->geometry(), rect.center());
        // `best` is still null at the first screen, which is therefore taken whatever its
        // distance; the starting 0 in `nearest` is never compared. Distances run from the middle
        // of the window.
        if (best == nullptr || distance < nearest) {
            best = screen;
            nearest = distance;
        }
    }
    // Null when there are no screens at all.
    return MonitorOf(best);
}

BOOL QtWindowOperations::MonitorInfo(HMONITOR hMonitor, MONITORINFO* lpmi) {
    QScreen* screen = ScreenOf(hMonitor);
    // Leaves *lpmi untouched when the handle matches no present screen.
    if (screen == nullptr) return FALSE;
    lpmi->rcMonitor = ToRect(screen->geometry());
    // The work area is the screen less what the desktop reserves, such as a task bar or panel.
    lpmi->rcWork = ToRect(screen->availableGeometry());
    lpmi->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL QtWindowOperations::PrimaryWorkArea(RECT* lpRect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt has no primary screen when no display is connected; *lpRect then keeps its old contents.
    if (screen == nullptr) return FALSE;
    *lpRect = ToRect(screen->availableGeometry());
    return TRUE;
}
