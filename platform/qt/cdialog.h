#pragma once
// The framework's dialog: a window built from a DIALOG resource (platform/resources/dialog_template.h).
//
// The window: the template's caption, style and client size (dialog units converted with base units of
// 6 x 13 pixels: x * 6 / 4 and y * 13 / 8, rounded half up), its controls at their template
// rectangles in template order (which is also the tab order), radio buttons exclusive per WS_GROUP run,
// the group box behind the other controls and transparent to the mouse, a combo box as high as its font
// with the rest of its template height for its dropped list, the platform's plain sans font of 8 points.
// A text (LTEXT) wraps at spaces and breaks a word too long for its line; with SS_ENDELLIPSIS it is one
// line, ending in "…" when cut short.
//
// Keys: each key press goes to the dialog's PreTranslateMessage first (WM_KEYDOWN, hwnd the focused
// control or the dialog); one it eats goes no further. Then: Escape -> WM_COMMAND IDCANCEL; Enter ->
// WM_COMMAND of the focused push button, else of the default push button (IDOK without one; nothing
// when that button is disabled); F1 -> WM_HELPINFO; Alt+Space, Shift+F10, the context-menu key (or a
// right click on the client area outside the controls) -> the window's system menu; Alt+letter ->
// clicks the button whose caption has that mnemonic, or, for a text control's (LTEXT without
// SS_NOPREFIX), focuses the first control after the text, in tab order round the dialog, that is
// enabled, shown and takes the focus. A key that is none of these, pressed while the dialog's own
// client area has the focus (CWnd::SetFocus on the dialog, or Tab once the dialog's style has
// WS_TABSTOP), is sent as WM_KEYDOWN through the map; Tab and Shift+Tab move on from there. With
// a control focused the control handles it (arrows between radio buttons or through a combo box's
// items, Tab). Button clicks send WM_COMMAND(id, BN_CLICKED) through the map; a combo box sends
// WM_COMMAND(id, CBN_SELCHANGE / CBN_DROPDOWN / CBN_CLOSEUP) (platform/framework/ccombobox.h), the
// wheel turning its choice only while it has the focus. The window manager's close button sends
// WM_SYSCOMMAND SC_CLOSE.
//
// Mouse: the left button and moves over the client area (not over a control) as WM_LBUTTONDOWN /
// WM_MOUSEMOVE / WM_LBUTTONUP, the wheel there as WM_MOUSEWHEEL (in screen coordinates).
//
// Size: WM_SIZE each time the client area's size or the minimised / maximised state changes, once the
// surface has the new size; WM_GETMINMAXINFO when the window is made and when it is shown (a window
// with WS_THICKFRAME only), its track sizes becoming the smallest and largest size the user can give it.
// With DragAcceptFiles, WM_DROPFILES for each drop of local files.
//
// Default processing of the dialog (when the map does not handle the message):
//   WM_COMMAND IDOK -> OnOK(), IDCANCEL -> OnCancel();
//   WM_SYSCOMMAND SC_CLOSE -> like Escape; SC_MOVE / SC_SIZE -> the window manager's interactive move /
//     resize (from the bottom-right corner); SC_MINIMIZE -> minimise; SC_MAXIMIZE -> maximise;
//     SC_RESTORE -> normal size;
//   WM_ICONERASEBKGND -> fills the client surface with the background colour;
//   WM_SETICON -> sets the window's icon, gives the previous one;
//   WM_DROPFILES -> frees the drop (DragFinish);
//   WM_QUERYDRAGICON -> null; WM_HELPINFO, WM_QUERYNEWPALETTE, WM_MOUSEWHEEL -> FALSE; anything else -> 0.
//
// Painting: the dialog keeps a 32-bit surface of its client area (0x00RRGGBB). Invalidated areas are
// filled with the background when the invalidation asked for erasing, then WM_PAINT runs through the
// map (CPaintDC draws on the surface), then the surface is put on screen. Areas not erased keep their
// pixels.
#include <memory>

#include "platform/framework/cwnd.h"
#include "platform/resources/dialog_template.h"

namespace qt_window {
class DialogWindow;  // the window system's side of a dialog (platform/qt/)
}

class QtWindowOperations;  // destroys a dialog's window (platform/qt/qt_window_operations.h)

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;  // destroys the window if it is still there

    // Creates the window from the template, calls OnInitDialog, shows the window and runs the modal
    // loop (other windows of the program take no input meanwhile) until EndDialog; then destroys the
    // window and gives EndDialog's result. -1 when the window cannot be made (no such template, no
    // window system).
    virtual INT_PTR DoModal();
    // Modeless: creates the window from the template (nIDTemplate; 0 keeps the constructor's), runs
    // OnInitDialog and shows the window when the template's style has WS_VISIBLE. FALSE when the window
    // cannot be made.
    BOOL Create(UINT nIDTemplate = 0, CWnd* pParentWnd = nullptr);
    // Modeless, as Create, from a template the program holds rather than a DIALOG resource.
    BOOL CreateIndirect(const DialogTemplate& dialogTemplate, CWnd* pParentWnd = nullptr);

    // The framework part: UpdateData(FALSE); TRUE (the first tab stop gets the focus).
    virtual BOOL OnInitDialog();
    // UpdateData(TRUE), then EndDialog(IDOK) when it succeeded.
    virtual void OnOK();
    // EndDialog(IDCANCEL).
    virtual void OnCancel();
    // Ends the dialog with this result: hides the window and ends the modal loop (DoModal returns once
    // the handler that called it returns). For a modeless dialog: only hides it.
    void EndDialog(int nResult);

    UINT GetTemplateId() const { return m_nIDTemplate; }
    // The result given to EndDialog (-1 before it is called).
    int GetEndDialogResult() const { return m_nModalResult; }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    // Builds the window from the template (hidden); false when it cannot be made.
    bool CreateWindowFromTemplate(UINT nIDTemplate, CWnd* pParentWnd);
    bool CreateWindowFromTemplate(const DialogTemplate& dialogTemplate, CWnd* pParentWnd);
    // Runs OnInitDialog and shows the window when the template asks for it.
    BOOL InitModeless();
    // Destroys the window, if there is one (CWnd::DestroyWindow, through the window operations).
    void DestroyDialogWindow();
    friend class ::QtWindowOperations;

    std::unique_ptr<qt_window::DialogWindow> m_window;
    int m_nModalResult = -1;
    bool m_bModal = false;
    bool m_bEnded = false;
};
