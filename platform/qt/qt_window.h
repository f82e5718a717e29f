#pragma once
// The window system's side of the program's windows: what sits behind a dialog's handle and behind
// each of its controls' handles. Internal to platform/qt/.
#include <QCursor>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/cmenu.h"
#include "platform/framework/cwnd.h"
#include "platform/resources/dialog_template.h"

class CDialog;
class QButtonGroup;
class QMimeData;
class QMenu;

namespace qt_window {

class DialogWindow;
class DialogWidget;

// A handle's window: the dialog or one of its controls.
class QtWindow : public WindowPeer {
public:
    virtual QWidget* Widget() const = 0;
    // The dialog this window is, or belongs to.
    virtual DialogWindow& Dialog() = 0;
    virtual int ControlId() const = 0;  // 0 for the dialog
    virtual DWORD Style() const = 0;
    virtual DWORD ExStyle() const { return 0; }
    // The framework object attached to the handle.
    virtual CWnd* Object() const = 0;
};

// The window of a handle, when it is one of ours; null otherwise.
QtWindow* QtWindowOf(HWND hWnd);
DialogWindow* DialogWindowOf(HWND hWnd);

// A child control. Its framework object belongs to it.
class ControlWindow final : public QtWindow {
public:
    ControlWindow(DialogWindow& dialog, const ControlTemplate& control, QWidget* widget);
    ~ControlWindow() override;

    QWidget* Widget() const override { return m_widget; }
    DialogWindow& Dialog() override { return m_dialog; }
    int ControlId() const override { return m_template.id < 0 ? 0 : m_template.id; }
    DWORD Style() const override { return m_template.style; }
    CWnd* Object() const override { return m_object.get(); }
    const ControlTemplate& Template() const { return m_template; }
    void SetCaption(std::string caption) { m_template.caption = std::move(caption); }
    // CWnd::ModifyStyle: keeps the bits and follows WS_TABSTOP and SS_ENDELLIPSIS.
    void SetStyle(DWORD style);
    bool IsButton() const;

    HDC GetClientDC() override { return nullptr; }
    int ReleaseClientDC(HDC) override { return 0; }
    // The control's own messages (a combo box's CB_ messages); 0 for the rest.
    LRESULT DefaultWindowProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    RECT PaintBounds() const override { return RECT{}; }
    BOOL PaintErased() const override { return FALSE; }

private:
    DialogWindow& m_dialog;
    ControlTemplate m_template;
    QPointer<QWidget> m_widget;
    std::unique_ptr<CWnd> m_object;
};

// A dialog's window: the top-level widget, its controls, its client surface and its painting state.
class DialogWindow final : public QtWindow {
public:
    // Builds the window and its controls (hidden); null when the template cannot be loaded.
    static std::unique_ptr<DialogWindow> Create(CDialog& owner, const DialogTemplate& dialogTemplate, CWnd* parent,
                                                QWidget* qtParent);
    ~DialogWindow() override;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    QWidget* Widget() const override;
    DialogWindow& Dialog() override { return *this; }
    int ControlId() const override { return 0; }
    DWORD Style() const override { return m_template.style; }
    DWORD ExStyle() const override { return m_template.exStyle; }
    CWnd* Object() const override;
    CDialog& Owner() const { return m_owner; }
    CWnd* Parent() const { return m_parent; }
    const DialogTemplate& Template() const { return m_template; }
    // CWnd::ModifyStyle: keeps the bits; with WS_TABSTOP the dialog's own client area is a stop of the
    // Tab order (after the last control). Clicks give it the focus only through CWnd::SetFocus.
    void SetStyle(DWORD style);

    // ---- the graphics device's view and the default processing -------------------------------
    HDC GetClientDC() override;
    int ReleaseClientDC(HDC hdc) override;
    LRESULT DefaultWindowProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    RECT PaintBounds() const override { return m_paintBounds; }
    BOOL PaintErased() const override { return m_paintErased ? TRUE : FALSE; }

    // ---- controls ---------------------------------------------------------------------------------
    ControlWindow* ControlById(int id) const;
    ControlWindow* ControlOfWidget(const QWidget* widget) const;
    const std::vector<std::unique_ptr<ControlWindow>>& Controls() const { return m_controls; }
    QButtonGroup* GroupOf(const ControlWindow& control) const;
    // The control the point (client coordinates) is over; null over the dialog's own client area
    // (controls transparent to the mouse do not count).
    ControlWindow* ControlAt(QPoint point) const;

    // ---- painting -----------------------------------------------------------------------------
    void Invalidate(const QRect& area, bool erase);
    void InvalidateAll(bool erase) { Invalidate(QRect(QPoint(0, 0), ClientSize()), erase); }
    QSize ClientSize() const;
    // Runs WM_PAINT when something is invalid; then asks Qt to show the surface.
    void RunPendingPaint();
    // Fills the whole surface with the background.
    void EraseSurface();
    const BitmapObject& Surface() const { return m_surface; }
    DWORD BackgroundPixel() const { return m_background; }
    int PaintCount() const { return m_paintCount; }
    // Keeps the surface the size of the client area: the overlap keeps its pixels, new parts are
    // invalidated with erasing.
    void SyncSurfaceSize();

    // ---- input --------------------------------------------------------------------------------
    void SendCommand(int id, WORD code, HWND control);
    // The dialog's PreTranslateMessage for a key pressed in `target` (the dialog or a control); true
    // when it ate the key.
    bool PreTranslateKey(int key, Qt::KeyboardModifiers modifiers, QWidget* target);
    // WM_KEYDOWN through the map, for a key pressed while the dialog's own client area has the focus;
    // false for a key without a VK_ code here.
    bool KeyDownMessage(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // Escape, Enter, F1, Alt+Space, Shift+F10, the context-menu key; true when the key was one of them.
    bool HandleDialogKey(int key, Qt::KeyboardModifiers modifiers);
    // Alt+letter of a text control's mnemonic: the focus goes to the next control after it that can
    // take it, in tab order. False when no text control has the mnemonic.
    bool FocusAfterLabelWithMnemonic(char letter);
    void OpenSystemMenu(QPoint globalPosition);
    QMenu* OpenMenu() const;
    CMenu* SystemMenu(bool revert);
    void MouseMessage(UINT message, QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // WM_MOUSEWHEEL for a turn over the dialog's own client area (not over a control); false when the
    // point is over a control or the turn has no vertical part.
    bool WheelMessage(QPoint position, QPoint globalPosition, int delta, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers);
    // WM_SETFOCUS / WM_KILLFOCUS as the dialog's own client area gains or loses the keyboard focus; a
    // popup menu opening over it does not count.
    void FocusChanged(bool gained, Qt::FocusReason reason);
    // Notes the widget that has just lost the focus (WM_SETFOCUS names it).
    static void NoteFocusLost(QWidget* widget);
    // The modifier keys of the key or mouse event being handled (GetKeyState).
    static void NoteInputModifiers(Qt::KeyboardModifiers modifiers);
    static SHORT KeyState(int virtualKey);
    // The mouse capture (CWnd::SetCapture): one dialog at a time holds it.
    void TakeMouseCapture();
    static bool ReleaseMouseCapture();
    static DialogWindow* MouseCaptureHolder();
    // A tooltip request for the control; the text shown ("" for none).
    std::string TooltipFor(ControlWindow* control);
    // The text control at the point (client coordinates), if any: texts let the mouse through, yet
    // have tooltips.
    ControlWindow* TextAt(QPoint point) const;
    bool ToolTipsEnabled() const { return m_toolTipsEnabled; }
    void SetToolTipsEnabled(bool enabled) { m_toolTipsEnabled = enabled; }
    // The last tooltip text this dialog showed for a tooltip event (before it was broken into lines),
    // "" when it showed none.
    const std::optional<std::string>& LastTooltip() const { return m_lastTooltip; }
    void ClearLastTooltip() { m_lastTooltip.reset(); }
    void ShowTooltip(QWidget* target, const QPoint& globalPosition);

    // ---- pointer --------------------------------------------------------------------------------
    HCURSOR ClassCursor() const { return m_classCursor; }
    void SetClassCursor(HCURSOR cursor);
    // Shows the class pointer, or the program's current one when the class has none.
    void ApplyPointer();

    // ---- icons, showing -------------------------------------------------------------------------
    HICON Icon(bool big) const { return big ? m_bigIcon : m_smallIcon; }
    HICON SetIcon(HICON icon, bool big);
    // Shows the window; WM_SHOWWINDOW(TRUE) follows once it is on the screen.
    void Show(int showCommand);
    void Hide();
    bool ShowPending() const { return m_showPending; }
    // Sends the pending WM_SHOWWINDOW(TRUE), if any.
    void DeliverPendingShow();

    // The modal loop running for this dialog, if any.
    void SetModalLoop(class QEventLoop* loop) { m_modalLoop = loop; }
    class QEventLoop* ModalLoop() const { return m_modalLoop; }

    // ---- sizing -----------------------------------------------------------------------------
    // WM_SIZE when the client size or the minimised / maximised state differs from the last one sent.
    void SendSizeMessage();
    // WM_GETMINMAXINFO, and its minimum / maximum track sizes as the widget's limits (windows with a
    // sizing border only).
    void ApplyMinMaxInfo();

    // ---- dropped files --------------------------------------------------------------------------
    void SetAcceptsFiles(bool accept);
    bool AcceptsFiles() const { return m_acceptsFiles; }
    // Posts WM_DROPFILES with the files and the point (client coordinates).
    void PostDroppedFiles(std::vector<std::string> paths, QPoint position);

    // Removes a destroyed control.
    void DestroyControl(ControlWindow* control);

private:
    DialogWindow(CDialog& owner, const DialogTemplate& dialogTemplate, CWnd* parent);
    void BuildControls();
    void FillBackground(const QRegion& area);

    CDialog& m_owner;
    DialogTemplate m_template;
    CWnd* m_parent;
    std::unique_ptr<DialogWidget> m_widget;
    std::vector<std::unique_ptr<ControlWindow>> m_controls;
    std::vector<QButtonGroup*> m_groups;  // children of the widget
    BitmapObject m_surface;
    DWORD m_background = 0x00F0F0F0;
    QRegion m_invalid;
    QRegion m_erase;
    RECT m_paintBounds{};
    bool m_paintErased = false;
    bool m_painting = false;
    int m_paintCount = 0;
    bool m_toolTipsEnabled = false;
    std::optional<std::string> m_lastTooltip;
    HCURSOR m_classCursor = nullptr;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    std::unique_ptr<CMenu> m_systemMenu;
    QPointer<QMenu> m_openMenu;
    bool m_showPending = false;
    bool m_acceptsFiles = false;
    bool m_focusAnnounced = false;  // WM_SETFOCUS sent, WM_KILLFOCUS not yet
    // The last WM_SIZE sent: type, width, height (-1: none yet).
    UINT m_sizeType = SIZE_RESTORED;
    QSize m_sentSize{-1, -1};
    class QEventLoop* m_modalLoop = nullptr;
};

// Every dialog window that exists now, oldest first.
const std::vector<DialogWindow*>& LiveDialogs();

// The framework object of a widget of ours: a control's, or a dialog's own; null for any other widget.
CWnd* ObjectOfWidget(const QWidget* widget);

// The local file names (UTF-8) of a drag or the clipboard; empty when there are none or any of its
// addresses is not a local file.
std::vector<std::string> LocalFilePaths(const QMimeData* mime);

// The Qt pointer of an icon/cursor handle (the arrow for null).
QCursor CursorOf(HCURSOR cursor);
// The handle's picture, for window icons and icon controls.
QPixmap PixmapOf(HICON icon);
// Forgets the pictures made for icons and cursors (before the window system ends).
void ReleasePictures();
// A shape as the test driver reports it: IDC_ number, program cursor resource id, or 0.
int PointerIdOf(const QCursor& cursor);

// The program's current pointer (::SetCursor).
HCURSOR CurrentCursor();

// Counts the window-system events of ours being handled now: a window is not deleted under its own
// event handler.
class EventScope {
public:
    EventScope();
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
    static bool Inside();
};

}  // namespace qt_window

// The dialog running the innermost DoModal now; null when none.
CWnd* ActiveModalDialogObject();
