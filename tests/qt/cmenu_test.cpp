// Menus as data, and the standard items of a window's system menu.
#include <gtest/gtest.h>

#include "platform/framework/cmenu.h"
#include "platform/resources/window_styles.h"

namespace {

// Lists the ids in menu order; a separator appears as 0, which lets one comparison check both
// items and gaps.
std::vector<UINT> IdsOf(const CMenu& menu) {
    std::vector<UINT> ids;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) ids.push_back(menu.GetMenuItemID(i));
    return ids;
}

TEST(Menu, KeepsAppendedItemsInOrder) {
    CMenu menu;
    EXPECT_TRUE(menu.AppendMenu(MF_STRING, 0xF060, "&Close"));
    EXPECT_TRUE(menu.AppendMenu(MF_SEPARATOR));
    EXPECT_TRUE(menu.AppendMenu(MF_STRING, 16, "&About Varnhold Bitmap Utility..."));
    // The refused item must leave no trace: the count below is still 3.
    EXPECT_FALSE(menu.AppendMenu(MF_STRING, 17, nullptr)) << "a text item needs its text";
    ASSERT_EQ(menu.GetMenuItemCount(), 3);
    EXPECT_EQ(IdsOf(menu), (std::vector<UINT>{0xF060, 0, 16}));
    EXPECT_TRUE(menu.Items()[1].IsSeparator());
    EXPECT_EQ(menu.Items()[2].text, "&About Varnhold Bitmap Utility...");
    // One past the end and below zero both give the all-ones id, not 0, which would look like a
    // separator.
    EXPECT_EQ(menu.GetMenuItemID(3), static_cast<UINT>(-1));
    EXPECT_EQ(menu.GetMenuItemID(-1), static_cast<UINT>(-1));
}

TEST(Menu, FindsItemsByCommandOrPosition) {
    CMenu menu;
    menu.AppendMenu(MF_STRING, 16, "&About");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 17, "&Other");
    CString text;
    // The returned length counts the ampersand: "&Other" is 6.
    EXPECT_EQ(menu.GetMenuString(17, text, MF_BYCOMMAND), 6);
    EXPECT_EQ(text, "&Other");
    EXPECT_EQ(menu.GetMenuString(0, text, MF_BYPOSITION), 6);
    EXPECT_EQ(text, "&About");
    // The separator at index 1 has id 0, so a plain search for command 0 would find it.
    EXPECT_EQ(menu.GetMenuString(0, text, MF_BYCOMMAND), 0) << "a separator has no command";
    EXPECT_EQ(menu.GetMenuString(5, text, MF_BYPOSITION), 0);

    // EnableMenuItem returns the state before the call, so the first call answers enabled and the
    // one that enables again answers grayed. An unknown command gives all ones.
    EXPECT_EQ(menu.EnableMenuItem(17, MF_GRAYED), MF_ENABLED);
    EXPECT_FALSE(menu.Items()[2].IsEnabled());
    EXPECT_EQ(menu.GetMenuState(17, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(menu.EnableMenuItem(17, MF_ENABLED), MF_GRAYED);
    EXPECT_TRUE(menu.Items()[2].IsEnabled());
    EXPECT_EQ(menu.EnableMenuItem(99, MF_GRAYED), static_cast<UINT>(-1));
}

// A window style and the ids its system menu must hold, with 0 for the separator.
struct StyleCase {
    const char* name;
    DWORD style;
    std::vector<UINT> ids;
};

TEST(SystemMenu, HasTheStandardItemsTheWindowStyleAllows) {
    // The rows differ in their border and boxes: without a sizing border there is no Size item,
    // and the modal frame, having no boxes either, has no Restore.
    const StyleCase cases[] = {
        {"main window: sizing border and minimise box", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
         {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, 0, SC_CLOSE}},
        {"modal frame", WS_CAPTION | WS_SYSMENU, {SC_MOVE, 0, SC_CLOSE}},
        {"every box", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE}},
    };
    for (const StyleCase& c : cases) {
        CMenu menu;
        // Filling must replace what the menu held; if it appended, id 16 would head the list.
        menu.AppendMenu(MF_STRING, 16, "left over");
        FillStandardSystemMenu(menu, c.style);
        EXPECT_EQ(IdsOf(menu), c.ids) << c.name;
    }
}

}  // namespace
