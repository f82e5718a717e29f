// The dialog's own client area as a stop of the Tab order (WS_TABSTOP through ModifyStyle), and the
// WM_SETFOCUS / WM_KILLFOCUS it gets as it gains and loses the keyboard focus.
#include "platform/resources/window_styles.h"
#include "tests/qt/test_dialog.h"

namespace {

using ui_test::Key;

// Sends Tab, Shift+Tab and arrow keys to a test dialog and compares where the focus lands with
// stops written out in advance. FocusNow turns the present focus into one number, and
// FocusAfterEach builds a list of those numbers over a run of presses, so a single comparison
// covers a whole trip round the Tab order. Focus messages are checked through dialog.focus, where
// gains and losses pile up in order; a test that first moves the focus for its own setup clears
// that record before the part it measures.
constexpr int kColours = 1012;
// Where the focus is: a control's id, or 0 for the dialog's own client area.
constexpr int kClientArea = 0;

class FocusTest : public DialogTest {
protected:
    // The dialog is asked first, because FocusedControl can name a control but not the client
    // area. When neither has the focus the result is -1, which cannot be mistaken for the client
    // area's 0.
    int FocusNow() {
        if (ui_test::HasFocus(&dialog)) return kClientArea;
        CWnd* control = ui_test::FocusedControl(&dialog);
        return control ? control->GetDlgCtrlID() : -1;
    }
    // Where the focus goes with each press of the key, `presses` times.
    std::vector<int> FocusAfterEach(Key key, int presses) {
        std::vector<int> seen;
        for (int i = 0; i < presses; ++i) {
            ui_test::PressKey(&dialog, key);
            // Read after the press, so seen[0] is the stop the first press reached; the stop it
            // started from is not in the list.
            seen.push_back(FocusNow());
        }
        return seen;
    }
};

TEST_F(FocusTest, WithTheTabStopStyleTabReachesTheClientAreaAfterTheLastControl) {
    EXPECT_EQ(dialog.GetStyle() & WS_TABSTOP, 0u);
    // The first argument holds the bits to remove and the second the bits to add. The result tells
    // whether the style changed, so the same call repeated gives FALSE.
    EXPECT_TRUE(dialog.ModifyStyle(0, WS_TABSTOP));
    EXPECT_FALSE(dialog.ModifyStyle(0, WS_TABSTOP)) << "nothing changed the second time";
    EXPECT_NE(dialog.GetStyle() & WS_TABSTOP, 0u);
    // Nine stops, eight controls and the client area, end at kPortrait again, so the first round
    // leaves the focus where the second has to start. A start anywhere else would shift the whole
    // list.
    const struct {
        Key key;
        std::vector<int> focus;
    } rounds[] = {
        {Key::Tab, {kShrink, kColours, kOpen, kConvert, kSaveAs, kClose, kHelp, kClientArea, kPortrait}},
        {Key::BackTab, {kClientArea, kHelp, kClose, kSaveAs, kConvert, kOpen, kColours, kShrink, kPortrait}},
    };
    for (const auto& round : rounds) {
        ASSERT_EQ(FocusNow(), kPortrait);
        EXPECT_EQ(FocusAfterEach(round.key, static_cast<int>(round.focus.size())), round.focus);
    }
    // On the client area the focus is the dialog's, for every way of asking.
    ui_test::PressKey(&dialog, Key::BackTab);
    ASSERT_EQ(FocusNow(), kClientArea);
    EXPECT_EQ(CWnd::GetFocus(), &dialog);
    EXPECT_EQ(::GetFocus(), dialog.m_hWnd);
}

TEST_F(FocusTest, WithoutItTabGoesRoundTheControlsOnly) {
    // Eight presses over eight controls come back to kPortrait, so the same list also fits the
    // round after the style was added and removed.
    const std::vector<int> controlsOnly{kShrink, kColours, kOpen, kConvert, kSaveAs, kClose, kHelp, kPortrait};
    EXPECT_EQ(FocusAfterEach(Key::Tab, 8), controlsOnly);
    // Taken away again, the stop goes.
    ASSERT_TRUE(dialog.ModifyStyle(0, WS_TABSTOP));
    EXPECT_TRUE(dialog.ModifyStyle(WS_TABSTOP, 0));
    EXPECT_EQ(dialog.GetStyle() & WS_TABSTOP, 0u);
    EXPECT_EQ(FocusAfterEach(Key::Tab, 8), controlsOnly);
    EXPECT_TRUE(dialog.focus.empty()) << "the client area never had the focus";
}

TEST_F(FocusTest, TheClientAreaHearsWhenItGainsAndLosesTheFocus) {
    ASSERT_TRUE(dialog.ModifyStyle(0, WS_TABSTOP));
    // kHelp is the last control in the Tab order, so the Tab that follows lands on the client
    // area.
    Item(kHelp)->SetFocus();
    EXPECT_TRUE(dialog.focus.empty()) << "control to control: nothing for the dialog";
    ui_test::PressKey(&dialog, Key::Tab);
    ASSERT_EQ(dialog.focus.size(), 1u);
    EXPECT_TRUE(dialog.focus[0].gained);
    EXPECT_EQ(dialog.focus[0].other, Item(kHelp)) << "the control it came from";
    dialog.SetFocus();
    EXPECT_EQ(dialog.focus.size(), 1u) << "it already had it";
    ui_test::PressKey(&dialog, Key::Tab);
    ASSERT_EQ(dialog.focus.size(), 2u);
    EXPECT_FALSE(dialog.focus[1].gained);
    EXPECT_EQ(dialog.focus[1].other, Item(kPortrait)) << "the control it goes to";
    // SetFocus from the program, with or without the style.
    ASSERT_TRUE(dialog.ModifyStyle(WS_TABSTOP, 0));
    // The last Tab left the focus on kPortrait, so that is the control the third entry has to
    // name.
    dialog.SetFocus();
    ASSERT_EQ(dialog.focus.size(), 3u);
    EXPECT_TRUE(dialog.focus[2].gained);
    EXPECT_EQ(dialog.focus[2].other, Item(kPortrait));
}

TEST_F(FocusTest, LeavingAndComingBackToTheWindowLosesAndRegainsIt) {
    dialog.SetFocus();
    CTestDialog other(100);
    ASSERT_TRUE(other.Create());
    other.ShowWindow(SW_SHOW);
    ui_test::ActivateWindow(&other);
    // Showing and activating the other dialog already took the focus from this one. Clearing the
    // record here makes entry 0 the gain and entry 1 the loss of the two activations below.
    dialog.focus.clear();
    ui_test::ActivateWindow(&dialog);
    ASSERT_EQ(dialog.focus.size(), 1u);
    EXPECT_TRUE(dialog.focus[0].gained);
    EXPECT_EQ(dialog.focus[0].other, nullptr) << "it came from another window";
    EXPECT_TRUE(ui_test::HasFocus(&dialog)) << "back where it was";
    ui_test::ActivateWindow(&other);
    ASSERT_EQ(dialog.focus.size(), 2u);
    EXPECT_FALSE(dialog.focus[1].gained);
    EXPECT_NE(dialog.focus[1].other, &dialog);
    EXPECT_EQ(ui_test::FocusedControl(&other), other.GetDlgItem(IDOK));
    EXPECT_EQ(dialog.focus[1].other, other.GetDlgItem(IDOK)) << "the window that has it now";
    other.DestroyWindow();
}

TEST_F(FocusTest, APopupMenuOverTheClientAreaLeavesTheFocusWhereItIs) {
    dialog.SetFocus();
    // SetFocus records a gain of its own. With that cleared, an empty record also rules out a loss
    // followed by a gain, which HasFocus at the end would not reveal.
    dialog.focus.clear();
    EXPECT_FALSE(ui_test::OpenSystemMenu(&dialog).empty());
    ui_test::CloseOpenMenu();
    EXPECT_TRUE(dialog.focus.empty());
    EXPECT_TRUE(ui_test::HasFocus(&dialog));
}

TEST_F(FocusTest, ArrowsOnTheClientAreaReachPreTranslateMessageAndTabStillMovesOn) {
    ASSERT_TRUE(dialog.ModifyStyle(0, WS_TABSTOP));
    // Tab is not in the list, so it is left to move the focus.
    dialog.keysToEat = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
    dialog.SetFocus();
    for (Key arrow : {Key::Left, Key::Right, Key::Up, Key::Down}) {
        // Emptied for each arrow, so a size of 1 means that this one press arrived exactly once.
        dialog.preTranslated.clear();
        ui_test::PressKey(&dialog, arrow);
        ASSERT_EQ(dialog.preTranslated.size(), 1u);
        EXPECT_EQ(dialog.preTranslated[0].hwnd, dialog.m_hWnd);
        EXPECT_EQ(FocusNow(), kClientArea);
    }
    // Crosses the client area both ways: from 0 to kPortrait, back to 0, then on to kHelp.
    ui_test::PressKey(&dialog, Key::Tab);
    EXPECT_EQ(FocusNow(), kPortrait);
    ui_test::PressKey(&dialog, Key::BackTab);
    EXPECT_EQ(FocusNow(), kClientArea);
    ui_test::PressKey(&dialog, Key::BackTab);
    EXPECT_EQ(FocusNow(), kHelp);
    EXPECT_TRUE(dialog.keys.empty()) << "neither Tab reached the map as a key of the client area";
}

TEST_F(FocusTest, ModifyStyleOnAControl) {
    CWnd* shrink = Item(kShrink);
    EXPECT_TRUE(shrink->ModifyStyle(WS_TABSTOP, 0));
    EXPECT_EQ(shrink->GetStyle() & WS_TABSTOP, 0u);
    EXPECT_EQ(ui_test::TabOrder(&dialog), (std::vector<int>{kPortrait, kColours, kOpen, kConvert, kSaveAs, kClose, kHelp}));
    EXPECT_TRUE(shrink->ModifyStyle(0, WS_TABSTOP));
    EXPECT_EQ(ui_test::TabOrder(&dialog).size(), 8u);
    // Shown and enabled follow ShowWindow and EnableWindow, not the style.
    EXPECT_FALSE(shrink->ModifyStyle(WS_VISIBLE, WS_DISABLED));
    EXPECT_TRUE(ui_test::IsVisible(shrink));
    EXPECT_TRUE(shrink->IsWindowEnabled());
    EXPECT_FALSE(CWnd().ModifyStyle(0, WS_TABSTOP)) << "no window";
}

}  // namespace
