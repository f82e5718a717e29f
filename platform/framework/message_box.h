#pragma once
// The framework's message box. Where it appears is a seam: the dialog program shows a real message box,
// a program without a window system writes the text to standard error, and tests read the texts.
#include "platform/framework/cstring.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;  // the warning icon
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;  // the second button is the default, not the first

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // Shows the text with the buttons and icon of `type` and the caption; returns the button pressed.
    virtual int Show(const CString& text, const CString& caption, UINT type) = 0;
};

// Installs where message boxes go; null puts back the default (standard error).
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);

// The application's name: the caption of every message box. By default the program's file name
// without directory and extension.
CString AfxGetAppName();
void AfxSetAppName(const CString& name);

// Shows the text with the application's name as caption. A box of the OK kinds whose type names no icon
// gets the warning icon.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
