// The window's own system menu: its items, what the program appends, and the commands its items send.
#include "platform/framework/cmenu.h"
#include "tests/qt/test_dialog.h"

namespace {

// An opened system menu is read back as a list of item texts, with "" for a separator and a tab
// before the shortcut, and compared with this standard list. AppendAbout adds the program's own
// entries through GetSystemMenu. Choosing an item sends its command through the dialog's map,
// which records it in sysCommands and, depending on passSysCommandsOn, keeps it or lets it act.
const std::vector<std::string> kStandardItems{"&Restore", "&Move", "&Size", "Mi&nimize", "", "&Close\tAlt+F4"};

class SystemMenuTest : public DialogTest {
protected:
    void TearDown() override {
        // The menu belongs to the dialog, so it is closed before the base teardown takes the
        // dialog away.
        ui_test::CloseOpenMenu();
        DialogTest::TearDown();
    }
    void AppendAbout() {
        CMenu* menu = dialog.GetSystemMenu(FALSE);
        // In a helper a fatal check leaves just the helper, not the test that called it.
        ASSERT_NE(menu, nullptr);
        menu->AppendMenu(MF_SEPARATOR);
        // Windows uses the low four bits of a system command itself, so an id of one's own needs
        // them clear, as in 16 = 0x10.
        menu->AppendMenu(MF_STRING, 16, "&About Varnhold Bitmap Utility...");
    }
};

TEST_F(SystemMenuTest, AltSpaceOpensTheStandardItems) {
    EXPECT_EQ(ui_test::OpenSystemMenu(&dialog), kStandardItems);
    // A normal window can be moved, sized and minimised; there is nothing to restore.
    EXPECT_EQ(ui_test::OpenMenuItemsEnabled(), (std::vector<bool>{false, true, true, true, false, true}));
}

TEST_F(SystemMenuTest, ShowsWhatTheProgramAppended) {
    AppendAbout();
    std::vector<std::string> expected = kStandardItems;
    expected.push_back("");
    expected.push_back("&About Varnhold Bitmap Utility...");
    EXPECT_EQ(ui_test::OpenSystemMenu(&dialog), expected);
}

TEST_F(SystemMenuTest, ARightClickOnTheClientAreaOpensItButNotOnAControl) {
    const CPoint open = CentreOf(kOpen);
    EXPECT_TRUE(ui_test::OpenSystemMenuAt(&dialog, open.x, open.y).empty());
    EXPECT_EQ(ui_test::OpenSystemMenuAt(&dialog, 20, 300), kStandardItems);
}

TEST_F(SystemMenuTest, ChoosingAnItemSendsItsCommandThroughTheMap) {
    AppendAbout();
    // The handler now keeps each command, so SC_CLOSE below is recorded without closing the
    // window.
    dialog.passSysCommandsOn = false;
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(&dialog, 16));
    EXPECT_EQ(dialog.sysCommands, std::vector<UINT>{16});
    EXPECT_TRUE(ui_test::OpenMenuItems().empty()) << "the menu closed";
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(&dialog, SC_CLOSE));
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{16, SC_CLOSE}));
    EXPECT_TRUE(ui_test::IsVisible(&dialog)) << "the map kept the close command";
}

TEST_F(SystemMenuTest, CloseMinimiseAndRestoreDoWhatTheySay) {
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(&dialog, SC_MINIMIZE));
    EXPECT_TRUE(dialog.IsIconic());
    ui_test::OpenSystemMenu(&dialog);
    // The separator counts as disabled, so the list has six entries. While minimised, Restore and
    // Move are on, Size and Minimise are off.
    EXPECT_EQ(ui_test::OpenMenuItemsEnabled(), (std::vector<bool>{true, true, false, false, false, true}));
    ui_test::CloseOpenMenu();
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(&dialog, SC_RESTORE));
    EXPECT_FALSE(dialog.IsIconic());
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(&dialog, SC_CLOSE));
    // With commands passed on, closing goes through the dialog's cancel path once and hides it.
    EXPECT_EQ(dialog.cancelCalls, 1);
    EXPECT_FALSE(ui_test::IsVisible(&dialog));
}

TEST_F(SystemMenuTest, EscapeClosesTheMenuWithoutEndingTheDialog) {
    ui_test::OpenSystemMenu(&dialog);
    ui_test::CloseOpenMenu();
    EXPECT_TRUE(ui_test::OpenMenuItems().empty());
    EXPECT_EQ(dialog.cancelCalls, 0);
    EXPECT_TRUE(dialog.sysCommands.empty());
}

TEST_F(SystemMenuTest, RevertingPutsBackTheStandardItems) {
    AppendAbout();
    // Reverting returns null, so the menu must be fetched again with FALSE.
    EXPECT_EQ(dialog.GetSystemMenu(TRUE), nullptr);
    // The separator is counted too.
    EXPECT_EQ(dialog.GetSystemMenu(FALSE)->GetMenuItemCount(), 6);
    EXPECT_EQ(ui_test::OpenSystemMenu(&dialog), kStandardItems);
}

TEST_F(SystemMenuTest, ControlsHaveNone) { EXPECT_EQ(Item(kOpen)->GetSystemMenu(FALSE), nullptr); }

}  // namespace
