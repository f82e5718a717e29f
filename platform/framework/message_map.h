#pragma once
// Message maps: the table in each window class that says which member function handles which message.
//
// In the class:
//
//     class CMyDlg : public CDialog {
//         ...
//     protected:
//         afx_msg void OnPaint();
//         afx_msg void OnOpen();
//         DECLARE_MESSAGE_MAP()
//     };
//
// In its .cpp:
//
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_PAINT()
//         ON_BN_CLICKED(IDC_OPEN, OnOpen)      // the member's plain name, not &CMyDlg::OnOpen
//     END_MESSAGE_MAP()
//
// Each entry holds a captureless function that casts the window to the class named in
// BEGIN_MESSAGE_MAP and calls the member with the message's parameters decoded; a member of the wrong
// signature does not compile. A message is looked up in the class's own map first, then in its base
// class's map and so on up to CWnd's; a message no map handles gets the default processing
// (CWnd::DefWindowProc). A handler can pass the message on to the default processing with
// CWnd::Default() (the base classes' On... members do exactly that).
//
// Matching: WM_COMMAND entries match the notification code (high word of wParam) and the control id
// range (low word); WM_NOTIFY entries match NMHDR::code and the sender's control id (wParam, 0 for the
// framework's tooltip); every other entry matches the message number alone. An ON_NOTIFY_EX handler
// that returns FALSE lets the search go on.
#include "platform/framework/geometry.h"
#include "platform/framework/window_types.h"

class CWnd;

// TRUE when the entry handled the message; *pResult then holds the message's result.
using AFX_PMSG = BOOL (*)(CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // 0 with a null pfn: the end of the table
    UINT nCode;     // WM_COMMAND / WM_NOTIFY: the notification code
    UINT nID;       // WM_COMMAND / WM_NOTIFY: first control id
    UINT nLastID;   // ... and last control id
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root (CWnd's) map
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Runs the first entry of `map` or its base maps that handles the message. FALSE when none did
// (*pResult is then left alone).
BOOL DispatchThroughMessageMap(CWnd* pWnd, const AFX_MSGMAP* map, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT* pResult);

// Whether an entry is one for this message (see "Matching" above).
bool MessageMapEntryMatches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam, LPARAM lParam);

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
        using ThisClass = theClass;                                                    \
        using TheBaseClass = baseClass;                                                \
        static const AFX_MSGMAP_ENTRY s_messageEntries[] = {

#define END_MESSAGE_MAP()                                                                      \
    {0, 0, 0, 0, nullptr}                                                                      \
    }                                                                                          \
    ;                                                                                          \
    static const AFX_MSGMAP s_messageMap = {&TheBaseClass::GetThisMessageMap, &s_messageEntries[0]}; \
    return &s_messageMap;                                                                      \
    }

// The member `fn` of ThisClass as a pointer of exactly the type `signature` (checks the handler's
// parameters and result).
#define AFX_MEMBER(signature, fn) static_cast<signature>(&ThisClass::fn)
#define AFX_THIS(pWnd) static_cast<ThisClass*>(pWnd)

// void OnPaint()
#define ON_WM_PAINT()                                                                        \
    {WM_PAINT, 0, 0, 0, [](CWnd* pWnd, WPARAM, LPARAM, LRESULT* pResult) -> BOOL {          \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(), OnPaint))();                    \
         *pResult = 0;                                                                        \
         return TRUE;                                                                         \
     }},

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                       \
    {WM_SYSCOMMAND, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(UINT, LPARAM), OnSysCommand))(         \
             static_cast<UINT>(wParam), lParam);                                                 \
         *pResult = 0;                                                                            \
         return TRUE;                                                                             \
     }},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                    \
    {WM_QUERYDRAGICON, 0, 0, 0, [](CWnd* pWnd, WPARAM, LPARAM, LRESULT* pResult) -> BOOL {       \
         *pResult = reinterpret_cast<LRESULT>(                                                    \
             (AFX_THIS(pWnd)->*AFX_MEMBER(HCURSOR (ThisClass::*)(), OnQueryDragIcon))());         \
         return TRUE;                                                                             \
     }},

// void OnShowWindow(BOOL bShow, UINT nStatus)
#define ON_WM_SHOWWINDOW()                                                                         \
    {WM_SHOWWINDOW, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(BOOL, UINT), OnShowWindow))(             \
             static_cast<BOOL>(wParam), static_cast<UINT>(lParam));                                \
         *pResult = 0;                                                                              \
         return TRUE;                                                                               \
     }},

// BOOL OnHelpInfo(HELPINFO* pHelpInfo)
#define ON_WM_HELPINFO()                                                                      \
    {WM_HELPINFO, 0, 0, 0, [](CWnd* pWnd, WPARAM, LPARAM lParam, LRESULT* pResult) -> BOOL {   \
         *pResult = (AFX_THIS(pWnd)->*AFX_MEMBER(BOOL (ThisClass::*)(HELPINFO*), OnHelpInfo))( \
             reinterpret_cast<HELPINFO*>(lParam));                                             \
         return TRUE;                                                                          \
     }},

// BOOL OnQueryNewPalette()
#define ON_WM_QUERYNEWPALETTE()                                                                  \
    {WM_QUERYNEWPALETTE, 0, 0, 0, [](CWnd* pWnd, WPARAM, LPARAM, LRESULT* pResult) -> BOOL {     \
         *pResult = (AFX_THIS(pWnd)->*AFX_MEMBER(BOOL (ThisClass::*)(), OnQueryNewPalette))();    \
         return TRUE;                                                                             \
     }},

// void OnPaletteChanged(CWnd* pFocusWnd): the window that changed the palette
#define ON_WM_PALETTECHANGED()                                                                       \
    {WM_PALETTECHANGED, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM, LRESULT* pResult) -> BOOL {   \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(CWnd*), OnPaletteChanged))(                \
             CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));                                      \
         *pResult = 0;                                                                                \
         return TRUE;                                                                                 \
     }},

// void OnMouseMove(UINT nFlags, CPoint point), and the same for the left button's press and release.
#define AFX_ON_MOUSE_MESSAGE(message, fn)                                                     \
    {message, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(UINT, CPoint), fn))(                 \
             static_cast<UINT>(wParam), CPoint(lParam));                                       \
         *pResult = 0;                                                                          \
         return TRUE;                                                                           \
     }},
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_MOUSE_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE_MESSAGE(WM_LBUTTONUP, OnLButtonUp)

// BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt): MK_ flags, the turn (WHEEL_DELTA a notch,
// positive away from the user) and the pointer in screen coordinates.
#define ON_WM_MOUSEWHEEL()                                                                         \
    {WM_MOUSEWHEEL, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
         *pResult = (AFX_THIS(pWnd)->*AFX_MEMBER(BOOL (ThisClass::*)(UINT, short, CPoint), OnMouseWheel))( \
             GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), CPoint(lParam));          \
         return TRUE;                                                                               \
     }},

// void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags): the VK_ code, the repeat count and the KF_
// flags.
#define ON_WM_KEYDOWN()                                                                              \
    {WM_KEYDOWN, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL {    \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(UINT, UINT, UINT), OnKeyDown))(               \
             static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),                   \
             HIWORD(static_cast<std::uintptr_t>(lParam)));                                             \
         *pResult = 0;                                                                                  \
         return TRUE;                                                                                   \
     }},

// void OnSize(UINT nType, int cx, int cy): SIZE_ type and the new client size.
#define ON_WM_SIZE()                                                                                 \
    {WM_SIZE, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL {       \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(UINT, int, int), OnSize))(                    \
             static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),                   \
             HIWORD(static_cast<std::uintptr_t>(lParam)));                                             \
         *pResult = 0;                                                                                  \
         return TRUE;                                                                                   \
     }},

// void OnSetFocus(CWnd* pOldWnd) / void OnKillFocus(CWnd* pNewWnd): the window that lost / gets the
// keyboard focus, null when it is none of the program's.
#define AFX_ON_FOCUS_MESSAGE(message, fn)                                                          \
    {message, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM, LRESULT* pResult) -> BOOL {           \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(CWnd*), fn))(                             \
             CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));                                     \
         *pResult = 0;                                                                               \
         return TRUE;                                                                                \
     }},
#define ON_WM_SETFOCUS() AFX_ON_FOCUS_MESSAGE(WM_SETFOCUS, OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ON_FOCUS_MESSAGE(WM_KILLFOCUS, OnKillFocus)

// void OnGetMinMaxInfo(MINMAXINFO* lpMMI)
#define ON_WM_GETMINMAXINFO()                                                                        \
    {WM_GETMINMAXINFO, 0, 0, 0, [](CWnd* pWnd, WPARAM, LPARAM lParam, LRESULT* pResult) -> BOOL {     \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(MINMAXINFO*), OnGetMinMaxInfo))(             \
             reinterpret_cast<MINMAXINFO*>(lParam));                                                    \
         *pResult = 0;                                                                                  \
         return TRUE;                                                                                   \
     }},

// void OnDropFiles(HDROP hDropInfo): files dropped on a window that accepts them (DragAcceptFiles).
#define ON_WM_DROPFILES()                                                                            \
    {WM_DROPFILES, 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM, LRESULT* pResult) -> BOOL {         \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(HDROP), OnDropFiles))(                         \
             reinterpret_cast<HDROP>(wParam));                                                           \
         *pResult = 0;                                                                                  \
         return TRUE;                                                                                   \
     }},

// void memberFxn(): a command (menu item, accelerator or button click) with this id.
#define ON_COMMAND(id, memberFxn)                                                                   \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id),                                   \
     [](CWnd* pWnd, WPARAM, LPARAM, LRESULT* pResult) -> BOOL {                                      \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(), memberFxn))();                          \
         *pResult = 0;                                                                               \
         return TRUE;                                                                                \
     }},

// void memberFxn(): the control with this id sent this WM_COMMAND notification.
#define AFX_ON_CONTROL_NOTIFICATION(code, id, memberFxn)                                            \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),             \
     [](CWnd* pWnd, WPARAM, LPARAM, LRESULT* pResult) -> BOOL {                                      \
         (AFX_THIS(pWnd)->*AFX_MEMBER(void (ThisClass::*)(), memberFxn))();                          \
         *pResult = 0;                                                                               \
         return TRUE;                                                                                \
     }},

// void memberFxn(): the button with this id was clicked.
#define ON_BN_CLICKED(id, memberFxn) AFX_ON_CONTROL_NOTIFICATION(BN_CLICKED, id, memberFxn)

// void memberFxn(): the user chose another item of the combo box with this id.
#define ON_CBN_SELCHANGE(id, memberFxn) AFX_ON_CONTROL_NOTIFICATION(CBN_SELCHANGE, id, memberFxn)
// void memberFxn(): the combo box's list is about to open / has closed.
#define ON_CBN_DROPDOWN(id, memberFxn) AFX_ON_CONTROL_NOTIFICATION(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) AFX_ON_CONTROL_NOTIFICATION(CBN_CLOSEUP, id, memberFxn)

// BOOL memberFxn(UINT id, NMHDR* pNMHDR, LRESULT* pResult): a notification with this code from the
// control with this id (0: the framework's tooltip). FALSE from the handler: not handled.
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn)                                                    \
    {WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id),      \
     [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL {                        \
         *pResult = 0;                                                                               \
         return (AFX_THIS(pWnd)->*AFX_MEMBER(BOOL (ThisClass::*)(UINT, NMHDR*, LRESULT*), memberFxn))( \
             static_cast<UINT>(wParam), reinterpret_cast<NMHDR*>(lParam), pResult);                  \
     }},

// LRESULT memberFxn(WPARAM, LPARAM): any message by its number.
#define ON_MESSAGE(message, memberFxn)                                                               \
    {static_cast<UINT>(message), 0, 0, 0, [](CWnd* pWnd, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
         *pResult = (AFX_THIS(pWnd)->*AFX_MEMBER(LRESULT (ThisClass::*)(WPARAM, LPARAM), memberFxn))(wParam, lParam); \
         return TRUE;                                                                                 \
     }},
