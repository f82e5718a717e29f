#pragma once
// The window system's plain types and numbers: message parameters and results, icon/cursor/menu
// handles, the message numbers the program's message maps use, system commands, show commands,
// system metrics and the standard pointer ids. Plain C++: nothing here needs the window system.
#include <cstdint>

#include "platform/base/basic_types.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icon.h"  // HICON, HCURSOR and the IDC_ pointer ids
#include "platform/framework/message_box.h"  // IDOK, IDCANCEL and the MB_ flags
#include "platform/resources/resource.h"     // HMODULE, MAKEINTRESOURCEA

// ---- message parameters ------------------------------------------------------------------------

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;


class CMenu;
using HMENU = CMenu*;

constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
// Mouse positions travel as two signed 16-bit halves of lParam.
constexpr int GET_X_LPARAM(LPARAM lParam) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))); }
constexpr int GET_Y_LPARAM(LPARAM lParam) { return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam))); }

// A resource named by number, in the writable-pointer form the tooltip request's text field takes.
inline LPSTR MAKEINTRESOURCE(UINT id) { return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(id & 0xFFFF)); }

// The module that holds the program's resources: always the program itself.
inline HINSTANCE AfxGetResourceHandle() { return nullptr; }
inline HINSTANCE AfxGetInstanceHandle() { return nullptr; }

// Marks a member function as a message handler; it means nothing to the compiler.
#define afx_msg

// ---- messages --------------------------------------------------------------------------------

constexpr UINT WM_SIZE = 0x0005;               // wParam: SIZE_ type; lParam: MAKELPARAM(client width, client height)
constexpr UINT WM_SETFOCUS = 0x0007;            // wParam: HWND of the window that lost the focus (null: none of ours)
constexpr UINT WM_KILLFOCUS = 0x0008;           // wParam: HWND of the window that gets the focus (null: none of ours)
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SHOWWINDOW = 0x0018;          // wParam: TRUE shown / FALSE hidden; lParam: status (0)
constexpr UINT WM_GETMINMAXINFO = 0x0024;      // lParam: MINMAXINFO* to adjust
constexpr UINT WM_ICONERASEBKGND = 0x0027;      // wParam: the HDC to erase
constexpr UINT WM_QUERYDRAGICON = 0x0037;       // result: an HCURSOR
constexpr UINT WM_NOTIFY = 0x004E;              // wParam: sender's control id; lParam: NMHDR*
constexpr UINT WM_HELPINFO = 0x0053;            // lParam: HELPINFO*; result: BOOL
constexpr UINT WM_SETICON = 0x0080;             // wParam: ICON_BIG / ICON_SMALL; lParam: HICON; result: the previous one
constexpr UINT WM_KEYDOWN = 0x0100;             // wParam: the VK_ key code; lParam: repeat count, KF_ flags << 16
constexpr UINT WM_COMMAND = 0x0111;             // wParam: MAKEWPARAM(id, notification code); lParam: control HWND
constexpr UINT WM_SYSCOMMAND = 0x0112;          // wParam: SC_ command id; lParam: pointer position or 0
constexpr UINT WM_MOUSEMOVE = 0x0200;           // wParam: MK_ flags; lParam: client x, y (GET_X_LPARAM...)
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_MOUSEWHEEL = 0x020A;          // wParam: MAKEWPARAM(MK_ flags, delta); lParam: pointer's screen x, y
constexpr UINT WM_DROPFILES = 0x0233;           // wParam: the HDROP (platform/shell/drop_files.h)
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;     // result: BOOL
constexpr UINT WM_PALETTECHANGED = 0x0311;      // wParam: HWND of the window that changed the palette
constexpr UINT WM_USER = 0x0400;

// The keys a dialog's PreTranslateMessage sees by name (letters and digits are their upper-case
// characters).
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F10 = 0x79;
constexpr WPARAM VK_APPS = 0x5D;  // the context-menu key
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;  // Alt
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_ADD = 0x6B;        // the keypad's '+'
constexpr WPARAM VK_SUBTRACT = 0x6D;   // the keypad's '-'
constexpr WPARAM VK_OEM_PLUS = 0xBB;   // the main keyboard's '+' / '=' key
constexpr WPARAM VK_OEM_MINUS = 0xBD;  // the main keyboard's '-' key

// WM_KEYDOWN's flags (the high word of lParam, OnKeyDown's nFlags).
constexpr UINT KF_EXTENDED = 0x0100;  // an arrow key (of the extended keys)
constexpr UINT KF_REPEAT = 0x4000;    // the key was already down: the keyboard's auto-repeat

// A message taken from the window system's queue before it is dispatched.
struct MSG {
    HWND hwnd = nullptr;  // the window it is for: the focused control, or the dialog
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Button notification carried in the high word of WM_COMMAND's wParam.
constexpr WORD BN_CLICKED = 0;

// ---- combo boxes (drop-down lists; see platform/framework/ccombobox.h) ---------------------------

// Messages to a combo box. Texts are UTF-8.
constexpr UINT CB_ADDSTRING = 0x0143;     // lParam: the text; result: its index (sorted in with CBS_SORT)
constexpr UINT CB_DELETESTRING = 0x0144;  // wParam: index; result: the items left
constexpr UINT CB_GETCOUNT = 0x0146;      // result: the number of items
constexpr UINT CB_GETCURSEL = 0x0147;     // result: the selected index, CB_ERR when none is
constexpr UINT CB_GETLBTEXT = 0x0148;     // wParam: index; lParam: a buffer of GETLBTEXTLEN + 1; result: the length
constexpr UINT CB_GETLBTEXTLEN = 0x0149;  // wParam: index; result: the text's length in bytes
constexpr UINT CB_INSERTSTRING = 0x014A;  // wParam: index (-1: at the end); lParam: the text; result: its index
constexpr UINT CB_RESETCONTENT = 0x014B;  // removes every item
constexpr UINT CB_SETCURSEL = 0x014E;     // wParam: index, -1 for none; result: the index, CB_ERR for none
constexpr UINT CB_SHOWDROPDOWN = 0x014F;  // wParam: TRUE opens the list, FALSE closes it
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;  // result: TRUE while the list is open
constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;  // no such item, or no selection

// Combo box notifications in the high word of WM_COMMAND's wParam (lParam: the box's HWND).
constexpr WORD CBN_SELCHANGE = 1;  // the user chose another item (never for CB_SETCURSEL)
constexpr WORD CBN_DROPDOWN = 7;   // the list is about to open
constexpr WORD CBN_CLOSEUP = 8;    // the list has closed

// Key-state flags of the mouse messages.
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;

// One notch of a mouse wheel; a turn away from the user is positive.
constexpr int WHEEL_DELTA = 120;
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM wParam) { return static_cast<short>(HIWORD(wParam)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wParam) { return LOWORD(wParam); }

// WM_SIZE's types.
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// What WM_GETMINMAXINFO lets a window change: sizes of the whole window, frame included (as
// GetWindowRect gives it). Only a window with a sizing border uses ptMinTrackSize (the smallest size
// the user can drag it to) and ptMaxTrackSize (the largest, when set below what it was).
struct MINMAXINFO {
    POINT ptReserved{};
    POINT ptMaxSize{};      // the maximised window's size
    POINT ptMaxPosition{};  // ... and its position
    POINT ptMinTrackSize{};
    POINT ptMaxTrackSize{};
};
using LPMINMAXINFO = MINMAXINFO*;

// The files of a drop (WM_DROPFILES) or of the clipboard (CF_HDROP); read with DragQueryFileA
// (platform/shell/drop_files.h).
struct DroppedFiles;
using HDROP = DroppedFiles*;

// ---- screens --------------------------------------------------------------------------------

// One of the screens of the desktop.
struct MonitorObject;
using HMONITOR = MonitorObject*;

constexpr DWORD MONITOR_DEFAULTTONULL = 0;     // null when the window is on no screen
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;  // the primary screen then
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;  // the screen nearest to the window then
constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);  // set by the caller
    RECT rcMonitor{};                    // the whole screen, in desktop coordinates
    RECT rcWork{};                       // what windows may use: without panels and docks
    DWORD dwFlags = 0;                   // MONITORINFOF_PRIMARY
};
using LPMONITORINFO = MONITORINFO*;

constexpr UINT SPI_GETWORKAREA = 0x0030;

// ---- system commands (WM_SYSCOMMAND) ---------------------------------------------------------

constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// ---- menus (see platform/framework/cmenu.h) ------------------------------------------------

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;

// ---- showing windows ----------------------------------------------------------------------------

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// ---- icons, cursors, metrics ---------------------------------------------------------------

constexpr int ICON_SMALL = 0;
constexpr int ICON_BIG = 1;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
// SM_CXICON / SM_CYICON: 32; SM_CXCURSOR / SM_CYCURSOR: 32; anything else: 0.
int GetSystemMetrics(int nIndex);

// The window-class value that SetClassLongPtr changes (see platform/framework/cwnd.h).
constexpr int GCLP_HCURSOR = -12;


// ---- notifications and tooltips ----------------------------------------------------------------

// The header every WM_NOTIFY carries.
struct NMHDR {
    HWND hwndFrom = nullptr;  // the control sending the notification (null for the framework's tooltip)
    UINT_PTR idFrom = 0;      // its id; for a tooltip request with TTF_IDISHWND, the tool's HWND
    UINT code = 0;            // the notification code, e.g. TTN_NEEDTEXT
};

constexpr UINT TTN_NEEDTEXTA = 0u - 520u;
constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTA;
constexpr UINT TTF_IDISHWND = 0x0001;

// A tooltip text request (TTN_NEEDTEXT). The handler answers with one of:
//   lpszText = MAKEINTRESOURCE(string id) (and hinst = the module, null is fine): that string resource;
//   lpszText = a text pointer that stays valid until the handler's window gets its next message;
//   szText filled in (lpszText left pointing at it).
// An empty text, or a string id the program does not have, shows no tip.
struct TOOLTIPTEXT {
    NMHDR hdr;
    LPSTR lpszText = nullptr;
    char szText[80] = {};
    HINSTANCE hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};
using TOOLTIPTEXTA = TOOLTIPTEXT;
using LPTOOLTIPTEXT = TOOLTIPTEXT*;

// ---- help ------------------------------------------------------------------------------------

constexpr int HELPINFO_WINDOW = 0x0001;

// What WM_HELPINFO (F1) says about where help was asked for.
struct HELPINFO {
    UINT cbSize = sizeof(HELPINFO);
    int iContextType = HELPINFO_WINDOW;
    int iCtrlId = 0;              // the id of the control with the focus (0: the dialog itself)
    HWND hItemHandle = nullptr;   // that control's window (the dialog's when iCtrlId is 0)
    DWORD_PTR dwContextId = 0;     // help context of that window: none here, always 0
    POINT MousePos{};             // the pointer, in screen coordinates
};

// WinHelp commands (CWinApp::WinHelp, platform/framework/help.h).
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_FINDER = 0x000B;
