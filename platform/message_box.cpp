/*
 * Shows message boxes through a replaceable presenter, at first one that prints to standard error.
 * AfxMessageBox settles the icon, then hands text, application name and type to the current
 * presenter and returns its answer. The name comes from the executable's path until AfxSetAppName
 * replaces it.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
class StandardErrorPresenter : public MessageBoxPresenter {
public:
    // One line a message, as command-line programs report: the lines of a box (its message, then the
    // reason) are joined with ": ".
    int Show(const CString& text, const CString& caption, UINT) override {
        std::string line(static_cast<LPCSTR>(text));
        // The search resumes at the inserted ": ", which holds no newline, so the loop ends.
        for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at))
            line.replace(at, 1, ": ");
        std::fprintf(stderr, "%s: %s\n", static_cast<LPCSTR>(caption), line.c_str());
        return IDOK;
    }
};

StandardErrorPresenter g_standardError;
MessageBoxPresenter* g_presenter = &g_standardError;

CString& AppName() {
    static CString name = [] {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
        std::string file = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("program");
        file = file.substr(file.find_last_of('/') + 1);
        // Only the last extension goes, and a leading dot is kept: "view.1.bin" gives "view.1",
        // ".view" stays whole.
        const auto dot = file.find_last_of('.');
        if (dot != std::string::npos && dot > 0) file.erase(dot);
        return CString(file);
    }();
    return name;
}
}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
    // The presenter is not owned: it must outlive its use here, or be replaced by null first.
    g_presenter = presenter ? presenter : &g_standardError;
}

CString AfxGetAppName() { return AppName(); }

void AfxSetAppName(const CString& name) { AppName() = name; }

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    const UINT buttons = nType & 0x0F;
    const bool okKind = buttons == MB_OK || buttons == MB_OKCANCEL || buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    if (okKind && (nType & MB_ICONMASK) == 0) nType |= MB_ICONEXCLAMATION;
    return g_presenter->Show(CString(lpszText), AppName(), nType);
}
