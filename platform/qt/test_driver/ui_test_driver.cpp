// Driving the program's windows with real input events, for tests (platform/qt/test_driver/ui_test_driver.h).
#include "platform/qt/test_driver/ui_test_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <cctype>
#include <memory>

#include "platform/qt/dialog_text.h"
#include "platform/qt/qt_window.h"

namespace ui_test {

namespace {

using qt_window::ControlWindow;
using qt_window::DialogWindow;
using qt_window::QtWindow;

// Null in gives null out, and so does a handle that is not one of ours. The driver functions below
// rely on this to accept a null window.
QtWindow* WindowOf(CWnd* wnd) { return wnd ? qt_window::QtWindowOf(wnd->m_hWnd) : nullptr; }

// The result can be null even for a known handle: a control keeps its widget in a QPointer, which
// becomes null when Qt deletes the widget.
QWidget* WidgetOf(CWnd* wnd) {
    QtWindow* window = WindowOf(wnd);
    return window ? window->Widget() : nullptr;
}

DialogWindow* DialogOf(CWnd* wnd) { return wnd ? qt_window::DialogWindowOf(wnd->m_hWnd) : nullptr; }

// A dialog returns itself from Dialog(), so the comparison rules the dialog out and leaves a
// control, which makes the static_cast valid. Null for a dialog and for a null object.
ControlWindow* ControlOf(CWnd* wnd) {
    QtWindow* window = WindowOf(wnd);
    return window && window != &window->Dialog() ? static_cast<ControlWindow*>(window) : nullptr;
}

// The Qt window of a widget's top-level window, made if needed.
QWindow* QWindowOf(QWidget* widget) {
    // Null here means a null widget, so callers test the returned window alone before they use the
    // widget as well.
    if (widget == nullptr) return nullptr;
    QWidget* top = widget->window();
    // A top-level widget has no QWindow until its native window is created; asking for winId()
    // creates it.
    if (top->windowHandle() == nullptr) top->winId();
    return top->windowHandle();
}

// Input goes to the active window; make the target the one the user works in, as a click would.
void Activate(QWidget* widget) {
    // The widget must not be null. While a popup is open nothing is activated, so a menu or list
    // that the next event is meant for stays up.
    QWidget* top = widget->window();
    if (QApplication::activeWindow() != top && QApplication::activePopupWidget() == nullptr) {
        top->activateWindow();
        QApplication::processEvents();
        // The platform may not grant the activation, for example when no window manager runs. Qt
        // is then told directly which window is active, so that key events still find their focus
        // widget.
        if (QApplication::activeWindow() != top) QApplication::setActiveWindow(top);
    }
}

// Adds the size to the corner because QRect::right() is the last column inside, while CRect's
// right edge lies just past it. QRect(10, 20, 100, 50) becomes CRect(10, 20, 110, 70); with
// right() and bottom() it would end at 109, 69.
CRect ToCRect(const QRect& rect) { return CRect(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()); }

// Events go to the top-level QWindow, so a point in a control or dialog must first be expressed in
// that window's coordinates.
QPoint InWindow(QWidget* widget, QPoint point) { return widget->mapTo(widget->window(), point); }

// Turns a button's text into what the user reads. The pattern removes an & that no other &
// follows, then a remaining pair becomes one. "&Save" gives "Save"; "A && B" loses its second &
// and gives "A & B"; "&&&Go" becomes "&&Go" and then "&Go".
std::string WithoutMarkers(const QString& text) {
    QString shown = text;
    shown.remove(QRegularExpression("&(?!&)"));
    shown.replace("&&", "&");
    return shown.toStdString();
}

// Finds the first visible top-level widget of type T or of a class derived from it, null when
// there is none. Qt promises no order for the list, so a test should have one such window open at
// a time.
template <class T>
T* VisibleTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

// Null also when the open popup is something else, such as the list of a combo box.
QMenu* OpenPopupMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Compares with the widget's top-level window, so a control inside a dialog leads to that dialog's
// object too. A window that is not one of the program's live dialogs gives null.
CWnd* ProgramWindowOfWidget(QWidget* widget) {
    if (widget == nullptr) return nullptr;
    for (DialogWindow* dialog : qt_window::LiveDialogs())
        if (dialog->Widget() == widget->window()) return dialog->Object();
    return nullptr;
}

// The modifiers here are those that belong to the key itself, such as Alt for Alt+Space; the ones
// a test asks for are added by PressKey.
struct KeyStroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

KeyStroke StrokeOf(Key key) {
    switch (key) {
        case Key::Escape: return {Qt::Key_Escape, Qt::NoModifier};
        case Key::Enter: return {Qt::Key_Return, Qt::NoModifier};
        case Key::F1: return {Qt::Key_F1, Qt::NoModifier};
        case Key::AltSpace: return {Qt::Key_Space, Qt::AltModifier};
        case Key::ShiftF10: return {Qt::Key_F10, Qt::ShiftModifier};
        case Key::Menu: return {Qt::Key_Menu, Qt::NoModifier};
        case Key::PageDown: return {Qt::Key_PageDown, Qt::NoModifier};
        case Key::End: return {Qt::Key_End, Qt::NoModifier};
        case Key::LetterA: return {Qt::Key_A, Qt::NoModifier};
        case Key::LetterF: return {Qt::Key_F, Qt::NoModifier};
        case Key::LetterG: return {Qt::Key_G, Qt::NoModifier};
        case Key::LetterZ: return {Qt::Key_Z, Qt::NoModifier};
        case Key::LetterV: return {Qt::Key_V, Qt::NoModifier};
        // The main keyboard's plus carries Shift, as on layouts where it shares a key with the
        // equals sign. The keypad's plus has the same Qt key code and differs by KeypadModifier
        // alone.
        case Key::Plus: return {Qt::Key_Plus, Qt::ShiftModifier};
        case Key::Equals: return {Qt::Key_Equal, Qt::NoModifier};
        case Key::Minus: return {Qt::Key_Minus, Qt::NoModifier};
        case Key::KeypadPlus: return {Qt::Key_Plus, Qt::KeypadModifier};
        case Key::KeypadMinus: return {Qt::Key_Minus, Qt::KeypadModifier};
        case Key::Tab: return {Qt::Key_Tab, Qt::NoModifier};
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still set.
        case Key::BackTab: return {Qt::Key_Backtab, Qt::ShiftModifier};
        case Key::Space: return {Qt::Key_Space, Qt::NoModifier};
        case Key::Up: return {Qt::Key_Up, Qt::NoModifier};
        case Key::Down: return {Qt::Key_Down, Qt::NoModifier};
        case Key::Left: return {Qt::Key_Left, Qt::NoModifier};
        case Key::Right: return {Qt::Key_Right, Qt::NoModifier};
    }
    // Reached for a value that has no case above. With no default in the switch, a compiler can
    // warn when a new Key is added without a stroke.
    return {Qt::Key_unknown, Qt::NoModifier};
}

Qt::KeyboardModifiers QtModifiersOf(Modifiers modifiers) {
    switch (modifiers) {
        case Modifiers::None: return Qt::NoModifier;
        case Modifiers::Shift: return Qt::ShiftModifier;
        case Modifiers::Control: return Qt::ControlModifier;
        case Modifiers::ShiftControl: return Qt::ShiftModifier | Qt::ControlModifier;
    }
    return Qt::NoModifier;
}

// One mouse event through the window system's input path, as QTest sends them (QTest itself moves a
// point of (0, 0) to the window's centre, so it is not used for the position).
void SendMouse(QWindow* window, QPoint at, QEvent::Type type, Qt::MouseButton button) {
    // Qt decides on a double click by comparing event timestamps. Moving the clock a full second
    // per event keeps two quick clicks on one spot two single clicks, without any real waiting.
    constexpr int kApart = 1000;  // milliseconds between events: more than a double click's interval
    QTest::lastMouseTimestamp += kApart;
    // The held buttons are state shared by all mouse functions here. The flag changes before the
    // event is sent because an event reports the buttons as they are after it: set for a press,
    // already cleared for a release.
    if (type == QEvent::MouseButtonPress) QTestPrivate::qtestMouseButtons.setFlag(button, true);
    if (type == QEvent::MouseButtonRelease) QTestPrivate::qtestMouseButtons.setFlag(button, false);
    // A move has no button that caused it, so it passes NoButton, yet it still reports the held
    // ones. A move after MousePress therefore arrives as a drag.
    qt_handleMouseEvent(window, at, window->mapToGlobal(at), QTestPrivate::qtestMouseButtons,
                        type == QEvent::MouseMove ? Qt::NoButton : button, type, Qt::NoModifier,
                        QTest::lastMouseTimestamp);
    ProcessEvents();
}

// Takes x and y in the dialog's own coordinates and sends one event. Nothing happens when the
// dialog has no widget.
void MouseAction(CWnd* dialog, int x, int y, QEvent::Type type, Qt::MouseButton button) {
    QWidget* widget = WidgetOf(dialog);
    QWindow* window = QWindowOf(widget);
    if (window == nullptr) return;
    Activate(widget);
    SendMouse(window, InWindow(widget, QPoint(x, y)), type, button);
}

}  // namespace

// ---- events ------------------------------------------------------------------------------------------

void ProcessEvents() {
    // Handling an event can post another one, which a later round picks up. The fixed number of
    // rounds keeps events that post themselves again from holding the test here for good.
    for (int round = 0; round < 3; ++round) {
        QApplication::processEvents(QEventLoop::AllEvents);
        // Asked for by name because processEvents can leave objects given to deleteLater alive;
        // without it a closed window could still be found by the next check.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Returns at once. The action runs when an event loop next turns after about a millisecond, and
// that may be the loop of a modal dialog. A test can thus queue its steps before making the call
// that blocks. With qApp as context, the action is dropped if the application object goes first.
void RunSoon(std::function<void()> action) {
    // A timer rather than a posted call: a posted call cannot run inside a loop that a posted call
    // started (a message box opened by an earlier RunSoon action), a timer can.
    QTimer::singleShot(1, Qt::PreciseTimer, qApp, std::move(action));
}

// ---- keyboard and mouse ----------------------------------------------------------------------------

void PressKey(CWnd* window, Key key, Modifiers modifiers) {
    // The argument selects the top-level window, not the receiver: Qt passes the key to the widget
    // that has the focus there, or to an open popup. Naming a control does not move the focus to
    // it.
    QWidget* widget = WidgetOf(window);
    QWindow* qtWindow = QWindowOf(widget);
    if (qtWindow == nullptr) return;
    Activate(widget);
    const KeyStroke stroke = StrokeOf(key);
    // Adds the asked modifiers to the key's own, so Key::Plus with Modifiers::Control arrives as
    // Control+Shift+Plus, and BackTab keeps its Shift with Modifiers::None.
    QTest::keyClick(qtWindow, stroke.key, stroke.modifiers | QtModifiersOf(modifiers));
    ProcessEvents();
}

void PressKeyWhereTheKeyboardIs(Key key) {
    ProcessEvents();  // a window that has just opened takes the keyboard first
    // Takes whatever window Qt says has the keyboard, so this also reaches message boxes and other
    // windows that have no CWnd. Nothing is activated first; without a focus window the key is
    // dropped.
    QWindow* window = QGuiApplication::focusWindow();
    if (window == nullptr) return;
    const KeyStroke stroke = StrokeOf(key);
    QTest::keyClick(window, stroke.key, stroke.modifiers);
    ProcessEvents();
}

void PressAltLetter(CWnd* window, char letter) {
    QWidget* widget = WidgetOf(window);
    QWindow* qtWindow = QWindowOf(widget);
    // The cast to unsigned char is required: isalpha and toupper are undefined for a negative
    // char, which a non-ASCII byte can be. Anything but a letter sends nothing.
    if (qtWindow == nullptr || !std::isalpha(static_cast<unsigned char>(letter))) return;
    Activate(widget);
    // Qt's letter keys are consecutive, as are the capitals: 'c' becomes 'C', which is 2 past 'A',
    // so the key is Key_A + 2 = Key_C. Both cases of a letter press the same key.
    const auto key = static_cast<Qt::Key>(Qt::Key_A + (std::toupper(static_cast<unsigned char>(letter)) - 'A'));
    QTest::keyClick(qtWindow, key, Qt::AltModifier);
    ProcessEvents();
}

void Click(CWnd* control) {
    QWidget* widget = WidgetOf(control);
    QWindow* window = QWindowOf(widget);
    if (window == nullptr) return;
    Activate(widget);
    // The events go to the window at the control's centre, and Qt picks the widget there. A
    // control that is covered, disabled or transparent to the mouse is therefore treated as it
    // would be for a user.
    const QPoint centre = InWindow(widget, widget->rect().center());
    // The pointer arrives before the button goes down, so enter and hover handling has run by the
    // time of the press.
    SendMouse(window, centre, QEvent::MouseMove, Qt::NoButton);
    SendMouse(window, centre, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(window, centre, QEvent::MouseButtonRelease, Qt::LeftButton);
}

void MouseMove(CWnd* dialog, int x, int y, bool leftButtonHeld) {
    QWidget* widget = WidgetOf(dialog);
    QWindow* window = QWindowOf(widget);
    if (window == nullptr) return;
    Activate(widget);
    // Overwrites the shared button state rather than adding to it: true makes a drag without a
    // preceding press, and false ends one that MousePress began without sending a release. The
    // value stays in force for later events.
    QTestPrivate::qtestMouseButtons.setFlag(Qt::LeftButton, leftButtonHeld);
    SendMouse(window, InWindow(widget, QPoint(x, y)), QEvent::MouseMove, Qt::NoButton);
}

// The left button stays held in the shared state until MouseRelease, or until MouseMove with
// leftButtonHeld false.
void MousePress(CWnd* dialog, int x, int y) { MouseAction(dialog, x, y, QEvent::MouseButtonPress, Qt::LeftButton); }

void MouseRelease(CWnd* dialog, int x, int y) { MouseAction(dialog, x, y, QEvent::MouseButtonRelease, Qt::LeftButton); }

// Sends the press and release with no move before them, unlike Click.
void RightClick(CWnd* dialog, int x, int y) {
    MouseAction(dialog, x, y, QEvent::MouseButtonPress, Qt::RightButton);
    MouseAction(dialog, x, y, QEvent::MouseButtonRelease, Qt::RightButton);
}

namespace {

// A wheel event to the window at a point of the dialog, as the window system hands it over: the window
// gives it to the widget under the point.
void SendWheel(CWnd* dialog, int x, int y, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers) {
    QWidget* widget = WidgetOf(dialog);
    QWindow* window = QWindowOf(widget);
    if (window == nullptr) return;
    Activate(widget);
    // The event needs the point twice, in the window's and in the screen's coordinates; both are
    // derived from this one so that they agree.
    const QPointF at(InWindow(widget, QPoint(x, y)));
    QWheelEvent wheel(at, window->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Delivered directly to the window, so the wheel has been handled when sendEvent returns;
    // ProcessEvents then runs what that handling posted.
    QApplication::sendEvent(window, &wheel);
    ProcessEvents();
}

}  // namespace

// Positive notches turn the wheel away from the user. Two notches give an angle of 240, minus one
// gives -120. The pixel distance stays null, as for a wheel that reports angles alone.
void TurnWheel(CWnd* dialog, int x, int y, int notches, Modifiers modifiers) {
    constexpr int kNotch = 120;
    SendWheel(dialog, x, y, QPoint(), QPoint(0, kNotch * notches), QtModifiersOf(modifiers));
}

// Passes a pixel distance and an angle together, and independently of each other, so a test can
// give small steps that do not add up to a whole notch of 120.
void ScrollTouchpad(CWnd* dialog, int x, int y, int pixels, int angleDelta) {
    SendWheel(dialog, x, y, QPoint(0, pixels), QPoint(0, angleDelta), Qt::NoModifier);
}

// ---- window size and screens ---------------------------------------------------------------------------

void ResizeWindow(CWnd* dialog, int clientWidth, int clientHeight) {
    QWidget* widget = WidgetOf(dialog);
    QWindow* window = QWindowOf(widget);
    // A control is refused: its top-level window is the dialog, which would otherwise be given the
    // control's size.
    if (window == nullptr || !widget->isWindow()) return;
    // Keeps the request within the widget's limits, as they would stop a user dragging the border.
    // With a minimum of 300 x 200, asking for 100 x 400 gives 300 x 400. The maximum is applied
    // last and wins if the two conflict.
    const QSize wanted = QSize(clientWidth, clientHeight).expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
    window->resize(wanted);  // through the window system, as the window manager's resize arrives
    ProcessEvents();
}

void MaximiseWindow(CWnd* dialog) {
    QWidget* widget = WidgetOf(dialog);
    // Applies to top-level windows alone, so passing a control by mistake changes nothing.
    if (widget == nullptr || !widget->isWindow()) return;
    widget->showMaximized();
    ProcessEvents();
}

void RestoreWindow(CWnd* dialog) {
    QWidget* widget = WidgetOf(dialog);
    if (widget == nullptr || !widget->isWindow()) return;
    // showNormal ends the minimised state as well as the maximised one.
    widget->showNormal();
    ProcessEvents();
}

// Reads the limit set on the widget. Qt's widget sizes leave out the frame, so this is a client
// size; compare it with ClientSize, not with WindowFrame.
CSize MinimumClientSize(CWnd* dialog) {
    QWidget* widget = WidgetOf(dialog);
    return widget ? CSize(widget->minimumWidth(), widget->minimumHeight()) : CSize();
}

CSize MaximumClientSize(CWnd* dialog) {
    QWidget* widget = WidgetOf(dialog);
    // A widget without a limit reports Qt's own very large maximum, not zero. Zero means that
    // there is no widget.
    return widget ? CSize(widget->maximumWidth(), widget->maximumHeight()) : CSize();
}

CRect ScreenWorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The available geometry leaves out what the desktop reserves, such as a task bar; ScreenRect
    // gives the whole screen. Both describe the primary screen and are empty when there is none.
    return screen ? ToCRect(screen->availableGeometry()) : CRect();
}

CRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToCRect(screen->geometry()) : CRect();
}

// ---- dropping files, the clipboard ----------------------------------------------------------------------

namespace {

QList<QUrl> FileUrls(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    // fromLocalFile takes the path literally, so a # or % in a file name stays part of the name
    // instead of being read as address syntax.
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    return urls;
}

// A drag entering at the point, moving there and dropping, each to the widget the window system would
// give it to: the one under the point that accepts drops, or its nearest parent that does.
bool Drop(CWnd* dialog, int x, int y, QMimeData* mime) {
    // Takes over the data here, so it is freed on each early return and callers must not delete
    // it. It has to outlive the three events, which hold a plain pointer to it.
    std::unique_ptr<QMimeData> owned(mime);
    QWidget* widget = WidgetOf(dialog);
    if (widget == nullptr) return false;
    QWidget* target = widget->childAt(x, y);
    // Over the dialog's own client area there is no child, so the search begins at the dialog. It
    // climbs until a widget accepts drops and stops at the top-level window.
    if (target == nullptr) target = widget;
    while (target != nullptr && !target->acceptDrops() && !target->isWindow()) target = target->parentWidget();
    if (target == nullptr || !target->acceptDrops()) return false;
    // The point is given in the dialog's coordinates, but the drag events expect those of the
    // widget that receives them.
    const QPointF at(target->mapFrom(widget, QPoint(x, y)));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at.toPoint(), actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter or move ends the drag: the drop event is not sent to a widget that has
    // turned the data down, and the caller gets false.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at.toPoint(), actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return false;
    // No button is held any more, since letting it go is what makes the drop; the enter and the
    // move report the left one.
    QDropEvent drop(at, actions, mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The dialog posts its WM_DROPFILES message instead of handling the files inside the drop, so
    // events must run before the caller can see the effect.
    ProcessEvents();
    return drop.isAccepted();
}

}  // namespace

bool DropFiles(CWnd* dialog, int x, int y, const std::vector<std::string>& paths) {
    auto* mime = new QMimeData;
    mime->setUrls(FileUrls(paths));
    return Drop(dialog, x, y, mime);
}

bool DropAddresses(CWnd* dialog, int x, int y, const std::vector<std::string>& addresses) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    // Parses the string as an address, so a test can offer ones that are not local files, which
    // DropFiles cannot.
    for (const std::string& address : addresses) urls.push_back(QUrl(QString::fromStdString(address)));
    mime->setUrls(urls);
    return Drop(dialog, x, y, mime);
}

bool DropText(CWnd* dialog, int x, int y, const std::string& text) {
    auto* mime = new QMimeData;
    // The data holds text and no addresses, which is what dragging selected words looks like to
    // the receiver.
    mime->setText(QString::fromStdString(text));
    return Drop(dialog, x, y, mime);
}

void PutPictureOnClipboard(int width, int height, const std::vector<DWORD>& argbPixels) {
    // Widening to size_t before multiplying keeps the product of two large ints from overflowing.
    // With too few pixels the clipboard stays as it was; surplus ones are ignored.
    if (width <= 0 || height <= 0 || argbPixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
    // Pixels are read row by row from the top, with alpha in the high byte and colours not
    // multiplied by it. In a picture 4 wide, the pixel at x = 1, y = 2 is number 2 * 4 + 1 = 9.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, argbPixels[static_cast<std::size_t>(y) * width + x]);
    QGuiApplication::clipboard()->setImage(image);
    ProcessEvents();
}

void PutFilesOnClipboard(const std::vector<std::string>& paths) {
    auto* mime = new QMimeData;
    mime->setUrls(FileUrls(paths));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    ProcessEvents();
}

void PutTextOnClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    ProcessEvents();
}

void ClearClipboard() {
    QGuiApplication::clipboard()->clear();
    ProcessEvents();
}

void ActivateWindow(CWnd* window) {
    if (QWidget* widget = WidgetOf(window)) Activate(widget);
    ProcessEvents();
}

// ---- what the user sees -------------------------------------------------------------------------------

bool IsVisible(CWnd* window) {
    QWidget* widget = WidgetOf(window);
    // Qt counts a control as visible when its parents are shown too, so one in a hidden dialog is
    // not. A window that is covered or minimised still counts as visible.
    return widget && widget->isVisible();
}

bool IsChecked(CWnd* control) {
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(control));
    // A false answer has several meanings: unchecked, a button that cannot be checked, not a
    // button, or no window.
    return button && button->isCheckable() && button->isChecked();
}

bool HasFocus(CWnd* control) {
    QWidget* widget = WidgetOf(control);
    // Asks the window which widget would get its keys, not hasFocus(), which is false while
    // another window is active. The answer thus does not depend on the desktop's choice of active
    // window.
    return widget && widget->window()->focusWidget() == widget;
}

CWnd* FocusedControl(CWnd* dialog) {
    DialogWindow* window = DialogOf(dialog);
    if (window == nullptr) return nullptr;
    // Null when the focus is not in a control, for instance when the dialog's own client area has
    // it.
    ControlWindow* control = window->ControlOfWidget(window->Widget()->focusWidget());
    return control ? control->Object() : nullptr;
}

std::string ShownText(CWnd* window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return {};
    // The title is checked first, so a top-level widget answers with it whatever its class.
    // Button, group and label texts come back as they were set, with any & markers still in them.
    if (widget->isWindow()) return widget->windowTitle().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* box = qobject_cast<QComboBox*>(widget)) return box->currentText().toStdString();
    return {};
}

// Empty both for a text that draws nothing and for a window that is not a text control;
// dynamic_cast accepts the null widget as well.
std::string DrawnText(CWnd* text) {
    auto* control = dynamic_cast<qt_window::DialogText*>(WidgetOf(text));
    return control ? control->DrawnText().toStdString() : std::string();
}

int TextHeightNeeded(CWnd* text) {
    auto* control = dynamic_cast<qt_window::DialogText*>(WidgetOf(text));
    // Zero stands for a window that is not a text control.
    return control ? control->HeightNeeded() : 0;
}

GroupBoxView GroupBoxOf(CWnd* groupBox) {
    auto* box = qobject_cast<QGroupBox*>(WidgetOf(groupBox));
    if (box == nullptr) return {};
    // What the group box itself gives its style to draw with.
    QStyleOptionGroupBox option;
    // The group box's own function for filling this option is protected, so the fields are set by
    // hand. They must match the box's, since the style computes its rectangles from them.
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    // Without a title the label part is left out, so the style is not told to reserve room for
    // one.
    option.subControls = QStyle::SC_GroupBoxFrame | (box->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
    if (box->isFlat()) option.features |= QStyleOptionFrame::Flat;
    // The style answers in the box's coordinates; moving by the box's corner gives those of its
    // parent, the same system as ControlRect. For a box at (10, 20), a title at (8, 0) is reported
    // at (18, 20).
    const QPoint origin = box->geometry().topLeft();
    GroupBoxView view;
    view.title = ToCRect(box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box).translated(origin));
    view.inside = ToCRect(box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box).translated(origin));
    return view;
}

// The objects stay owned by their control windows, so a pointer from this list must not be used
// once its control has been destroyed.
std::vector<CWnd*> Controls(CWnd* dialog) {
    std::vector<CWnd*> controls;
    if (DialogWindow* window = DialogOf(dialog))
        for (const auto& control : window->Controls()) controls.push_back(control->Object());
    return controls;
}

bool ShowsPicture(CWnd* control) {
    auto* label = qobject_cast<QLabel*>(WidgetOf(control));
    // A label that shows text has a null pixmap, so it gives false like any widget that is not a
    // label.
    return label && !label->pixmap().isNull();
}

ControlKind KindOf(CWnd* control) {
    ControlWindow* window = ControlOf(control);
    if (window == nullptr) return ControlKind::None;
    // The kind comes from the dialog template, not from the Qt class, because push and default
    // push buttons differ there. The leading :: selects the framework's enumeration; without it
    // the name would mean this namespace's own ControlKind.
    switch (window->Template().kind) {
        case ::ControlKind::AutoRadioButton: return ControlKind::RadioButton;
        case ::ControlKind::AutoCheckBox: return ControlKind::CheckBox;
        case ::ControlKind::PushButton: return ControlKind::PushButton;
        case ::ControlKind::DefPushButton: return ControlKind::DefaultPushButton;
        case ::ControlKind::GroupBox: return ControlKind::GroupBox;
        case ::ControlKind::Icon: return ControlKind::Icon;
        case ::ControlKind::LText: return ControlKind::Text;
        case ::ControlKind::ComboBox: return ControlKind::ComboBox;
    }
    return ControlKind::None;
}

CRect ControlRect(CWnd* control) {
    QWidget* widget = WidgetOf(control);
    // Empty for a dialog, whose geometry would be in screen coordinates. A control's is relative
    // to its parent widget.
    if (widget == nullptr || widget->isWindow()) return CRect();
    const QRect geometry = widget->geometry();
    return CRect(geometry.left(), geometry.top(), geometry.left() + geometry.width(), geometry.top() + geometry.height());
}

std::vector<int> TabOrder(CWnd* dialog) {
    std::vector<int> ids;
    DialogWindow* window = DialogOf(dialog);
    if (window == nullptr) return ids;
    QWidget* start = window->Widget();
    // The focus chain is a ring that leads back to its start, so the walk begins after the dialog
    // and ends on meeting it again. The dialog itself is not reported even when it is a stop of
    // the Tab order.
    for (QWidget* each = start->nextInFocusChain(); each != nullptr && each != start; each = each->nextInFocusChain()) {
        // Widgets that take the focus by click alone, or not at all, are passed over. Hidden and
        // disabled controls are not filtered out.
        if ((each->focusPolicy() & Qt::TabFocus) == 0) continue;
        // A control may have inner widgets in the chain, so it is listed just for its main widget
        // and not once more for each part. The id is the template's own, so a negative one stays
        // negative here, while ControlId would give 0.
        if (ControlWindow* control = window->ControlOfWidget(each); control && control->Widget() == each)
            ids.push_back(control->Template().id);
    }
    return ids;
}

std::vector<int> ExclusiveGroupOf(CWnd* radioButton) {
    std::vector<int> ids;
    ControlWindow* control = ControlOf(radioButton);
    if (control == nullptr) return ids;
    DialogWindow& dialog = control->Dialog();
    QButtonGroup* group = dialog.GroupOf(*control);
    // A group that lets several buttons be checked is reported as no group. For an exclusive one
    // the ids include the button that was asked about.
    if (group == nullptr || !group->exclusive()) return ids;
    for (QAbstractButton* button : group->buttons())
        if (ControlWindow* member = dialog.ControlOfWidget(button)) ids.push_back(member->Template().id);
    return ids;
}

std::vector<int> StackingOrder(CWnd* dialog) {
    std::vector<int> ids;
    DialogWindow* window = DialogOf(dialog);
    if (window == nullptr) return ids;
    // Qt keeps child widgets in drawing order, the bottom one first, and raising a widget moves it
    // to the end. A later id in the result is therefore drawn over an earlier one.
    for (QObject* child : window->Widget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Skips children that are not widgets, such as button groups, and those that are windows
        // of their own, which do not stack inside the dialog.
        if (widget == nullptr || widget->isWindow()) continue;
        if (ControlWindow* control = window->ControlOfWidget(widget); control && control->Widget() == widget)
            ids.push_back(control->Template().id);
    }
    return ids;
}

bool IsTransparentForMouse(CWnd* control) {
    QWidget* widget = WidgetOf(control);
    return widget && widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

double FontPointSize(CWnd* window) {
    QWidget* widget = WidgetOf(window);
    // Qt gives -1 when the font was set in pixels; 0.0 means there is no widget.
    return widget ? widget->font().pointSizeF() : 0.0;
}

WindowTraits TraitsOf(CWnd* window) {
    WindowTraits traits;
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr || !widget->isWindow()) return traits;
    const Qt::WindowFlags flags = widget->windowFlags();
    // A fixed size is expressed as equal minimum and maximum sizes, so any difference, even in one
    // direction, counts as resizable.
    traits.resizable = widget->minimumSize() != widget->maximumSize();
    traits.minimiseButton = flags.testFlag(Qt::WindowMinimizeButtonHint);
    traits.maximiseButton = flags.testFlag(Qt::WindowMaximizeButtonHint);
    traits.closeButton = flags.testFlag(Qt::WindowCloseButtonHint);
    // Needs both: a window with a parent belongs to that parent on the desktop, and one of another
    // type, such as a dialog or a tool window, is not an ordinary main window.
    traits.ownTaskbarEntry = widget->parentWidget() == nullptr && widget->windowType() == Qt::Window;
    // Modality can be set on a window that is not shown, where it blocks nothing; so the trait is
    // true while the window is visible.
    traits.modal = widget->isVisible() && widget->windowModality() != Qt::NonModal;
    return traits;
}

CSize ClientSize(CWnd* window) {
    QWidget* widget = WidgetOf(window);
    return widget ? CSize(widget->width(), widget->height()) : CSize();
}

HICON WindowIcon(CWnd* window) {
    DialogWindow* dialog = DialogOf(window);
    // Checks the icon that Qt really has before naming a handle, so a handle that was stored but
    // never reached the widget is reported as null.
    if (dialog == nullptr || dialog->Widget()->windowIcon().isNull()) return nullptr;
    // The big icon is preferred; the small one answers when no big one is set.
    return dialog->Icon(true) ? dialog->Icon(true) : dialog->Icon(false);
}

CWnd* ActiveModalDialog() { return ActiveModalDialogObject(); }

void CloseFromWindowManager(CWnd* window) {
    // Closing the QWindow sends the close event that the title bar's button causes, so the dialog
    // can handle or refuse it. For a control this closes the dialog it sits in.
    if (QWindow* qtWindow = QWindowOf(WidgetOf(window))) qtWindow->close();
    ProcessEvents();
}

// ---- combo boxes ---------------------------------------------------------------------------------------

namespace {
QComboBox* ComboBoxOf(CWnd* combo) { return qobject_cast<QComboBox*>(WidgetOf(combo)); }

// The open list's window of a combo box; null when it is not open.
QWidget* OpenListOf(QComboBox* box) {
    QWidget* list = box ? box->view()->window() : nullptr;
    // An open list is a window of its own. A view that lies in the dialog's window, or whose
    // window is hidden, is therefore not an open list.
    return list && list != box->window() && list->isVisible() ? list : nullptr;
}
}  // namespace

std::vector<std::string> ComboBoxItems(CWnd* combo) {
    std::vector<std::string> items;
    if (QComboBox* box = ComboBoxOf(combo))
        for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
}

int ComboBoxSelection(CWnd* combo) {
    QComboBox* box = ComboBoxOf(combo);
    // -1 means either that nothing is selected or that the window is not a combo box.
    return box ? box->currentIndex() : -1;
}

bool ChooseComboBoxItem(CWnd* combo, int index) {
    QComboBox* box = ComboBoxOf(combo);
    if (box == nullptr || index < 0 || index >= box->count() || !box->isEnabled() || !box->isVisible()) return false;
    // Clicks only while the list is closed, since a click on the box with its list open would
    // close it. The list is looked up again afterwards, and if it did not open the function gives
    // false below.
    if (OpenListOf(box) == nullptr) Click(combo);
    QWidget* list = OpenListOf(box);
    QWindow* window = QWindowOf(list);
    if (window == nullptr) return false;
    QAbstractItemView* view = box->view();
    // The item is addressed through the column and root that the box displays; a model may have
    // others.
    const QModelIndex item = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
    // The wheel over the list until the item is in sight, a notch at a time.
    const QPointF overList(view->viewport()->mapTo(list, view->viewport()->rect().center()));
    // The number of turns is bounded by the number of items, so the loop ends even if the item can
    // never fit, for instance when a row is taller than the list.
    for (int notch = 0; notch <= box->count(); ++notch) {
        const QRect rect = view->visualRect(item);
        // The rectangle is in the viewport's coordinates and bottom() is the last row of pixels
        // inside. In a viewport 100 high, an item 20 high at top 90 ends at 109, so it is not in
        // sight yet and the wheel turns down.
        if (rect.top() >= 0 && rect.bottom() < view->viewport()->height()) break;
        constexpr int kNotch = 120;
        QWheelEvent wheel(overList, window->mapToGlobal(overList), QPoint(), QPoint(0, rect.top() < 0 ? kNotch : -kNotch),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window, &wheel);
        ProcessEvents();
    }
    // The rectangle is asked for again because scrolling has moved the item, then converted to the
    // list window, which receives the events.
    const QPoint centre = view->viewport()->mapTo(list, view->visualRect(item).center());
    SendMouse(window, centre, QEvent::MouseMove, Qt::NoButton);
    SendMouse(window, centre, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(window, centre, QEvent::MouseButtonRelease, Qt::LeftButton);
    // True says that the click was sent. Whether the choice took effect is for ComboBoxSelection
    // to tell.
    return true;
}

bool IsComboBoxListOpen(CWnd* combo) { return OpenListOf(ComboBoxOf(combo)) != nullptr; }

int ComboBoxListRowsShown(CWnd* combo) {
    QComboBox* box = ComboBoxOf(combo);
    // The list is tested first because it is null for a null box, which keeps box->count() from
    // being reached then.
    if (OpenListOf(box) == nullptr || box->count() == 0) return 0;
    QAbstractItemView* view = box->view();
    int rows = 0;
    for (int i = 0; i < box->count(); ++i) {
        const QRect rect = view->visualRect(box->model()->index(i, box->modelColumn(), box->rootModelIndex()));
        // Counts a row when it is in sight from top to bottom. In a viewport 100 high with rows of
        // 16, the sixth ends at 95 and counts, while the seventh would end at 111 and does not.
        if (rect.top() >= 0 && rect.bottom() < view->viewport()->height()) ++rows;
    }
    return rows;
}

// ---- painting ------------------------------------------------------------------------------------------

const BitmapObject* PaintedSurface(CWnd* dialog) {
    DialogWindow* window = DialogOf(dialog);
    if (window == nullptr) return nullptr;
    // Paints what is still invalid first, so the caller does not see old pixels. The surface stays
    // the dialog's: the pointer must not outlive it, and later painting or resizing changes what
    // it shows.
    window->RunPendingPaint();
    return &window->Surface();
}

DWORD PaintedPixel(CWnd* dialog, int x, int y) {
    const BitmapObject* surface = PaintedSurface(dialog);
    // The bounds check comes before pixel() so that a point outside the surface gives a marker
    // value instead of a read outside it.
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return 0xFFFFFFFF;
    return surface->pixel(x, y);
}

DWORD ShownPixel(CWnd* dialog, int x, int y) {
    QWidget* widget = WidgetOf(dialog);
    if (widget == nullptr || !widget->rect().contains(x, y)) return 0xFFFFFFFF;
    // Renders the widget with its controls, whereas PaintedPixel reads the dialog's own surface,
    // on which the controls do not appear.
    const QImage shown = widget->grab(QRect(x, y, 1, 1)).toImage();
    // Clears the alpha byte, so white is 0x00FFFFFF and cannot be confused with 0xFFFFFFFF, which
    // stands for no pixel.
    return shown.isNull() ? 0xFFFFFFFF : (shown.pixel(0, 0) & 0x00FFFFFFu);
}

std::vector<DWORD> ShownPixels(CWnd* dialog, const CRect& area) {
    std::vector<DWORD> pixels;
    QWidget* widget = WidgetOf(dialog);
    const QRect rect(area.left, area.top, area.Width(), area.Height());
    // The area must lie wholly inside the widget; a partly outside one gives an empty list instead
    // of a shortened one, so the result's size is either width times height or zero.
    if (widget == nullptr || rect.isEmpty() || !widget->rect().contains(rect)) return pixels;
    // On a screen with a scale of 2, grabbing 100 x 50 yields 200 x 100 pixels. Scaling back
    // leaves one pixel for each logical point, so indexes do not depend on the screen.
    const QImage shown = widget->grab(rect).toImage().scaled(rect.size());
    if (shown.isNull()) return pixels;
    pixels.reserve(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()));
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) pixels.push_back(shown.pixel(x, y) & 0x00FFFFFFu);
    return pixels;
}

DWORD BackgroundColour(CWnd* dialog) {
    DialogWindow* window = DialogOf(dialog);
    return window ? window->BackgroundPixel() : 0;
}

// Does not run a pending paint, unlike PaintedSurface, so reading the count leaves it unchanged.
int PaintCount(CWnd* dialog) {
    DialogWindow* window = DialogOf(dialog);
    return window ? window->PaintCount() : 0;
}

// ---- pointer ------------------------------------------------------------------------------------------

int PointerShape(CWnd* dialog) {
    QWidget* widget = WidgetOf(dialog);
    return widget ? qt_window::PointerIdOf(widget->cursor()) : 0;
}

int PointerShapeAt(CWnd* dialog, int x, int y) {
    QWidget* widget = WidgetOf(dialog);
    if (widget == nullptr) return 0;
    QWidget* under = widget->childAt(x, y);
    // A control without a pointer of its own reports the one it inherits from its parent, which is
    // what the user would see there.
    return qt_window::PointerIdOf((under ? under : widget)->cursor());
}

int OverridePointerShape() {
    // An override pointer covers the whole program and hides those of the widgets, so the two
    // functions above cannot show it.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? qt_window::PointerIdOf(*cursor) : 0;
}

// ---- tooltips ----------------------------------------------------------------------------------------

std::string TooltipAt(CWnd* dialog, int x, int y) {
    DialogWindow* window = DialogOf(dialog);
    if (window == nullptr) return {};
    QWidget* widget = window->Widget();
    const QPoint point(x, y);
    QWidget* target = widget->childAt(point);
    if (target == nullptr) target = widget;
    // Pending events (a window becoming active) would hide a tip as soon as it shows: run them first,
    // then read the tip the event shows at once.
    ProcessEvents();
    // Forgets the previous tip, so that an event which shows nothing is not answered with an old
    // text.
    window->ClearLastTooltip();
    // The event needs the point in the coordinates of the widget that receives it and on the
    // screen, where the tip is placed.
    QHelpEvent event(QEvent::ToolTip, target->mapFrom(widget, point), widget->mapToGlobal(point));
    QApplication::sendEvent(target, &event);
    const auto& shown = window->LastTooltip();
    // The dialog's record alone is not enough: the tip must also be on the screen. The text
    // returned is the one from before it was broken into lines; ShownTooltip gives the lines.
    if (!shown || shown->empty() || !QToolTip::isVisible()) return {};
    return *shown;
}

TooltipView ShownTooltip() {
    TooltipView view;
    if (!QToolTip::isVisible()) return view;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The tip's window is a private class of Qt, so it can be recognised by its class name
        // alone. If none is found the size keeps its initial value.
        if (widget->isVisible() && widget->inherits("QTipLabel")) {
            view.size = CSize(widget->width(), widget->height());
            break;
        }
    }
    for (const QString& line : QToolTip::text().split(u'\n')) view.lines.push_back(line.toStdString());
    return view;
}

// ---- system menu ----------------------------------------------------------------------------------

std::vector<std::string> OpenMenuItems() {
    std::vector<std::string> items;
    QMenu* menu = OpenPopupMenu();
    if (menu == nullptr) return items;
    // A separator is listed as an empty text instead of being left out, so a position in this list
    // is the index ChooseOpenMenuItem expects.
    for (QAction* action : menu->actions()) items.push_back(action->isSeparator() ? std::string() : action->text().toStdString());
    return items;
}

std::vector<bool> OpenMenuItemsEnabled() {
    std::vector<bool> enabled;
    QMenu* menu = OpenPopupMenu();
    if (menu == nullptr) return enabled;
    // Separators count as disabled, which keeps the positions in step with OpenMenuItems.
    for (QAction* action : menu->actions()) enabled.push_back(!action->isSeparator() && action->isEnabled());
    return enabled;
}

std::vector<std::string> OpenSystemMenu(CWnd* window) {
    PressKey(window, Key::AltSpace);
    return OpenMenuItems();
}

std::vector<std::string> OpenSystemMenuAt(CWnd* window, int x, int y) {
    RightClick(window, x, y);
    return OpenMenuItems();
}

bool ChooseOpenMenuItem(int index) {
    QMenu* menu = OpenPopupMenu();
    if (menu == nullptr || index < 0 || index >= menu->actions().size()) return false;
    QAction* action = menu->actions().at(index);
    QWindow* window = QWindowOf(menu);
    if (window == nullptr) return false;
    // The rectangle is in the menu's coordinates, and these are also its window's because the menu
    // is a top-level widget. No further conversion is needed.
    const QPoint centre = menu->actionGeometry(action).center();
    SendMouse(window, centre, QEvent::MouseMove, Qt::NoButton);
    SendMouse(window, centre, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(window, centre, QEvent::MouseButtonRelease, Qt::LeftButton);
    // True says that the item was clicked; a separator or a disabled item is clicked as well,
    // though it runs no command.
    return true;
}

bool ChooseSystemMenuCommand(CWnd* window, UINT id) {
    // FALSE asks for the menu as it is now, with the program's changes, instead of resetting it.
    CMenu* menu = window ? window->GetSystemMenu(FALSE) : nullptr;
    if (menu == nullptr) return false;
    int index = -1;
    // Positions count separators in this menu and in the one on the screen, so the index found
    // here can be used there. If an id occurs twice, the later entry is taken.
    for (int i = 0; i < menu->GetMenuItemCount(); ++i)
        if (!menu->Items()[static_cast<std::size_t>(i)].IsSeparator() && menu->GetMenuItemID(i) == id) index = i;
    // The menu is opened with Alt+Space only after the command has been found, so an unknown id
    // leaves no menu open.
    if (index < 0 || OpenSystemMenu(window).empty()) return false;
    return ChooseOpenMenuItem(index);
}

void CloseOpenMenu() {
    QMenu* menu = OpenPopupMenu();
    // Without an open menu both the menu and its window are null, and no key is sent.
    if (QWindow* window = QWindowOf(menu)) {
        QTest::keyClick(window, Qt::Key_Escape);
        ProcessEvents();
    }
}

// ---- message boxes ---------------------------------------------------------------------------------

std::optional<MessageBoxView> OpenMessageBox() {
    auto* box = VisibleTopLevel<QMessageBox>();
    if (box == nullptr) return std::nullopt;
    MessageBoxView view;
    view.text = box->text().toStdString();
    view.caption = box->windowTitle().toStdString();
    switch (box->icon()) {
        case QMessageBox::Information: view.icon = BoxIcon::Information; break;
        case QMessageBox::Warning: view.icon = BoxIcon::Warning; break;
        case QMessageBox::Critical: view.icon = BoxIcon::Critical; break;
        case QMessageBox::Question: view.icon = BoxIcon::Question; break;
        default: view.icon = BoxIcon::None; break;
    }
    for (QAbstractButton* button : box->buttons()) view.buttons.push_back(WithoutMarkers(button->text()));
    // The default is a property of push buttons; when none has it, defaultButton keeps its initial
    // value.
    for (QAbstractButton* button : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault()) view.defaultButton = WithoutMarkers(push->text());
    view.textSelectable = (box->textInteractionFlags() & Qt::TextSelectableByMouse) != 0;
    return view;
}

bool PressMessageBoxButton(const std::string& buttonText) {
    auto* box = VisibleTopLevel<QMessageBox>();
    if (box == nullptr) return false;
    for (QAbstractButton* button : box->buttons()) {
        // Compares the text as the user reads it, so "Yes" finds a button labelled "&Yes".
        if (WithoutMarkers(button->text()) != buttonText) continue;
        QTest::mouseClick(button, Qt::LeftButton);
        ProcessEvents();
        // Leaves the loop at once because the click normally closes the box, after which its
        // buttons may be gone.
        return true;
    }
    return false;
}

// ---- file dialogs ----------------------------------------------------------------------------------

std::optional<FileDialogView> OpenFileDialog() {
    auto* dialog = VisibleTopLevel<QFileDialog>();
    if (dialog == nullptr) return std::nullopt;
    FileDialogView view;
    view.saveDialog = dialog->acceptMode() == QFileDialog::AcceptSave;
    view.title = dialog->windowTitle().toStdString();
    view.directory = dialog->directory().absolutePath().toStdString();
    for (const QString& filter : dialog->nameFilters()) view.nameFilters.push_back(filter.toStdString());
    view.defaultSuffix = dialog->defaultSuffix().toStdString();
    // This is the object name Qt gives the field in its own file dialog; a dialog drawn by the
    // desktop has no such child.
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) view.typedName = name->text().toStdString();
    // Qt's options say what not to do, so both are inverted to state what the dialog does.
    view.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    view.nativeDialog = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    // Null when the dialog has no parent or when its parent is not in a window of the program.
    view.parentWindow = ProgramWindowOfWidget(dialog->parentWidget());
    view.ownerIsParent = view.parentWindow != nullptr;
    view.modal = dialog->isModal();
    view.acceptsNonExistingFiles = dialog->fileMode() == QFileDialog::AnyFile;
    view.frame = ToCRect(dialog->frameGeometry());
    return view;
}

// Waits for the list to hold at least the given number of entries: up to 500 rounds of 10 ms,
// about five seconds. Gives nothing when no file dialog with a tree view is open or the entries
// have not arrived by then.
std::optional<FileListView> FileDialogList(int entries) {
    auto* dialog = VisibleTopLevel<QFileDialog>();
    auto* tree = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (tree == nullptr || tree->model() == nullptr) return std::nullopt;
    // The folder is read on another thread; its entries arrive as events.
    for (int round = 0; round < 500 && tree->model()->rowCount(tree->rootIndex()) < entries; ++round) QTest::qWait(10);
    if (tree->model()->rowCount(tree->rootIndex()) < entries) return std::nullopt;
    ProcessEvents();
    // Lays the rows out now, because the width a column needs is worked out from rows that have
    // been laid out.
    tree->doItemsLayout();
    // The tree view makes this function protected while its base class has it public, so it is
    // called through a pointer to the base.
    QAbstractItemView* view = tree;  // sizeHintForColumn: what the column's items need, as shown
    QHeaderView* header = tree->header();
    FileListView list;
    list.listWidth = tree->viewport()->width();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Columns can be moved, so the walk goes by position on the screen and translates each to
        // the model's number. The three lists get one entry per shown column and stay in step.
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) continue;
        list.columns.push_back(tree->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        list.columnWidths.push_back(header->sectionSize(column));
        list.widthsNeeded.push_back(view->sizeHintForColumn(column));
    }
    return list;
}

bool TypeFileNameAndAccept(const std::string& name) {
    auto* dialog = VisibleTopLevel<QFileDialog>();
    if (dialog == nullptr) return false;
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    if (edit == nullptr || buttons == nullptr) return false;
    Activate(dialog);
    // Empties the field before typing, so a suggested name does not remain in front of the new
    // one. An empty name leaves the field empty.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(name));
    // The box holds a Save or an Open button depending on the dialog's mode, and asking for the
    // other one gives null.
    QAbstractButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                            : QDialogButtonBox::Open);
    if (accept == nullptr) return false;
    // The click may not return at once: Qt's dialog asks about overwriting in a message box with
    // its own loop. A test that expects the question must queue the answer with RunSoon
    // beforehand.
    QTest::mouseClick(accept, Qt::LeftButton);
    ProcessEvents();
    return true;
}

bool CancelFileDialog() {
    auto* dialog = VisibleTopLevel<QFileDialog>();
    if (dialog == nullptr) return false;
    // Rejects the dialog directly, without looking for its Cancel button, so this works whatever
    // the button is called.
    dialog->reject();
    ProcessEvents();
    return true;
}

// ---- help ------------------------------------------------------------------------------------------------

std::optional<HelpWindowView> OpenHelpWindow() {
    auto* browser = VisibleTopLevel<QTextBrowser>();
    if (browser == nullptr) return std::nullopt;
    HelpWindowView view;
    view.title = browser->windowTitle().toStdString();
    view.size = CSize(browser->width(), browser->height());
    view.readOnly = browser->isReadOnly();
    view.plainText = browser->toPlainText().toStdString();
    // The first topic anchor whose line lies in the view. An anchor sits on a block (an empty anchor
    // before a heading) or on a run of text.
    int bestTop = -1;
    const int viewHeight = browser->viewport()->height();
    const auto consider = [&](const QTextCharFormat& format, int position) {
        const QStringList names = format.anchorNames();
        if (!format.isAnchor() || names.isEmpty()) return;
        // A cursor of its own on the same document: moving it does not touch the browser's cursor,
        // selection or scroll position.
        QTextCursor cursor(browser->document());
        cursor.setPosition(position);
        const int top = browser->cursorRect(cursor).top();
        if (top < -1 || top >= viewHeight) return;
        if (bestTop < 0 || top < bestTop) {
            bestTop = top;
            view.firstVisibleAnchor = names.first().toStdString();
        }
    };
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        consider(block.charFormat(), block.position());
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            consider(fragment.fragment().charFormat(), fragment.fragment().position());
    }
    view.hasKeyboard = browser->isActiveWindow() && browser->hasFocus();
    view.scrollPosition = browser->verticalScrollBar()->value();
    view.scrollMaximum = browser->verticalScrollBar()->maximum();
    const QRect frame = browser->frameGeometry();
    view.frame = CRect(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height());
    view.owner = ProgramWindowOfWidget(browser->parentWidget());
    return view;
}

void CloseHelpWindowFromWindowManager() {
    // Goes through the QWindow, as the title bar's button does; CloseHelpWindow closes the widget
    // itself, as program code would.
    if (QWindow* window = QWindowOf(VisibleTopLevel<QTextBrowser>())) window->close();
    ProcessEvents();
}

void TurnWheelOverHelpWindow(int notchesDown) {
    auto* browser = VisibleTopLevel<QTextBrowser>();
    QWindow* window = QWindowOf(browser);
    if (window == nullptr) return;
    constexpr int kNotch = 120;  // one notch of a wheel, in eighths of a degree
    // The browser is the top-level window here, so its own coordinates are the window's.
    const QPointF at = QPointF(browser->rect().center());
    // To the window, as the window system hands it over: a window that another one blocks drops it.
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -kNotch * notchesDown), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &wheel);
    ProcessEvents();
}

CRect WindowFrame(CWnd* window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return CRect();
    // Uses the top-level window, so a control gives its dialog's frame. The rectangle is in screen
    // coordinates and includes the title bar and borders.
    const QRect frame = widget->window()->frameGeometry();
    return CRect(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height());
}

void CloseHelpWindow() {
    if (auto* browser = VisibleTopLevel<QTextBrowser>()) browser->close();
    ProcessEvents();
}

}  // namespace ui_test
