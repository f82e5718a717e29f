/*
 * Finds the handler for a window message by trying a class's entries in table order, then those of
 * its base classes, until one reports the message handled.
 */
#include "platform/framework/message_map.h"

namespace {
bool InIdRange(const AFX_MSGMAP_ENTRY& entry, UINT id) { return id >= entry.nID && id <= entry.nLastID; }
}  // namespace

bool MessageMapEntryMatches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam, LPARAM lParam) {
    if (entry.nMessage != message) return false;
    if (message == WM_COMMAND) return entry.nCode == HIWORD(wParam) && InIdRange(entry, LOWORD(wParam));
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The null test must come first, since the code is read through the pointer.
        return header != nullptr && entry.nCode == header->code && InIdRange(entry, static_cast<UINT>(wParam));
    }
    return true;
}

BOOL DispatchThroughMessageMap(CWnd* pWnd, const AFX_MSGMAP* map, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT* pResult) {
    for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry != nullptr && entry->pfn != nullptr; ++entry) {
            if (!MessageMapEntryMatches(*entry, message, wParam, lParam)) continue;
            LRESULT result = 0;
            // A handler that returns FALSE may already have written a result; the local copy keeps
            // that from the caller while the search goes on.
            if (entry->pfn(pWnd, wParam, lParam, &result)) {
                if (pResult) *pResult = result;
                return TRUE;
            }
        }
    }
    return FALSE;
}
