#pragma once
// Files dropped on a window from a file manager, and those of a file manager's "Copy" on the clipboard:
// what a WM_DROPFILES handler (or GetClipboardData(CF_HDROP)) reads from its HDROP. Paths are local
// file names in UTF-8.
#include "platform/framework/cwnd.h"

// The window takes dropped files (TRUE) or refuses them again (FALSE); CWnd::DragAcceptFiles.
void DragAcceptFiles(HWND hWnd, BOOL bAccept);

constexpr UINT kDragQueryFileCount = 0xFFFFFFFF;

// iFile 0xFFFFFFFF: the number of files. Otherwise the file's name: with a null buffer its length
// (without the terminating NUL); else at most cch - 1 of its bytes and a NUL are copied and the number
// of bytes copied (without the NUL) is given. 0 for a null drop, a file past the last, or a buffer with
// cch 0.
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
inline UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
    return DragQueryFileA(hDrop, iFile, lpszFile, cch);
}
// Where the files were dropped, in the client coordinates of the window they were dropped on. TRUE
// when that is inside its client area.
BOOL DragQueryPoint(HDROP hDrop, POINT* lppt);
// Frees a drop that came with WM_DROPFILES (never the clipboard's: it belongs to the clipboard).
void DragFinish(HDROP hDrop);
