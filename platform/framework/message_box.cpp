/*
 * Message boxes pass through one replaceable presenter, standard error until another is installed,
 * with the application's name as caption.
 */
#include "platform/framework/message_box.h"

#include <cstdio>
#include <string>

#include "platform/framework/cwinapp.h"

namespace {
class StandardErrorPresenter : public MessageBoxPresenter {
public:
    // One line a message, as command-line programs report: the lines of a box (its message, then the
    // reason) are joined with ": ".
    int Show(const CString& text, const CString& caption, UINT) override {
        std::string line(static_cast<LPCSTR>(text));
        // Searching again from the same position is enough, as the inserted text holds no newline:
        // "A\nB" becomes "A: B".
        for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at))
            line.replace(at, 1, ": ");
        std::fprintf(stderr, "%s: %s\n", static_cast<LPCSTR>(caption), line.c_str());
        return IDOK;
    }
};

StandardErrorPresenter g_standardError;
MessageBoxPresenter* g_presenter = &g_standardError;

// Built on first use from the module path; the setter assigns through this reference.
CString& AppName() {
    static CString name(AppNameFromModulePath(ModuleFilePath()));
    return name;
}
}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
    // Never left null, so AfxMessageBox calls it unchecked; the presenter isn't owned and must
    // outlive its installation.
    g_presenter = presenter ? presenter : &g_standardError;
}

CString AfxGetAppName() { return AppName(); }

void AfxSetAppName(const CString& name) { AppName() = name; }

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    const UINT buttons = nType & 0x0F;
    const bool okKind = buttons == MB_OK || buttons == MB_OKCANCEL || buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    // MB_YESNO (0x04) becomes 0x34, while 0x24, which already names an icon, stays.
    if (okKind && (nType & MB_ICONMASK) == 0) nType |= MB_ICONEXCLAMATION;
    return g_presenter->Show(CString(lpszText), AppName(), nType);
}
