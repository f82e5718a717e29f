#pragma once
// The framework's menu: a list of items kept as plain data. The window system shows a window's system
// menu (CWnd::GetSystemMenu) from it; choosing an item sends WM_SYSCOMMAND with the item's id.
#include <string>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/framework/window_types.h"

struct MenuItem {
    UINT flags = MF_STRING;  // MF_SEPARATOR, MF_GRAYED, MF_CHECKED...
    UINT id = 0;             // the command; 0 for a separator
    std::string text;        // with '&' before the mnemonic letter and "\t" before a shortcut's name

    bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
    bool IsEnabled() const { return (flags & (MF_GRAYED | MF_DISABLED)) == 0; }
};

class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)
public:
    CMenu() = default;
    ~CMenu() override = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Adds an item at the end: a separator (MF_SEPARATOR; id and text ignored) or a text item
    // (MF_STRING, with a non-null text). FALSE when a text item has no text.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
    // Removes every item.
    void RemoveAll() { m_items.clear(); }
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    // The id of the item at nPos; 0 for a separator, (UINT)-1 when there is no such item.
    UINT GetMenuItemID(int nPos) const;
    // The item's text, by command id (MF_BYCOMMAND) or position (MF_BYPOSITION); its length, or 0 when
    // there is no such item.
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    // MF_ENABLED or MF_GRAYED for the item (MF_BYCOMMAND or MF_BYPOSITION); the previous state, or
    // (UINT)-1 when there is no such item.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    // The item's flags, or (UINT)-1 when there is no such item.
    UINT GetMenuState(UINT nID, UINT nFlags) const;

    // The items in order, for the window system and tests.
    const std::vector<MenuItem>& Items() const { return m_items; }

    HMENU GetSafeHmenu() { return this; }
    operator HMENU() { return this; }  // NOLINT

private:
    // The index of an item named by id or position, or -1.
    int IndexOf(UINT nIDItem, UINT nFlags) const;

    std::vector<MenuItem> m_items;
};

// The items every window's system menu starts with, for a window of this style (WS_ bits): Restore
// (with a minimise or maximise box), Move, Size (with a sizing border), Minimize (with a minimise box),
// Maximize (with a maximise box), then a separator and Close.
void FillStandardSystemMenu(CMenu& menu, DWORD windowStyle);
