/*
 * Keeps a menu as a vector of items in the order they were appended. Lookups by id or position go
 * through IndexOf, so they agree on which item is meant and when there is none; GetMenuItemID
 * takes positions only and checks the range itself. FillStandardSystemMenu empties a menu and
 * rebuilds it through AppendMenu.
 */
#include "platform/framework/cmenu.h"

#include "platform/resources/window_styles.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    MenuItem item;
    item.flags = nFlags;
    // Tested before the text, so a separator is accepted without one and keeps id 0 whatever the
    // caller passed.
    if (item.IsSeparator()) {
        m_items.push_back(item);
        return TRUE;
    }
    if (lpszNewItem == nullptr) return FALSE;
    item.id = static_cast<UINT>(nIDNewItem);
    item.text = lpszNewItem;
    m_items.push_back(std::move(item));
    return TRUE;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount()) return static_cast<UINT>(-1);
    return m_items[static_cast<std::size_t>(nPos)].id;
}

int CMenu::IndexOf(UINT nIDItem, UINT nFlags) const {
    // A position counts separators too. The search by id passes over them, since their id of 0
    // would otherwise match a command 0, and takes the first of several items with the same id.
    if (nFlags & MF_BYPOSITION) return nIDItem < m_items.size() ? static_cast<int>(nIDItem) : -1;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].IsSeparator() && m_items[i].id == nIDItem) return static_cast<int>(i);
    return -1;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    const int index = IndexOf(nIDItem, nFlags);
    if (index < 0) return 0;
    rString = CString(m_items[static_cast<std::size_t>(index)].text);
    return rString.GetLength();
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    const int index = IndexOf(nIDEnableItem, nEnable);
    if (index < 0) return static_cast<UINT>(-1);
    MenuItem& item = m_items[static_cast<std::size_t>(index)];
    const UINT previous = item.flags & (MF_GRAYED | MF_DISABLED);
    // Only the two enabling bits change: an item with MF_CHECKED | MF_GRAYED that is set to
    // MF_ENABLED keeps MF_CHECKED, and MF_GRAYED is returned. The mask also keeps MF_BYPOSITION in
    // nEnable out of the stored flags.
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
    const int index = IndexOf(nID, nFlags);
    if (index < 0) return static_cast<UINT>(-1);
    return m_items[static_cast<std::size_t>(index)].flags;
}

void FillStandardSystemMenu(CMenu& menu, DWORD windowStyle) {
    menu.RemoveAll();
    const bool minimiseBox = (windowStyle & WS_MINIMIZEBOX) != 0;
    const bool maximiseBox = (windowStyle & WS_MAXIMIZEBOX) != 0;
    if (minimiseBox || maximiseBox) menu.AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
    menu.AppendMenu(MF_STRING, SC_MOVE, "&Move");
    if (windowStyle & WS_THICKFRAME) menu.AppendMenu(MF_STRING, SC_SIZE, "&Size");
    if (minimiseBox) menu.AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
    if (maximiseBox) menu.AppendMenu(MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
}
