/*
 * Hands documents to xdg-open and starts command lines as processes of their own, turning each
 * outcome into the integer results callers test. The free functions deal with null or unsuitable
 * arguments, then call whichever backend Backend() picks: the installed one or the built-in
 * DesktopShell. The g_backend pointer they share has no lock and is not owned, so an installed
 * backend must live until it is replaced.
 */
#include "platform/shell/shell.h"

#include <chrono>
#include <string_view>

#include "os/process.h"
#include "platform/registry/registry.h"  // ERROR_FILE_NOT_FOUND

namespace {

// Must stay above 32, or callers would read an opened document as a failure.
constexpr INT_PTR kOpened = 42;
// xdg-open's exit status when the file it was given does not exist.
constexpr int kOpenerFileNotFound = 2;
// xdg-open ends once the document is handed to its program, but some desktops' openers stay until
// that program ends: one that is still running by then has opened the document.
constexpr auto kOpenerWaitLimit = std::chrono::seconds(10);

// Folds only A to Z, whatever the locale; other bytes must match exactly. "OPEN" equals "open".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

class DesktopShell final : public ShellBackend {
public:
    INT_PTR OpenDocument(const std::string& file, int) override {
        using Outcome = os::RunResult::Outcome;
        // The name is one element of the argument list, so a space in it does not split it.
        const os::RunResult run = os::RunAndWait({"xdg-open", file}, kOpenerWaitLimit);
        switch (run.outcome) {
            case Outcome::StillRunning: return kOpened;
            case Outcome::Exited:
                if (run.exitCode == 0) return kOpened;
                // Exit status 2 becomes SE_ERR_FNF; any other failure, such as 3, becomes
                // SE_ERR_NOASSOC.
                return run.exitCode == kOpenerFileNotFound ? SE_ERR_FNF : SE_ERR_NOASSOC;
            case Outcome::NotStarted:
            case Outcome::Killed: break;
        }
        return SE_ERR_NOASSOC;
    }

    UINT StartCommandLine(const std::string& commandLine, int) override {
        switch (os::StartDetached(SplitCommandLine(commandLine))) {
            case os::StartResult::Started: return kWinExecStarted;
            case os::StartResult::CannotStart: return ERROR_FILE_NOT_FOUND;
            case os::StartResult::NoProcess: break;
        }
        return 0;
    }
};

ShellBackend* g_backend = nullptr;  // null: the desktop's own

// Reads the pointer at every call, so a newly installed backend serves the very next request.
ShellBackend& Backend() {
    static DesktopShell desktop;
    return g_backend ? *g_backend : desktop;
}

}  // namespace

void SetShellBackend(ShellBackend* backend) { g_backend = backend; }

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, int nShowCmd) {
    // The handle is only a number in pointer form and must not be dereferenced.
    const auto answer = [](INT_PTR result) { return reinterpret_cast<HINSTANCE>(result); };
    // Tested before the file, so "print" with a null file gives SE_ERR_NOASSOC, not SE_ERR_FNF.
    if (operation != nullptr && !EqualsIgnoringCase(operation, "open")) return answer(SE_ERR_NOASSOC);
    if (file == nullptr || *file == '\0') return answer(SE_ERR_FNF);
    return answer(Backend().OpenDocument(file, nShowCmd));
}

UINT WinExec(LPCSTR commandLine, UINT nShowCmd) {
    // A std::string cannot be built from null, so null becomes an empty line.
    return Backend().StartCommandLine(commandLine ? commandLine : "", static_cast<int>(nShowCmd));
}
