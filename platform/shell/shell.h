#pragma once
// The shell's services on the desktop: opening a document or an address with the desktop's opener
// (xdg-open), and starting a command line as a program of its own, without a shell in between. Both
// go through a ShellBackend, which a test may replace. Called from the user-interface thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/window_types.h"

// ShellExecute's failures; every success is above 32.
constexpr int SE_ERR_FNF = 2;        // the document is not there (or none was named)
constexpr int SE_ERR_NOASSOC = 31;   // nothing on this desktop opens it, or the opener failed

// Opens `file` (a path or an address) the way the desktop opens it when the user asks. `operation`
// must be null or "open" (any other is SE_ERR_NOASSOC). The opener takes no parameters or folder, so
// `parameters` and `directory` are not used; nor is the show command, which the opened program
// decides for itself. The result, read as an integer, is above 32 when the document was opened.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int nShowCmd);
inline HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                              int nShowCmd) {
    return ShellExecuteA(hwnd, operation, file, parameters, directory, nShowCmd);
}

// Starts the program of a command line and returns without waiting for it: 33 when it was started,
// ERROR_FILE_NOT_FOUND (2) when the program cannot be started, 0 for an empty line or when no process
// can be made. The line is split by SplitCommandLine; nothing else of a shell's syntax applies.
UINT WinExec(LPCSTR commandLine, UINT nShowCmd);

constexpr UINT kWinExecStarted = 33;

// The words of a command line: separated by spaces and tabs; double quotes group words, even empty
// ones, and are removed (an unclosed quote runs to the end). Backslashes, '$', '*', '|' and the like
// are plain characters.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// What ShellExecute and WinExec ask of the desktop.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    // ShellExecute's answer for an "open" of `file` (not empty).
    virtual INT_PTR OpenDocument(const std::string& file, int nShowCmd) = 0;
    // WinExec's answer for `commandLine`.
    virtual UINT StartCommandLine(const std::string& commandLine, int nShowCmd) = 0;
};

// Installs the backend, not owned; null puts back the desktop's own.
void SetShellBackend(ShellBackend* backend);
