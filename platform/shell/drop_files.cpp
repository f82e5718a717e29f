/*
 * Answers questions about a drop from the paths and point stored in the object an HDROP points to.
 * Queries leave that object unchanged; DragFinish deletes it, so the handle must not be used
 * afterwards.
 */
#include "platform/shell/drop_files.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/dropped_files.h"

void DragAcceptFiles(HWND hWnd, BOOL bAccept) {
    if (CWnd* window = CWnd::FromHandle(hWnd)) window->DragAcceptFiles(bAccept);
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
    if (hDrop == nullptr) return 0;
    if (iFile == kDragQueryFileCount) return static_cast<UINT>(hDrop->paths.size());
    if (iFile >= hDrop->paths.size()) return 0;
    const std::string& path = hDrop->paths[iFile];
    if (lpszFile == nullptr) return static_cast<UINT>(path.size());
    // With cch 0, cch - 1 below would wrap round to the largest UINT and the copy would overrun
    // the buffer.
    if (cch == 0) return 0;
    const std::size_t copied = std::min<std::size_t>(path.size(), cch - 1);
    std::memcpy(lpszFile, path.data(), copied);
    lpszFile[copied] = '\0';
    return static_cast<UINT>(copied);
}

BOOL DragQueryPoint(HDROP hDrop, POINT* lppt) {
    if (hDrop == nullptr || lppt == nullptr) return FALSE;
    *lppt = hDrop->point;
    return hDrop->insideClientArea ? TRUE : FALSE;
}

void DragFinish(HDROP hDrop) { delete hDrop; }
