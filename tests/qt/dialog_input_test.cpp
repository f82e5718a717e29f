// Clicks and keys in a dialog, data exchange with its radio group and check box, and how modal runs
// end.
#include "platform/framework/cwinapp.h"
#include "tests/qt/test_dialog.h"

namespace {

// Portrait is checked as soon as the dialog opens, so both of its clicks land on a button that is
// already checked, and the log must still hold it twice. Save As leaves no trace between Shrink
// and the second Portrait, which the exact comparison of the list proves.
TEST_F(DialogTest, ButtonClicksReachTheMessageMap) {
    for (int id : {kOpen, kConvert, kPortrait, kShrink}) ui_test::Click(Item(id));
    ui_test::Click(Item(kSaveAs));  // not in the map: nothing happens
    ui_test::Click(Item(kPortrait));  // a checked radio button still reports its click
    EXPECT_EQ(dialog.clicks, (std::vector<int>{kOpen, kConvert, kPortrait, kShrink, kPortrait}));
    EXPECT_TRUE(ui_test::IsVisible(&dialog));
}

TEST_F(DialogTest, ADisabledButtonTakesNoClick) {
    Item(kOpen)->EnableWindow(FALSE);
    ui_test::Click(Item(kOpen));
    EXPECT_TRUE(dialog.clicks.empty());
}

// Close goes through OnOK, which saves the controls into the members before it ends the dialog.
// The dialog here is not modal, so ending it hides the window and the result stays readable
// afterwards.
TEST_F(DialogTest, TheCloseButtonRunsOnOkWhichSavesTheControlsAndEnds) {
    ui_test::Click(Item(kEquipment));
    ui_test::Click(Item(kShrink));
    ui_test::Click(Item(kClose));
    EXPECT_EQ(dialog.okCalls, 1);
    EXPECT_EQ(dialog.GetEndDialogResult(), IDOK);
    // Equipment is the third button of the radio group, and the member holds an index from 0,
    // hence 2. The test sets neither member itself, so both values can only come from the
    // controls.
    EXPECT_EQ(dialog.m_nKind, 2);
    EXPECT_TRUE(dialog.m_bShrink);
    EXPECT_FALSE(ui_test::IsVisible(&dialog));
}

// UpdateData(FALSE) copies the members to the controls and UpdateData(TRUE) copies them back. Each
// row makes the round trip, so loading and saving must agree on which button belongs to which
// index.
TEST_F(DialogTest, DataExchangeLoadsTheRadioGroupByIndex) {
    const struct {
        int value;
        bool portrait, monster, equipment;
    } cases[] = {
        {0, true, false, false}, {1, false, true, false}, {2, false, false, true},
        {-1, false, false, false}, {3, false, false, false},  // past the group: none
    };
    for (const auto& c : cases) {
        dialog.m_nKind = c.value;
        dialog.UpdateData(FALSE);
        EXPECT_EQ(ui_test::IsChecked(Item(kPortrait)), c.portrait) << c.value;
        EXPECT_EQ(ui_test::IsChecked(Item(kMonster)), c.monster) << c.value;
        EXPECT_EQ(ui_test::IsChecked(Item(kEquipment)), c.equipment) << c.value;
        // 99 is no index of the group, so the save has to write the member to pass. Without it the
        // loaded value would still be there and a save that did nothing would look right.
        dialog.m_nKind = 99;
        dialog.UpdateData(TRUE);
        // A group with no button checked saves as -1, whatever was loaded: the row with 3 checks
        // nothing and comes back as -1, not as 3.
        EXPECT_EQ(dialog.m_nKind, c.portrait ? 0 : c.monster ? 1 : c.equipment ? 2 : -1) << c.value;
    }
}

// Clicks change only the controls, and the members follow at the next UpdateData. The other way
// round, a changed member shows only after UpdateData(FALSE).
TEST_F(DialogTest, DataExchangeSavesWhatTheUserChose) {
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_TRUE(ui_test::IsChecked(Item(kPortrait))) << "loaded at initialisation";
    EXPECT_FALSE(ui_test::IsChecked(Item(kShrink)));
    ui_test::Click(Item(kMonster));
    ui_test::Click(Item(kShrink));
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.m_nKind, 1);
    EXPECT_TRUE(dialog.m_bShrink);
    ui_test::Click(Item(kShrink));
    // The argument defaults to TRUE, so this saves. The second click on Shrink has taken its check
    // away again.
    dialog.UpdateData();
    EXPECT_FALSE(dialog.m_bShrink);
    dialog.m_bShrink = TRUE;
    dialog.UpdateData(FALSE);
    EXPECT_TRUE(ui_test::IsChecked(Item(kShrink)));
}

// CheckRadioButton takes the first and last id of a range, checks the third argument and clears
// the others, which is why Portrait loses its initial check. Clearing Equipment afterwards leaves
// the group empty, and that saves as -1.
TEST_F(DialogTest, ButtonStatesCanBeSetById) {
    dialog.CheckRadioButton(kPortrait, kEquipment, kEquipment);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kEquipment), BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kPortrait), BST_UNCHECKED);
    dialog.CheckDlgButton(kEquipment, BST_UNCHECKED);
    dialog.UpdateData(TRUE);
    EXPECT_EQ(dialog.m_nKind, -1);
    dialog.CheckDlgButton(kShrink, BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kShrink), BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kOpen), BST_UNCHECKED) << "a push button is never checked";
}

// What a mnemonic does depends on the control: a push button is clicked, a radio button or check
// box is checked as well. Shrink's entry at the end of the log shows that the check box also
// reports its click to the map.
TEST_F(DialogTest, AltWithAMnemonicClicksItsControl) {
    ui_test::PressAltLetter(&dialog, 'c');
    ui_test::PressAltLetter(&dialog, 'o');
    EXPECT_EQ(dialog.clicks, (std::vector<int>{kConvert, kOpen}));
    ui_test::PressAltLetter(&dialog, 'e');
    EXPECT_TRUE(ui_test::IsChecked(Item(kEquipment)));
    ui_test::PressAltLetter(&dialog, 'r');
    EXPECT_TRUE(ui_test::IsChecked(Item(kShrink)));
    EXPECT_EQ(dialog.clicks.back(), kShrink);
}

TEST_F(DialogTest, EscapeCancels) {
    ui_test::PressKey(&dialog, ui_test::Key::Escape);
    EXPECT_EQ(dialog.cancelCalls, 1);
    EXPECT_EQ(dialog.okCalls, 0);
    EXPECT_EQ(dialog.GetEndDialogResult(), IDCANCEL);
}

// The order matters: okCalls is still 0 after Enter on Open, so the focused push button takes the
// key instead of IDOK. A radio button does not take it, so the second Enter falls through to OnOK.
TEST_F(DialogTest, EnterPressesTheFocusedPushButtonElseIDOK) {
    Item(kOpen)->SetFocus();
    ui_test::PressKey(&dialog, ui_test::Key::Enter);
    EXPECT_EQ(dialog.clicks, std::vector<int>{kOpen});
    EXPECT_EQ(dialog.okCalls, 0);
    Item(kMonster)->SetFocus();
    ui_test::PressKey(&dialog, ui_test::Key::Enter);
    EXPECT_EQ(dialog.okCalls, 1) << "without a default button Enter is IDOK";
}

TEST_F(DialogTest, F1AsksForHelpAboutTheFocusedControl) {
    Item(kShrink)->SetFocus();
    ui_test::PressKey(&dialog, ui_test::Key::F1);
    EXPECT_EQ(dialog.helpRequests, std::vector<int>{kShrink});
    EXPECT_TRUE(ui_test::IsVisible(&dialog));
}

// The request travels as a system command first, and the default processing of SC_CLOSE then
// cancels the dialog. That gives the map a chance to step in before anything closes.
TEST_F(DialogTest, TheWindowManagersCloseButtonIsTheSystemMenusClose) {
    ui_test::CloseFromWindowManager(&dialog);
    EXPECT_EQ(dialog.sysCommands, std::vector<UINT>{SC_CLOSE});
    EXPECT_EQ(dialog.cancelCalls, 1);
    EXPECT_FALSE(ui_test::IsVisible(&dialog));
}

// With the flag off the handler does not hand the command on, so the step from SC_CLOSE to the
// cancel never happens.
TEST_F(DialogTest, TheWindowStaysWhenTheMapKeepsTheCloseCommand) {
    dialog.passSysCommandsOn = false;
    ui_test::CloseFromWindowManager(&dialog);
    EXPECT_EQ(dialog.cancelCalls, 0);
    EXPECT_TRUE(ui_test::IsVisible(&dialog));
}

// One way to close a modal dialog: act gets the running dialog while its loop is active, and
// result is what DoModal must then return.
struct ModalEnd {
    const char* how;
    std::function<void(CWnd*)> act;
    INT_PTR result;
};

TEST(ModalDialog, EndsWithTheResultOfHowItWasClosed) {
    const ModalEnd cases[] = {
        {"Escape", [](CWnd* d) { ui_test::PressKey(d, ui_test::Key::Escape); }, IDCANCEL},
        {"Enter", [](CWnd* d) { ui_test::PressKey(d, ui_test::Key::Enter); }, IDOK},
        {"Close button", [](CWnd* d) { ui_test::Click(d->GetDlgItem(kClose)); }, IDOK},
        {"window manager", [](CWnd* d) { ui_test::CloseFromWindowManager(d); }, IDCANCEL},
        {"system menu", [](CWnd* d) { ui_test::ChooseSystemMenuCommand(d, SC_CLOSE); }, IDCANCEL},
    };
    for (const ModalEnd& c : cases) {
        CTestDialog dialog;
        bool sawItModal = false;
        // DoModal does not return until the dialog has ended, so the closing step has to be queued
        // before the call and runs from inside the modal loop. It may capture locals by reference
        // because they outlive that loop.
        ui_test::RunSoon([&] {
            CWnd* running = ui_test::ActiveModalDialog();
            sawItModal = running == &dialog && ui_test::IsVisible(running) && ui_test::TraitsOf(running).modal;
            c.act(running);
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.how;
        EXPECT_TRUE(sawItModal) << c.how;
        // A modal run destroys its window on the way out, unlike the modeless dialogs above, which
        // are only hidden.
        EXPECT_EQ(dialog.m_hWnd, nullptr) << c.how << ": the window is gone";
        EXPECT_EQ(ui_test::ActiveModalDialog(), nullptr);
    }
}

// The initialisation ends the dialog with 77, a number no button gives, so DoModal must be passing
// on that very result. An empty list of shows means the window did not even flash up.
TEST(ModalDialog, EndingDuringInitialisationNeverShowsTheWindow) {
    CTestDialog dialog;
    dialog.endInInit = 77;
    EXPECT_EQ(dialog.DoModal(), 77);
    EXPECT_TRUE(dialog.shows.empty());
}

TEST(ModalDialog, AnAboutBoxOverTheMainWindowBlocksItUntilClosed) {
    CTestDialog main;
    ASSERT_TRUE(main.Create(102));
    // The about box is given no parent, and MFC then takes the application's main window as its
    // owner. The pointer is reset at the end because main is a local object and would leave it
    // dangling for later tests.
    AfxGetApp()->m_pMainWnd = &main;
    CTestDialog about(100);
    bool mainBlocked = false;
    ui_test::RunSoon([&] {
        CWnd* running = ui_test::ActiveModalDialog();
        ui_test::Click(main.GetDlgItem(kOpen));  // the main window takes no input meanwhile
        mainBlocked = main.clicks.empty();
        ui_test::Click(running->GetDlgItem(IDOK));
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_TRUE(mainBlocked);
    // The same click counts once the box is closed. Exactly one entry also shows that the blocked
    // click was dropped, not kept and delivered late.
    ui_test::Click(main.GetDlgItem(kOpen));
    EXPECT_EQ(main.clicks, std::vector<int>{kOpen});
    AfxGetApp()->m_pMainWnd = nullptr;
}

}  // namespace
