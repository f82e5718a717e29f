/*
 * Makes Qt widgets from dialog templates and translates between Qt events and framework messages.
 * Events enter through DialogWidget and the event filters and go as messages to the dialog's CWnd
 * object; what falls through to DefaultWindowProc acts on the widget again. Drawing goes to a
 * pixel surface in memory, brought up to date by WM_PAINT before the widget copies it to the
 * screen. Registries of live windows let a bare handle be checked before use, and the EventScope
 * depth decides whether a dying dialog's widget is deleted at once or later.
 */
#include "platform/qt/qt_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/qt/cdialog.h"
#include "platform/framework/ccombobox.h"
#include "platform/framework/dropped_files.h"
#include "platform/gdi/window_dc.h"
#include "platform/gdi/icon.h"
#include "platform/qt/combo_box.h"
#include "platform/qt/dialog_layout.h"
#include "platform/qt/dialog_text.h"
#include "platform/resources/string_table.h"
#include "platform/resources/window_styles.h"

namespace qt_window {

namespace {

// The number of EventScopes open on the stack. Above zero a Qt handler may still be running
// further up, so a widget must not be deleted directly.
int g_eventDepth = 0;
// The one dialog that holds the mouse capture, or null. The dialog's destructor gives the capture
// up, so this does not outlast its holder.
DialogWindow* g_mouseCapture = nullptr;

// Maps a window's address, which serves as its HWND, back to the QtWindow. A handle is looked up
// by its value alone, so one whose window is gone can be tested without touching it.
std::map<const WindowObject*, QtWindow*>& LiveWindows() {
    static std::map<const WindowObject*, QtWindow*> windows;
    return windows;
}

// The live dialogs in order of creation: Create appends and the destructor erases. Controls are
// found through their dialog and are not listed here.
std::vector<DialogWindow*>& Dialogs() {
    static std::vector<DialogWindow*> dialogs;
    return dialogs;
}

void Register(QtWindow* window) { LiveWindows()[window] = window; }
void Unregister(QtWindow* window) { LiveWindows().erase(window); }

// QRect's right and bottom are the last pixels inside, RECT's are one past them: a QRect at 0 that
// is 10 wide has right() 9 and becomes a RECT with right 10.
RECT ToRect(const QRect& rect) { return RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}; }

// Packs a colour as 0x00RRGGBB, the pixel layout of the Format_RGB32 image that paintEvent wraps
// around the surface: red 240, green 128, blue 0 gives 0x00F08000.
DWORD PixelOf(const QColor& colour) {
    return (static_cast<DWORD>(colour.red()) << 16) | (static_cast<DWORD>(colour.green()) << 8) |
           static_cast<DWORD>(colour.blue());
}

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A button that answers its mnemonic at once (Qt would animate a delayed click).
template <class Button>
class DialogButton : public Button {
public:
    using Button::Button;

protected:
    // A mnemonic arrives as a Shortcut event. The focus moves first, so the command's handler
    // already finds this button focused, and click() runs that handler before it returns. The
    // handler may destroy the dialog; the scope then defers the widget's deletion, and no member
    // is used after the click. Ambiguous shortcuts and disabled buttons are left to Qt.
    bool event(QEvent* event) override {
        EventScope scope;
        if (event->type() == QEvent::Shortcut) {
            auto* shortcut = static_cast<QShortcutEvent*>(event);
            if (!shortcut->isAmbiguous() && this->isEnabled()) {
                if (this->focusPolicy() != Qt::NoFocus) this->setFocus(Qt::ShortcutFocusReason);
                this->click();
                return true;
            }
        }
        return Button::event(event);
    }
};

}  // namespace

// The dialog's top-level widget: its client area shows the dialog's surface, and its events become the
// dialog's messages.
class DialogWidget : public QWidget {
public:
    // The surface covers the whole client area, so Qt is told not to fill a background first.
    // Mouse tracking is needed for WM_MOUSEMOVE while no button is pressed.
    DialogWidget(DialogWindow* owner, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_owner(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }
    // Called by the dialog's destructor. The handlers below test m_owner, so a widget waiting for
    // its deferred deletion no longer reaches the dead dialog.
    void Detach() { m_owner = nullptr; }
    // Null once the dialog is gone (the widget may outlive it until its deferred deletion).
    DialogWindow* Owner() const { return m_owner; }

    // Runs `action` on the dialog from the event loop, if the dialog still exists then.
    template <class Action>
    void Later(Action action) {
        // Two guards are at work: Qt drops the queued call if this widget is deleted first, and
        // the m_owner test covers a widget that has outlived its dialog.
        QMetaObject::invokeMethod(
            this, [this, action] { if (m_owner) action(*m_owner); }, Qt::QueuedConnection);
    }

protected:
    bool event(QEvent* event) override {
        // Held over the whole dispatch, because the specific handlers below run inside
        // QWidget::event. If one of them ends the dialog, the destructor sees the scope and leaves
        // this widget alive until the stack has unwound.
        EventScope scope;
        // Keys and tooltips reach the dialog through its ControlEventFilter.
        if (m_owner != nullptr && event->type() == QEvent::WindowActivate) SetForegroundWindowObject(m_owner);
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (m_owner == nullptr) return;
        // The paint message runs before the pixels are read: its handler draws into the surface,
        // and the size check in there may replace the pixel buffer altogether.
        m_owner->RunPendingPaint();
        const BitmapObject& surface = m_owner->Surface();
        if (!surface.IsDrawingSurface()) return;
        // The image wraps the surface's pixels without copying them, at four bytes a pixel, so it
        // must not outlive this call. Surface and client coordinates are the same, which is why
        // one rectangle serves as both source and target.
        const QImage image(reinterpret_cast<const uchar*>(surface.pixels.data()), surface.width, surface.height,
                           static_cast<qsizetype>(surface.width) * 4, QImage::Format_RGB32);
        QPainter painter(this);
        painter.drawImage(event->rect(), image, event->rect());
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_owner == nullptr) return;
        EventScope scope;
        // The surface takes the new size before WM_SIZE goes out, so that a handler which draws at
        // once has the new area to draw on.
        m_owner->SyncSurfaceSize();
        m_owner->SendSizeMessage();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (m_owner && event->type() == QEvent::WindowStateChange) {
            EventScope scope;
            m_owner->SendSizeMessage();  // minimised keeps the size, yet is a change of its own
        }
    }
    void wheelEvent(QWheelEvent* event) override {
        if (m_owner == nullptr) return event->ignore();
        EventScope scope;
        // The event stays unaccepted when no message was sent: the pointer was over a control or
        // outside the client area, or the turn had no vertical part.
        const bool sent = m_owner->WheelMessage(event->position().toPoint(), event->globalPosition().toPoint(),
                                                event->angleDelta().y(), event->buttons(), event->modifiers());
        event->setAccepted(sent);
    }
    // Only local files are taken, and only by a dialog that accepts them (CWnd::DragAcceptFiles).
    void dragEnterEvent(QDragEnterEvent* event) override { TakeFileDrag(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { TakeFileDrag(event); }
    void dropEvent(QDropEvent* event) override {
        std::vector<std::string> paths = LocalFilePaths(event->mimeData());
        if (m_owner == nullptr || !m_owner->AcceptsFiles() || paths.empty()) return event->ignore();
        event->acceptProposedAction();
        m_owner->PostDroppedFiles(std::move(paths), event->position().toPoint());
    }
    // Answers both entering and moving, as QDragEnterEvent derives from QDragMoveEvent. A drag
    // that mixes a file with a web address has an empty path list and is refused as a whole.
    void TakeFileDrag(QDragMoveEvent* event) {
        if (m_owner && m_owner->AcceptsFiles() && !LocalFilePaths(event->mimeData()).empty())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (m_owner && event->button() == Qt::LeftButton)
            m_owner->MouseMessage(WM_LBUTTONDOWN, event->position().toPoint(), event->buttons(), event->modifiers());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_owner) m_owner->MouseMessage(WM_MOUSEMOVE, event->position().toPoint(), event->buttons(), event->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_owner == nullptr) return;
        const QPoint position = event->position().toPoint();
        // Qt also delivers a release that happens outside the pressed window, so the right button
        // needs its own test that the pointer is still over bare client area before the menu
        // opens.
        if (event->button() == Qt::LeftButton) {
            m_owner->MouseMessage(WM_LBUTTONUP, position, event->buttons(), event->modifiers());
        } else if (event->button() == Qt::RightButton && rect().contains(position) && m_owner->ControlAt(position) == nullptr) {
            m_owner->OpenSystemMenu(event->globalPosition().toPoint());
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        EventScope scope;
        if (m_owner) m_owner->FocusChanged(true, event->reason());
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        EventScope scope;
        if (m_owner) m_owner->FocusChanged(false, event->reason());
    }
    void closeEvent(QCloseEvent* event) override {
        // The window manager's close button: the dialog decides, through its map.
        event->ignore();
        // Ignoring the event keeps the widget open. If no handler takes SC_CLOSE,
        // DefaultWindowProc turns it into an IDCANCEL command, the same one Escape sends.
        if (m_owner) m_owner->Object()->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

private:
    DialogWindow* m_owner;
};

namespace {

// Keys and tooltips of the controls go to their dialog first.
class ControlEventFilter : public QObject {
public:
    // Owned by the dialog's widget. One filter watches the widget itself and a second one watches
    // the controls, so both have to be detached when the dialog goes.
    ControlEventFilter(DialogWindow& dialog, QObject* parent) : QObject(parent), m_dialog(&dialog) {}
    void Detach() { m_dialog = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_dialog == nullptr) return false;
        EventScope scope;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::Wheel:
                // What GetKeyState tells while the messages this input causes are handled.
                DialogWindow::NoteInputModifiers(static_cast<QInputEvent*>(event)->modifiers());
                break;
            case QEvent::FocusOut:
                DialogWindow::NoteFocusLost(qobject_cast<QWidget*>(watched));
                break;
            default:
                break;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* target = qobject_cast<QWidget*>(watched);
            // Once, where the window gave the key (its focused widget, else itself): not again as a
            // control passes it on to the dialog.
            QWidget* focus = m_dialog->Widget()->focusWidget();
            if (target != (focus != nullptr ? focus : m_dialog->Widget())) return false;
            // The dialog's PreTranslateMessage has the first say, then the dialog keys such as
            // Escape and Return. A true from either stops the key here, and Qt's own handling by
            // the widget does not run.
            if (m_dialog->PreTranslateKey(key->key(), key->modifiers(), target)) return true;
            if (m_dialog->HandleDialogKey(key->key(), key->modifiers())) return true;
            // A key for the dialog's own client area (no control has the focus) goes to its map; the
            // controls keep theirs (arrows between radio buttons, Tab, mnemonics).
            return target == m_dialog->Widget() && m_dialog->KeyDownMessage(key->key(), key->modifiers(), key->isAutoRepeat());
        }
        if (event->type() == QEvent::ToolTip) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget == nullptr) return false;
            // The event is consumed, so Qt shows no tip of its own. The global position is passed
            // because the target may be a control or the dialog's widget, with different local
            // coordinates.
            m_dialog->ShowTooltip(widget, static_cast<QHelpEvent*>(event)->globalPos());
            return true;
        }
        return false;
    }

private:
    DialogWindow* m_dialog;
};

// Tells the dialog when its window first reaches the screen after being shown.
class ExposeFilter : public QObject {
public:
    ExposeFilter(DialogWindow& dialog, QObject* parent) : QObject(parent), m_dialog(&dialog) {}
    void Detach() { m_dialog = nullptr; }

protected:
    // Expose events come again whenever the window has to be redrawn, hence the ShowPending test.
    // The delivery is queued so that WM_SHOWWINDOW handlers do not run in the middle of exposing.
    // Should two deliveries get queued, the first clears the pending flag and the second does
    // nothing.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_dialog == nullptr || event->type() != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->isExposed() && m_dialog->ShowPending()) {
            QMetaObject::invokeMethod(
                this, [this] { if (m_dialog) m_dialog->DeliverPendingShow(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    DialogWindow* m_dialog;
};

// CustomizeWindowHint switches Qt's default decorations off, so that each style bit adds its own.
// WS_CAPTION with WS_SYSMENU gives a title bar with a menu and a close button, but no minimise or
// maximise button.
Qt::WindowFlags FlagsForStyle(DWORD style, bool hasQtParent) {
    Qt::WindowFlags flags = (hasQtParent ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (style & WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

}  // namespace

// ---- EventScope -----------------------------------------------------------------------------------

EventScope::EventScope() { ++g_eventDepth; }
// A count rather than a flag, because scopes nest: leaving a handler inside a nested event loop
// must not look like having left the outer one.
EventScope::~EventScope() { --g_eventDepth; }
bool EventScope::Inside() { return g_eventDepth > 0; }

// ---- lookup ---------------------------------------------------------------------------------------

QtWindow* QtWindowOf(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    const auto& windows = LiveWindows();
    // The handle is only compared as a key here, so an address that is no longer registered gives
    // null.
    const auto it = windows.find(hWnd);
    return it == windows.end() ? nullptr : it->second;
}

DialogWindow* DialogWindowOf(HWND hWnd) {
    QtWindow* window = QtWindowOf(hWnd);
    // A control id other than 0 already rules the window out. A control whose template id is 0
    // passes this test and is turned away by the cast below.
    if (window == nullptr || window->ControlId() != 0) return nullptr;
    return dynamic_cast<DialogWindow*>(window);
}

const std::vector<DialogWindow*>& LiveDialogs() { return Dialogs(); }

// The control is asked for first, and the lookup climbs through parents, so a widget inside a
// control counts as that control. The dialog's own widget belongs to no control and is matched by
// the second test; a widget of no live dialog gives null.
CWnd* ObjectOfWidget(const QWidget* widget) {
    if (widget == nullptr) return nullptr;
    for (DialogWindow* dialog : Dialogs()) {
        if (ControlWindow* control = dialog->ControlOfWidget(widget)) return control->Object();
        if (dialog->Widget() == widget) return dialog->Object();
    }
    return nullptr;
}

// ---- ControlWindow --------------------------------------------------------------------------------

namespace {
// The framework object of a control: its kind's class, so that GetDlgItem's result can be cast to it.
std::unique_ptr<CWnd> ControlObjectFor(ControlKind kind) {
    if (kind == ControlKind::ComboBox) return std::make_unique<CComboBox>();
    return std::make_unique<CWnd>();
}
}  // namespace

ControlWindow::ControlWindow(DialogWindow& dialog, const ControlTemplate& control, QWidget* widget)
    : m_dialog(dialog), m_template(control), m_widget(widget), m_object(ControlObjectFor(control.kind)) {
    // The handle is registered before the framework object receives it, so a lookup made from then
    // on succeeds.
    Register(this);
    m_object->Attach(this);
}

LRESULT ControlWindow::DefaultWindowProc(CWnd*, UINT message, WPARAM wParam, LPARAM lParam) {
    // Combo boxes are the one kind of control with default message handling here. For the others,
    // or when the widget is gone, the cast gives null and the answer is 0.
    if (auto* box = dynamic_cast<DialogComboBox*>(m_widget.data())) return box->Message(message, wParam, lParam);
    return 0;
}

// Undoes the constructor: the object lets go of the handle while this window still exists, and the
// registry entry goes last. The Qt widget is not deleted here; DestroyControl or the dialog's
// widget sees to that.
ControlWindow::~ControlWindow() {
    m_object->Detach();
    CWnd::ForgetTemporary(this);
    Unregister(this);
}

// Applies the focus policy and the end ellipsis to the live widget; the other bits are merely
// stored. Without WS_TABSTOP a button or combo box is passed over by Tab but still takes the focus
// from a click.
void ControlWindow::SetStyle(DWORD style) {
    m_template.style = style;
    if (IsButton() || m_template.kind == ControlKind::ComboBox)
        m_widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (auto* text = dynamic_cast<DialogText*>(m_widget.data())) text->SetEndEllipsis((style & SS_ENDELLIPSIS) != 0);
}

// These are the kinds that BuildControls makes as QAbstractButton, and its static_cast relies on
// that. A kind added here needs such a widget too.
bool ControlWindow::IsButton() const {
    return m_template.kind == ControlKind::AutoRadioButton || m_template.kind == ControlKind::AutoCheckBox ||
           m_template.kind == ControlKind::PushButton || m_template.kind == ControlKind::DefPushButton;
}

// ---- DialogWindow: making and destroying -----------------------------------------------------------

namespace {
// Stops a control's widget telling its dialog anything (the widget may outlive the dialog until its
// deferred deletion, and hiding it closes an open list).
void DetachControlWidget(QWidget* widget) {
    if (widget == nullptr) return;
    // Drops the clicked connection, whose lambda holds the dialog's address. A combo box reports
    // through a callback instead, which has to be cleared separately.
    widget->disconnect();
    if (auto* box = dynamic_cast<DialogComboBox*>(widget)) box->SetNotify(nullptr);
}

DialogComboBox* MakeComboBox(const ControlTemplate& control, QWidget* parent) {
    // The template's height is the box with its list dropped: the closed box is as high as its font
    // needs (its size hint), the list holds what is left of it.
    const RECT rect = ControlPixelRect(control);
    auto* box = new DialogComboBox(parent, (control.style & CBS_SORT) != 0, (control.style & WS_VSCROLL) != 0);
    // For a template at y 0 and 80 units high the rectangle is 130 pixels; if the closed box needs
    // 22, the list gets 108. A template lower than the closed box gives 0 rather than a negative
    // height.
    box->SetListHeight(std::max<int>(rect.bottom - rect.top - box->sizeHint().height(), 0));
    return box;
}
}  // namespace

DialogWindow::DialogWindow(CDialog& owner, const DialogTemplate& dialogTemplate, CWnd* parent)
    : m_owner(owner), m_template(dialogTemplate), m_parent(parent) {}

// The steps depend on each other: the surface takes its size from the widget and its fill from
// m_background, so both are set before it is made. The dialog is registered last, and until then
// DialogWindowOf and LiveDialogs do not find it.
std::unique_ptr<DialogWindow> DialogWindow::Create(CDialog& owner, const DialogTemplate& dialogTemplate, CWnd* parent,
                                                   QWidget* qtParent) {
    std::unique_ptr<DialogWindow> window(new DialogWindow(owner, dialogTemplate, parent));
    window->m_widget = std::make_unique<DialogWidget>(window.get(), qtParent, FlagsForStyle(dialogTemplate.style, qtParent != nullptr));
    QWidget* widget = window->m_widget.get();
    widget->setWindowTitle(ToQString(dialogTemplate.caption));
    QFont font = QApplication::font();
    font.setPointSizeF(8.0);
    widget->setFont(font);
    window->m_background = PixelOf(widget->palette().color(QPalette::Window));

    const SIZE client = DialogClientPixelSize(dialogTemplate);
    // A template of no size still gets one pixel. Without WS_THICKFRAME the size is fixed for
    // good, and ApplyMinMaxInfo leaves such a dialog alone so that this limit is not overwritten.
    const QSize clientSize(std::max<LONG>(client.cx, 1), std::max<LONG>(client.cy, 1));
    if (dialogTemplate.style & WS_THICKFRAME)
        widget->resize(clientSize);
    else
        widget->setFixedSize(clientSize);
    if (qtParent != nullptr) {
        // Placed like the framework places an owned dialog: the template position in the owner's client area.
        widget->move(qtParent->mapToGlobal(QPoint(DialogUnitsToPixelsX(dialogTemplate.x), DialogUnitsToPixelsY(dialogTemplate.y))));
    }
    window->m_classCursor = LoadStandardCursor(IDC_ARROW);
    window->SyncSurfaceSize();
    window->EraseSurface();
    window->InvalidateAll(true);
    window->BuildControls();
    window->ApplyPointer();
    widget->installEventFilter(new ControlEventFilter(*window, widget));
    Register(window.get());
    Dialogs().push_back(window.get());
    return window;
}

DialogWindow::~DialogWindow() {
    // The dialog leaves the list first: closing menus and hiding the widget below can move the
    // focus, and ObjectOfWidget must not find a dialog that is half destroyed.
    Dialogs().erase(std::remove(Dialogs().begin(), Dialogs().end(), this), Dialogs().end());
    if (GetForegroundWindow() == this) SetForegroundWindowObject(nullptr);
    // The filters are children of the widget and may live on with it until its deferred deletion,
    // so they have to forget the dialog now.
    for (QObject* child : m_widget->children()) {
        if (auto* filter = dynamic_cast<ControlEventFilter*>(child)) filter->Detach();
        if (auto* filter = dynamic_cast<ExposeFilter*>(child)) filter->Detach();
    }
    if (m_openMenu) m_openMenu->close();
    if (g_mouseCapture == this) ReleaseMouseCapture();
    for (auto& control : m_controls) DetachControlWidget(control->Widget());
    // Detached before it is hidden, because hiding can send focus and other events that would
    // otherwise reach the dying dialog. The control objects go only after that, while their
    // widgets still exist.
    m_widget->Detach();
    m_widget->hide();
    m_controls.clear();
    Unregister(this);
    CWnd::ForgetTemporary(this);
    if (EventScope::Inside())
        m_widget.release()->deleteLater();  // one of its handlers may still be running
    else
        m_widget.reset();
}

QWidget* DialogWindow::Widget() const { return m_widget.get(); }

void DialogWindow::SetStyle(DWORD style) {
    m_template.style = style;
    // Tab reaches it; a click does not take the focus from a control (the program decides that).
    m_widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::TabFocus : Qt::NoFocus);
}

CWnd* DialogWindow::Object() const { return &m_owner; }

QSize DialogWindow::ClientSize() const { return m_widget->size(); }

void DialogWindow::BuildControls() {
    QWidget* widget = m_widget.get();
    const auto defaultButton = DefaultButtonIndex(m_template);
    auto* filter = new ControlEventFilter(*this, widget);
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (std::size_t i = 0; i < m_template.controls.size(); ++i) {
        const ControlTemplate& control = m_template.controls[i];
        const QString caption = ToQString(control.caption);
        QWidget* made = nullptr;
        switch (control.kind) {
            case ControlKind::AutoRadioButton:
                made = new DialogButton<QRadioButton>(caption, widget);
                break;
            case ControlKind::AutoCheckBox:
                made = new DialogButton<QCheckBox>(caption, widget);
                break;
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* button = new DialogButton<QPushButton>(caption, widget);
                button->setAutoDefault(false);
                // This marks the button that is drawn as the default; Return itself is handled in
                // HandleDialogKey. If a template has two DEFPUSHBUTTONs, the first one gets the
                // mark.
                button->setDefault(defaultButton && *defaultButton == i);
                made = button;
                break;
            }
            case ControlKind::GroupBox: {
                auto* box = new QGroupBox(ToQString(CaptionWithoutMnemonics(control.caption)), widget);
                box->setFocusPolicy(Qt::NoFocus);
                made = box;
                groupBoxes.push_back(box);
                break;
            }
            case ControlKind::Icon: {
                auto* label = new QLabel(widget);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // An icon control's caption holds its resource number as decimal digits; text that
                // does not start with a number gives 0.
                label->setPixmap(PixmapOf(LoadIconResource(std::atoi(control.caption.c_str()))));
                made = label;
                break;
            }
            case ControlKind::ComboBox:
                made = MakeComboBox(control, widget);
                break;
            case ControlKind::LText: {
                // The '&' is removed from the shown text because DialogText draws it literally;
                // FocusAfterLabelWithMnemonic reads the letter from the template's caption
                // instead. With SS_NOPREFIX an '&' is ordinary text and stays.
                const std::string shown =
                    (control.style & SS_NOPREFIX) ? control.caption : CaptionWithoutMnemonics(control.caption);
                auto* text = new DialogText(ToQString(shown), widget);
                text->SetEndEllipsis((control.style & SS_ENDELLIPSIS) != 0);
                made = text;
                break;
            }
        }
        const RECT rect = ControlPixelRect(control);
        const int height = control.kind == ControlKind::ComboBox ? made->sizeHint().height() : rect.bottom - rect.top;
        made->setGeometry(rect.left, rect.top, std::max<LONG>(rect.right - rect.left, 0), std::max(height, 0));
        made->installEventFilter(filter);
        made->setEnabled((control.style & WS_DISABLED) == 0);
        // The dialog is not shown yet. A control hidden explicitly here stays hidden when its
        // parent appears, while the others come up together with it.
        made->setVisible((control.style & WS_VISIBLE) != 0);
        auto window = std::make_unique<ControlWindow>(*this, control, made);
        HWND handle = window.get();
        const int id = window->ControlId();
        if (window->IsButton() || control.kind == ControlKind::ComboBox) {
            made->setCursor(Qt::ArrowCursor);  // controls keep their own pointer
            made->setFocusPolicy((control.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            // Buttons and combo boxes are chained in template order, whether or not they have
            // WS_TABSTOP, so a control that gains the style later already has its place. Labels,
            // icons and group boxes stay out of the chain.
            if (previousTabStop) QWidget::setTabOrder(previousTabStop, made);
            previousTabStop = made;
        }
        if (window->IsButton()) {
            // The lambda keeps the control's id and handle by value. The handle stays good because
            // DetachControlWidget cuts this connection before the ControlWindow is destroyed.
            QObject::connect(static_cast<QAbstractButton*>(made), &QAbstractButton::clicked, widget,
                             [this, id, handle] { SendCommand(id, BN_CLICKED, handle); });
        } else if (auto* box = dynamic_cast<DialogComboBox*>(made)) {
            box->SetNotify([this, id, handle](WORD code) { SendCommand(id, code, handle); });
        } else {
            // Being transparent to the mouse also hides these widgets from childAt: ControlAt
            // gives null over a label, and TextAt has to look labels up by their geometry.
            made->setFocusPolicy(Qt::NoFocus);
            made->setAttribute(Qt::WA_TransparentForMouseEvents);  // the dialog gets the mouse there
        }
        m_controls.push_back(std::move(window));
    }
    // Without groups Qt would treat all radio buttons of one parent as a single exclusive set. The
    // controls were appended in template order just above, so the template's indices fit
    // m_controls here.
    for (const auto& group : RadioButtonGroups(m_template)) {
        auto* buttons = new QButtonGroup(widget);
        buttons->setExclusive(true);
        for (std::size_t index : group) buttons->addButton(static_cast<QAbstractButton*>(m_controls[index]->Widget()));
        m_groups.push_back(buttons);
    }
    for (QWidget* box : groupBoxes) box->lower();  // drawn behind the other controls
}

void DialogWindow::DestroyControl(ControlWindow* control) {
    // The pointer is only compared, so one that belongs to another dialog, or to no control,
    // changes nothing.
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [control](const auto& c) { return c.get() == control; });
    if (it == m_controls.end()) return;
    if (QWidget* widget = control->Widget()) {
        DetachControlWidget(widget);
        widget->hide();
        // Deleted later, as the call may come from this control's own click handler. Until then it
        // is hidden and silent, so the dialog hears nothing more from it.
        widget->deleteLater();
    }
    m_controls.erase(it);
}

// ---- controls ---------------------------------------------------------------------------------------

ControlWindow* DialogWindow::ControlById(int id) const {
    // The id 0 finds nothing, even if a control has it. When several controls share an id, the
    // first in template order is returned.
    for (const auto& control : m_controls)
        if (control->ControlId() == id && id != 0) return control.get();
    return nullptr;
}

ControlWindow* DialogWindow::ControlOfWidget(const QWidget* widget) const {
    // Climbs from the widget through its parents, so that a widget inside a control finds that
    // control. The climb ends at the dialog's own widget, or at null for a widget from elsewhere;
    // both give null.
    for (; widget != nullptr && widget != m_widget.get(); widget = widget->parentWidget())
        for (const auto& control : m_controls)
            if (control->Widget() == widget) return control.get();
    return nullptr;
}

QButtonGroup* DialogWindow::GroupOf(const ControlWindow& control) const {
    auto* button = qobject_cast<QAbstractButton*>(control.Widget());
    if (button == nullptr) return nullptr;
    for (QButtonGroup* group : m_groups)
        if (group->buttons().contains(button)) return group;
    return nullptr;
}

ControlWindow* DialogWindow::ControlAt(QPoint point) const { return ControlOfWidget(m_widget->childAt(point)); }

// ---- painting ----------------------------------------------------------------------------------------

HDC DialogWindow::GetClientDC() {
    // The context draws straight into the client surface rather than onto the screen. The caller
    // owns it and hands it back through ReleaseClientDC, which frees it.
    auto* context = new DeviceContext;
    context->bitmap = &m_surface;
    context->isMemory = false;
    return context;
}

int DialogWindow::ReleaseClientDC(HDC hdc) {
    // Frees window contexts only; null and memory contexts are refused with 0 and left as they
    // are.
    if (hdc == nullptr || hdc->isMemory) return 0;
    delete hdc;
    return 1;
}

// Brings the surface to the widget's size and keeps the picture where old and new overlap. Growing
// from 200 x 100 to 250 x 120 copies 200 x 100 pixels and invalidates the 50 pixels added at the
// right and the 20 at the bottom. Shrinking invalidates nothing, and an unchanged size returns at
// once.
void DialogWindow::SyncSurfaceSize() {
    const QSize size = m_widget->size();
    const LONG width = std::max(size.width(), 1);
    const LONG height = std::max(size.height(), 1);
    if (width == m_surface.width && height == m_surface.height && m_surface.IsDrawingSurface()) return;
    SurfacePixels pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), m_background);
    if (pixels.empty()) return;  // no memory for the new size: the old surface stays
    const LONG keepWidth = std::min(width, m_surface.width);
    const LONG keepHeight = std::min(height, m_surface.height);
    if (m_surface.IsDrawingSurface()) {
        // Copied row by row, since old and new rows start at different distances: row 3 begins at
        // pixel 600 in a surface 200 wide and at 750 in one 250 wide.
        for (LONG y = 0; y < keepHeight; ++y)
            std::copy_n(m_surface.pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_surface.width, keepWidth,
                        pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    m_surface.pixels = std::move(pixels);
    m_surface.width = width;
    m_surface.height = height;
    // The new size must already be stored at this point, because Invalidate clips to the surface
    // and would otherwise discard the newly uncovered strips.
    const QRegion uncovered = QRegion(0, 0, width, height) - QRegion(0, 0, keepWidth, keepHeight);
    for (const QRect& rect : uncovered) Invalidate(rect, true);
}

void DialogWindow::FillBackground(const QRegion& area) {
    // The area may have been collected while the surface was larger. Without the clipping the fill
    // would write outside the pixel buffer.
    const QRegion clipped = area & QRect(0, 0, m_surface.width, m_surface.height);
    for (const QRect& rect : clipped)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::fill_n(m_surface.pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_surface.width + rect.left(),
                        rect.width(), m_background);
}

void DialogWindow::EraseSurface() { FillBackground(QRegion(0, 0, m_surface.width, m_surface.height)); }

// Records the area and asks Qt for a repaint, which later calls RunPendingPaint; several calls
// before that merge into one WM_PAINT. An area to be erased is added to both regions, so m_erase
// stays within m_invalid. What lies outside the surface is dropped.
void DialogWindow::Invalidate(const QRect& area, bool erase) {
    const QRect clipped = area & QRect(0, 0, m_surface.width, m_surface.height);
    if (clipped.isEmpty()) return;
    m_invalid += clipped;
    if (erase) m_erase += clipped;
    m_widget->update(clipped);
}

void DialogWindow::RunPendingPaint() {
    // The flag stops a WM_PAINT handler that forces a repaint from entering itself again; with
    // nothing invalid, the widget just copies the surface as it is.
    if (m_painting || m_invalid.isEmpty()) return;
    // Comes before the bounds are taken, because a size change adds the uncovered strips to the
    // invalid area.
    SyncSurfaceSize();
    FillBackground(m_erase);
    m_paintBounds = ToRect(m_invalid.boundingRect());
    m_paintErased = !m_erase.isEmpty();
    // Both regions are emptied before the message goes out. What the handler invalidates while it
    // paints is therefore kept for the next round instead of being lost.
    m_invalid = QRegion();
    m_erase = QRegion();
    m_painting = true;
    Object()->SendMessage(WM_PAINT, 0, 0);
    m_painting = false;
    ++m_paintCount;
    m_paintBounds = RECT{};
    m_paintErased = false;
}

// ---- default processing ---------------------------------------------------------------------------

LRESULT DialogWindow::DefaultWindowProc(CWnd*, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND: {
            QWindow* window = m_widget->windowHandle();
            // The low four bits of a system command are not part of it: 0xF012, a move begun with
            // the mouse, masks to 0xF010, which is SC_MOVE.
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                case SC_CLOSE:
                    SendCommand(IDCANCEL, BN_CLICKED, nullptr);
                    break;
                case SC_MOVE:
                    // The window manager carries out the move. There is no window handle until the
                    // widget has a native window, and then the command has no effect.
                    if (window) window->startSystemMove();
                    break;
                case SC_SIZE:
                    if (window && (m_template.style & WS_THICKFRAME)) window->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
                    break;
                case SC_MINIMIZE:
                    if (m_template.style & WS_MINIMIZEBOX) m_widget->showMinimized();
                    break;
                case SC_MAXIMIZE:
                    if (m_template.style & WS_MAXIMIZEBOX) m_widget->showMaximized();
                    break;
                case SC_RESTORE:
                    m_widget->showNormal();
                    break;
                default:
                    break;
            }
            return 0;
        }
        case WM_ICONERASEBKGND:
            // Erasing writes to the surface without marking it invalid, so the update below copies
            // it to the screen and no WM_PAINT is sent for it.
            EraseSurface();
            m_widget->update();
            return 1;
        case WM_SETICON:
            return reinterpret_cast<LRESULT>(SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG));
        case WM_DROPFILES:
            delete reinterpret_cast<HDROP>(wParam);  // nobody else will free it
            return 0;
        default:
            return 0;
    }
}

// ---- input ---------------------------------------------------------------------------------------

void DialogWindow::SendCommand(int id, WORD code, HWND control) {
    // The id goes into the low word and the notification code into the high word: id 1001 with
    // code 1 gives 0x000103E9. The control's handle is null for commands that come from no
    // control, such as Escape.
    Object()->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
}

namespace {

// The modifier keys as they were at the last input event noted. KeyState answers from here, so a
// handler learns what was held when its input arrived, not what is held by the time it asks.
Qt::KeyboardModifiers g_inputModifiers;

// The key code a WM_KEYDOWN carries for a Qt key; 0 for keys without one here.
WPARAM VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers) {
    // Qt gives the keypad's plus and minus the same key code as those of the main block; this
    // modifier alone tells VK_ADD from VK_OEM_PLUS.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_Menu: return VK_APPS;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
        case Qt::Key_Equal: return VK_OEM_PLUS;  // the same key as '+', unshifted
        case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
        default: break;
    }
    // The function keys are consecutive in both numberings, so F5 is VK_F1 plus 4. Qt's codes for
    // A to Z and 0 to 9 equal the virtual key codes and pass unchanged.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + static_cast<WPARAM>(key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<WPARAM>(key);
    return 0;
}

}  // namespace

namespace {
// The low word is a repeat count of 1 and the high word holds the flags: a left arrow held down
// has KF_EXTENDED and KF_REPEAT, 0x4100, and gives 0x41000001. The range test works because the
// four arrow codes are consecutive.
LPARAM KeyDownParameter(WPARAM virtualKey, bool autoRepeat) {
    const bool arrow = virtualKey >= VK_LEFT && virtualKey <= VK_DOWN;
    const UINT flags = (arrow ? KF_EXTENDED : 0) | (autoRepeat ? KF_REPEAT : 0);
    return MAKELPARAM(1, static_cast<WORD>(flags));
}
}  // namespace

bool DialogWindow::PreTranslateKey(int key, Qt::KeyboardModifiers modifiers, QWidget* target) {
    const WPARAM virtualKey = VirtualKeyOf(key, modifiers);
    if (virtualKey == 0) return false;
    ControlWindow* control = ControlOfWidget(target);
    MSG message;
    // The message is addressed to the control that has the key, so PreTranslateMessage can tell
    // controls apart; with no control it carries the dialog's handle. A key without a virtual code
    // was not offered at all.
    message.hwnd = control ? static_cast<HWND>(control) : static_cast<HWND>(this);
    message.message = WM_KEYDOWN;
    message.wParam = virtualKey;
    message.lParam = KeyDownParameter(virtualKey, false);
    return m_owner.PreTranslateMessage(&message) != FALSE;
}

bool DialogWindow::KeyDownMessage(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    const WPARAM virtualKey = VirtualKeyOf(key, modifiers);
    if (virtualKey == 0) return false;
    Object()->SendMessage(WM_KEYDOWN, virtualKey, KeyDownParameter(virtualKey, autoRepeat));
    return true;
}

void DialogWindow::NoteInputModifiers(Qt::KeyboardModifiers modifiers) { g_inputModifiers = modifiers; }

namespace {
// A guarded pointer that turns null when the widget is deleted, so FocusChanged can still ask
// about it later.
QPointer<QWidget> g_focusLost;
}  // namespace

void DialogWindow::NoteFocusLost(QWidget* widget) { g_focusLost = widget; }

// Announces the focus of the dialog's own client area. m_focusAnnounced makes WM_SETFOCUS and
// WM_KILLFOCUS alternate: the loss to a popup is not announced, so the later return, whatever its
// reason, matches the recorded state and is dropped as well.
void DialogWindow::FocusChanged(bool gained, Qt::FocusReason reason) {
    // A popup menu takes the keys only while it is open; the focus stays where it was.
    if (reason == Qt::PopupFocusReason || gained == m_focusAnnounced) return;
    m_focusAnnounced = gained;
    // The message names the other window involved: on a loss the one that has the focus now, on a
    // gain the one that lost it. After a window activation, or if this widget itself was the last
    // to lose the focus, there is none to name.
    CWnd* other = nullptr;
    if (!gained)
        other = ObjectOfWidget(QApplication::focusWidget());
    else if (reason != Qt::ActiveWindowFocusReason && g_focusLost != m_widget.get())
        other = ObjectOfWidget(g_focusLost);
    Object()->SendMessage(gained ? WM_SETFOCUS : WM_KILLFOCUS, reinterpret_cast<WPARAM>(other ? other->m_hWnd : nullptr), 0);
}

SHORT DialogWindow::KeyState(int virtualKey) {
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    switch (virtualKey) {
        case VK_SHIFT: modifier = Qt::ShiftModifier; break;
        case VK_CONTROL: modifier = Qt::ControlModifier; break;
        case VK_MENU: modifier = Qt::AltModifier; break;
        default: return 0;
    }
    // Sets the top bit of the SHORT, as GetKeyState does for a key held down: 0x8000 - 0x10000 is
    // -32768, so both a test for a negative value and a test of bit 0x8000 succeed.
    return g_inputModifiers.testFlag(modifier) ? static_cast<SHORT>(0x8000 - 0x10000) : SHORT{0};
}

bool DialogWindow::HandleDialogKey(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad's Enter arrives with KeypadModifier set; removing it lets that key count as a
    // plain Return.
    const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_Escape && plain == Qt::NoModifier) {
        SendCommand(IDCANCEL, BN_CLICKED, nullptr);
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain == Qt::NoModifier) {
        ControlWindow* focused = ControlOfWidget(QApplication::focusWidget());
        // Only a push button claims Return for itself. With the focus on a check box, radio button
        // or combo box the key means the dialog's default button.
        const bool focusedPushButton = focused && (focused->Template().kind == ControlKind::PushButton ||
                                                   focused->Template().kind == ControlKind::DefPushButton);
        const auto defaultIndex = DefaultButtonIndex(m_template);
        ControlWindow* target = focusedPushButton ? focused : (defaultIndex ? m_controls[*defaultIndex].get() : nullptr);
        if (target && !target->Widget()->isEnabled()) return true;  // a disabled default button does nothing
        // Without a focused push button or a default button, the command is still sent, as IDOK
        // with a null handle.
        SendCommand(target ? target->ControlId() : IDOK, BN_CLICKED, target);
        return true;
    }
    if (key == Qt::Key_F1 && plain == Qt::NoModifier) {
        HELPINFO info;
        ControlWindow* focused = ControlOfWidget(QApplication::focusWidget());
        // With no control focused, the request names the dialog itself: id 0 and the dialog's
        // handle. The structure is on the stack, so a handler may use it only while the message
        // runs.
        info.iCtrlId = focused ? focused->ControlId() : 0;
        info.hItemHandle = focused ? static_cast<HWND>(focused) : static_cast<HWND>(this);
        const QPoint pointer = QCursor::pos();
        info.MousePos = POINT{pointer.x(), pointer.y()};
        Object()->SendMessage(WM_HELPINFO, 0, reinterpret_cast<LPARAM>(&info));
        return true;
    }
    // Buttons answer their own mnemonics (window-system shortcuts, before the key gets here).
    const bool letterOrDigit = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (letterOrDigit && plain == Qt::AltModifier) {
        // Lower case, to match what CaptionMnemonic returns: Key_F is five past Key_A and gives
        // 'f'. If no label has the letter, the key goes on to the tests below.
        const char letter = static_cast<char>(key >= Qt::Key_A && key <= Qt::Key_Z ? 'a' + (key - Qt::Key_A) : '0' + (key - Qt::Key_0));
        if (FocusAfterLabelWithMnemonic(letter)) return true;
    }
    // Alt+Space is the window manager's own on most desktops; the context-menu key and Shift+F10 open
    // the same menu from the keyboard there.
    const bool menuKey = key == Qt::Key_Menu && plain == Qt::NoModifier;
    const bool shiftF10 = key == Qt::Key_F10 && plain == Qt::ShiftModifier;
    if ((key == Qt::Key_Space && plain == Qt::AltModifier) || menuKey || shiftF10) {
        // The menu opens at the top left corner of the client area. In a dialog without WS_SYSMENU
        // nothing opens, but the key is used up all the same.
        OpenSystemMenu(m_widget->mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return false;
}

bool DialogWindow::FocusAfterLabelWithMnemonic(char letter) {
    const auto count = m_controls.size();
    for (std::size_t label = 0; label < count; ++label) {
        const ControlWindow& text = *m_controls[label];
        if (text.Template().kind != ControlKind::LText || (text.Style() & SS_NOPREFIX) != 0 ||
            CaptionMnemonic(text.Template().caption) != letter || !text.Widget()->isEnabled())
            continue;
        // Round from the label, as Tab goes.
        for (std::size_t step = 1; step < count; ++step) {
            // The index wraps round: for label 3 of 5 controls it tries 4, 0, 1 and 2. Other
            // labels have no focus policy and are passed over. isHidden is asked rather than
            // isVisible, so it is the control's own state that counts and not the dialog's.
            QWidget* next = m_controls[(label + step) % count]->Widget();
            if (next->focusPolicy() == Qt::NoFocus || !next->isEnabled() || next->isHidden()) continue;
            next->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return true;  // nothing can take the focus: the key still means this label
    }
    return false;
}

// The menu is filled at the first request and then kept, so changes the program makes to it last
// until it asks for a revert. A revert fills in the standard entries again and returns null. The
// dialog keeps ownership of the menu it returns.
CMenu* DialogWindow::SystemMenu(bool revert) {
    if ((m_template.style & WS_SYSMENU) == 0) return nullptr;
    if (!m_systemMenu) {
        m_systemMenu = std::make_unique<CMenu>();
        FillStandardSystemMenu(*m_systemMenu, m_template.style);
    }
    if (revert) {
        FillStandardSystemMenu(*m_systemMenu, m_template.style);
        return nullptr;
    }
    return m_systemMenu.get();
}

QMenu* DialogWindow::OpenMenu() const { return m_openMenu && m_openMenu->isVisible() ? m_openMenu.data() : nullptr; }

void DialogWindow::OpenSystemMenu(QPoint globalPosition) {
    CMenu* menu = SystemMenu(false);
    if (menu == nullptr) return;
    if (m_openMenu) m_openMenu->close();
    auto* popup = new QMenu(m_widget.get());
    popup->setAttribute(Qt::WA_DeleteOnClose);
    const bool minimised = m_widget->isMinimized();
    const bool maximised = m_widget->isMaximized();
    for (const MenuItem& item : menu->Items()) {
        if (item.IsSeparator()) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(ToQString(item.text));
        // The window's state can only take away from what the item allows: an entry the program
        // has disabled stays disabled, and Restore, for one, also needs the window to be minimised
        // or maximised.
        bool allowed = item.IsEnabled();
        switch (item.id) {
            case SC_RESTORE: allowed = allowed && (minimised || maximised); break;
            case SC_MOVE: allowed = allowed && !maximised; break;
            case SC_SIZE: allowed = allowed && !minimised && !maximised; break;
            case SC_MINIMIZE: allowed = allowed && !minimised; break;
            case SC_MAXIMIZE: allowed = allowed && !maximised; break;
            default: break;
        }
        action->setEnabled(allowed);
        const UINT id = item.id;
        // The lambda holds the widget and not the dialog, because the command runs from the event
        // loop, when the dialog may be gone; Later tests for that.
        DialogWidget* widget = m_widget.get();
        QObject::connect(action, &QAction::triggered, widget, [widget, id] {
            // Runs once the menu has closed, so the command may open a window of its own.
            widget->Later([id](DialogWindow& dialog) { dialog.Object()->SendMessage(WM_SYSCOMMAND, id, 0); });
        });
    }
    m_openMenu = popup;
    // popup() returns at once, unlike exec(), so no nested event loop runs here and m_openMenu
    // tells whether the menu is still up.
    popup->popup(globalPosition);
}

namespace {

// Translates the state after the event: when the left button is released, Qt no longer lists it
// among the pressed buttons, so WM_LBUTTONUP comes without MK_LBUTTON.
WORD MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WORD flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Each coordinate passes through a signed 16-bit value, so that points left of or above the client
// area survive during a capture: -5 is stored as 0xFFFB and reads back as -5 when taken as a
// short.
LPARAM PointParameter(QPoint point) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(point.x())), static_cast<WORD>(static_cast<short>(point.y())));
}

}  // namespace

void DialogWindow::MouseMessage(UINT message, QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Qt keeps sending to the pressed window wherever the pointer goes; without the capture the dialog
    // hears only what happens over its own client area.
    const bool captured = g_mouseCapture == this;
    if (!captured && (!m_widget->rect().contains(position) || ControlAt(position) != nullptr)) return;
    NoteInputModifiers(modifiers);
    // The pointer is set again before the handler hears of the move: the class cursor, or the
    // program's current one if there is no class cursor.
    if (message == WM_MOUSEMOVE) ApplyPointer();
    Object()->SendMessage(message, MouseFlags(buttons, modifiers), PointParameter(position));
}

bool DialogWindow::WheelMessage(QPoint position, QPoint globalPosition, int delta, Qt::MouseButtons buttons,
                                Qt::KeyboardModifiers modifiers) {
    if (delta == 0 || !m_widget->rect().contains(position) || ControlAt(position) != nullptr) return false;
    NoteInputModifiers(modifiers);
    // A touchpad's small steps each arrive as the part of a notch Qt made of them.
    const auto turn = static_cast<short>(std::clamp(delta, -32768, 32767));
    // WM_MOUSEWHEEL carries the position on the screen, unlike the client positions of the other
    // mouse messages. A wheel notch is 120 in Qt as in the message, so the turn needs no scaling;
    // it is clamped because 40000 cut to 16 bits would read as -25536 and reverse the direction.
    Object()->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MouseFlags(buttons, modifiers), static_cast<WORD>(turn)),
                          PointParameter(globalPosition));
    return true;
}

void DialogWindow::TakeMouseCapture() {
    if (g_mouseCapture == this) return;
    // A former holder has to let go first: its grab is ended through g_mouseCapture, which the
    // next line overwrites.
    ReleaseMouseCapture();
    g_mouseCapture = this;
    // Every mouse event of the program comes to this window, also once the pointer is outside it.
    m_widget->grabMouse();
}

bool DialogWindow::ReleaseMouseCapture() {
    DialogWindow* holder = g_mouseCapture;
    if (holder == nullptr) return false;
    // Cleared before Qt releases the grab, so that events caused by the release already find no
    // capture.
    g_mouseCapture = nullptr;
    holder->m_widget->releaseMouse();
    return true;
}

DialogWindow* DialogWindow::MouseCaptureHolder() { return g_mouseCapture; }

// ---- tooltips ------------------------------------------------------------------------------------

std::string DialogWindow::TooltipFor(ControlWindow* control) {
    if (!m_toolTipsEnabled || control == nullptr) return {};
    TOOLTIPTEXT request;
    request.hdr.hwndFrom = nullptr;
    request.hdr.idFrom = reinterpret_cast<UINT_PTR>(static_cast<HWND>(control));
    request.hdr.code = TTN_NEEDTEXT;
    request.uFlags = TTF_IDISHWND;
    // Asks the program for the text with a TTN_NEEDTEXT notification. A handler can answer by
    // filling szText, by pointing lpszText at a string of its own, or by storing a string
    // resource's id there. If it does nothing, the pointer still refers to the buffer.
    request.lpszText = request.szText;
    Object()->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
    if (request.lpszText == nullptr) return {};
    // A pointer value that fits in 16 bits is a resource id and must not be read as text.
    if (IS_INTRESOURCE(request.lpszText)) {
        const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(request.lpszText));
        return id == 0 ? std::string() : LoadStringResource(id);
    }
    // A handler may fill the buffer to its last character without a terminating zero, so the
    // length is bounded by the buffer's size.
    if (request.lpszText == request.szText) return std::string(request.szText, strnlen(request.szText, sizeof(request.szText)));
    return std::string(request.lpszText);
}

ControlWindow* DialogWindow::TextAt(QPoint point) const {
    // Searched from the last control to the first, so that the later one in the template wins
    // where two labels overlap. Labels are direct children of the dialog's widget, so their
    // geometry is already in client coordinates.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        QWidget* widget = (*it)->Widget();
        if ((*it)->Template().kind == ControlKind::LText && widget && widget->isVisible() && widget->geometry().contains(point))
            return it->get();
    }
    return nullptr;
}

void DialogWindow::ShowTooltip(QWidget* target, const QPoint& globalPosition) {
    ControlWindow* control = ControlOfWidget(target);
    // Labels do not receive the mouse, so a tip over one arrives for the dialog's widget and the
    // label has to be found by position.
    if (control == nullptr && target == m_widget.get()) control = TextAt(m_widget->mapFromGlobal(globalPosition));
    // A line cut short shows the whole of itself; otherwise the control's tip is the program's.
    auto* text = control ? dynamic_cast<DialogText*>(control->Widget()) : nullptr;
    const std::string tip = text && text->IsElided() ? text->text().toStdString() : TooltipFor(control);
    // Keeps the tip as it was before it is broken into lines for display.
    m_lastTooltip = tip;
    // A text's tip goes once the pointer leaves the text, though the dialog had the event.
    const QRect area = control && target == m_widget.get() ? control->Widget()->geometry() : QRect();
    if (tip.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPosition, TooltipLines(ToQString(tip)), target, area);
}

// ---- pointer, icons, showing -----------------------------------------------------------------------

void DialogWindow::SetClassCursor(HCURSOR cursor) {
    m_classCursor = cursor;
    ApplyPointer();
}

void DialogWindow::ApplyPointer() {
    // The class cursor comes first, then the program's current cursor. With neither, the pointer
    // is made invisible over the dialog.
    const HCURSOR shown = m_classCursor ? m_classCursor : CurrentCursor();
    m_widget->setCursor(shown ? CursorOf(shown) : QCursor(Qt::BlankCursor));
}

HICON DialogWindow::SetIcon(HICON icon, bool big) {
    HICON& slot = big ? m_bigIcon : m_smallIcon;
    HICON previous = slot;
    slot = icon;
    // The window icon is rebuilt from both slots each time, so replacing one size keeps the other.
    // Handles that stand for a standard cursor are left out. The previous handle goes back to the
    // caller and is not freed here.
    QIcon shown;
    for (HICON each : {m_bigIcon, m_smallIcon})
        if (each && each->standardCursorId == 0) shown.addPixmap(PixmapOf(each));
    m_widget->setWindowIcon(shown);
    return previous;
}

void DialogWindow::Show(int showCommand) {
    const bool wasVisible = m_widget->isVisible();
    if (!wasVisible) {
        // Set before the widget is shown, because the expose event that the flag waits for can
        // arrive during the show call. The size limits are also asked for first, so that the
        // dialog already appears within them.
        m_showPending = true;
        ApplyMinMaxInfo();
    }
    switch (showCommand) {
        case SW_MINIMIZE: m_widget->showMinimized(); break;
        case SW_SHOWMAXIMIZED:
            if (m_template.style & WS_MAXIMIZEBOX) m_widget->showMaximized(); else m_widget->show();
            break;
        case SW_RESTORE: m_widget->showNormal(); break;
        default: m_widget->show(); break;
    }
    if (!wasVisible) {
        if (QWindow* window = m_widget->windowHandle()) {
            bool filtered = false;
            // The filter watches the native window but is a child of the widget, so a look through
            // the children tells whether an earlier show has installed it. A second filter would
            // queue a second delivery.
            for (QObject* child : m_widget->children()) filtered = filtered || dynamic_cast<ExposeFilter*>(child) != nullptr;
            if (!filtered) window->installEventFilter(new ExposeFilter(*this, m_widget.get()));
            // A window that is exposed by now may get no further expose event, so the delivery is
            // queued here; the pending flag keeps it from happening twice.
            if (window->isExposed()) m_widget->Later([](DialogWindow& dialog) { dialog.DeliverPendingShow(); });
        }
        SetForegroundWindowObject(this);
        m_widget->activateWindow();
    }
}

void DialogWindow::DeliverPendingShow() {
    if (!m_showPending || !m_widget->isVisible()) return;
    // Cleared before the message is sent, so that a second queued delivery, or a handler that
    // shows the dialog again, does not repeat it. A dialog hidden in the meantime was turned away
    // above.
    m_showPending = false;
    ApplyMinMaxInfo();  // the frame is known now
    Object()->SendMessage(WM_SHOWWINDOW, TRUE, 0);
}

// ---- sizing, dropped files ---------------------------------------------------------------------------

void DialogWindow::SendSizeMessage() {
    const UINT type = m_widget->isMinimized() ? SIZE_MINIMIZED : m_widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    const QSize size = m_widget->size();
    // Maximising can reach this through both the resize and the state change, and the comparison
    // lets one message through. The values are stored before sending, because a handler may resize
    // the dialog and come back here.
    if (type == m_sizeType && size == m_sentSize) return;
    m_sizeType = type;
    m_sentSize = size;
    Object()->SendMessage(WM_SIZE, type, MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
}

void DialogWindow::ApplyMinMaxInfo() {
    if ((m_template.style & WS_THICKFRAME) == 0) return;
    // The frame's size as the window rectangle and the client rectangle know it now (none before the
    // window manager has framed the window).
    const QSize border = m_widget->frameGeometry().size() - m_widget->geometry().size();
    QScreen* screen = m_widget->screen() ? m_widget->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    MINMAXINFO info;
    info.ptMaxSize = POINT{available.width(), available.height()};
    info.ptMaxPosition = POINT{available.left(), available.top()};
    // The message speaks of whole windows and Qt of client areas, so the frame is added here and
    // taken off again below: a client minimum of 300 with a frame of 8 is offered as 308 and
    // returns as 300 if the handler leaves it alone.
    info.ptMinTrackSize = POINT{m_widget->minimumWidth() + border.width(), m_widget->minimumHeight() + border.height()};
    const POINT defaultMaxTrack{desktop.width() + border.width(), desktop.height() + border.height()};
    info.ptMaxTrackSize = defaultMaxTrack;
    Object()->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const QSize minimum(std::max<LONG>(info.ptMinTrackSize.x - border.width(), 0),
                        std::max<LONG>(info.ptMinTrackSize.y - border.height(), 0));
    // A maximum left at its default, or raised above it, means no limit. With a frame of 8, a
    // maximum of 608 gives a client limit of 600; one that falls below the minimum is raised to
    // it, so that the two do not contradict each other.
    const auto limit = [](LONG track, LONG defaultTrack, int frame, int least) {
        return track < defaultTrack ? std::max<int>(track - frame, least) : QWIDGETSIZE_MAX;
    };
    const QSize maximum(limit(info.ptMaxTrackSize.x, defaultMaxTrack.x, border.width(), minimum.width()),
                        limit(info.ptMaxTrackSize.y, defaultMaxTrack.y, border.height(), minimum.height()));
    m_widget->setMinimumSize(minimum);
    m_widget->setMaximumSize(maximum);
}

void DialogWindow::SetAcceptsFiles(bool accept) {
    m_acceptsFiles = accept;
    m_widget->setAcceptDrops(accept);
}

void DialogWindow::PostDroppedFiles(std::vector<std::string> paths, QPoint position) {
    auto* files = new DroppedFiles{std::move(paths), POINT{position.x(), position.y()}};
    // The handle is looked up again when the call runs, since the dialog may be gone by then. The
    // application is the context because Qt would drop a call bound to the widget along with it,
    // and the files would not be freed. A message that is sent passes the files to its receiver;
    // DefaultWindowProc deletes them if it gets that far.
    HWND target = this;
    // After the drag has ended: the handler may open a window of its own.
    QMetaObject::invokeMethod(
        qApp,
        [target, files] {
            EventScope scope;
            if (QtWindow* alive = QtWindowOf(target))
                alive->Object()->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(files), 0);
            else
                delete files;
        },
        Qt::QueuedConnection);
}

std::vector<std::string> LocalFilePaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        // All or nothing: one address that is not a local file empties the list, and the callers
        // treat an empty list as a refusal.
        if (!url.isLocalFile()) return {};
        paths.push_back(url.toLocalFile().toUtf8().toStdString());
    }
    return paths;
}

void DialogWindow::Hide() {
    // Cancels a WM_SHOWWINDOW that is still queued, so a dialog hidden before it reached the
    // screen gets neither the showing nor, if it was not visible, the hiding message.
    m_showPending = false;
    if (!m_widget->isVisible()) return;
    // Sent while the dialog is still on the screen, so its handler runs before the widget
    // disappears.
    Object()->SendMessage(WM_SHOWWINDOW, FALSE, 0);
    if (m_openMenu) m_openMenu->close();
    m_widget->hide();
}

}  // namespace qt_window
