// The window a dialog template becomes: its controls, their places, captions, order and groups, the
// window's size and frame, and the handles of its controls.
#include <algorithm>

#include "platform/framework/cmenu.h"
#include "platform/framework/cwinapp.h"
#include "platform/resources/window_styles.h"
#include "platform/gdi/window_dc.h"
#include "tests/qt/test_dialog.h"

namespace {

using ui_test::ControlKind;

// One row of expectations for a control. The caption keeps its '&' marker because both ShownText
// and GetWindowText are compared with it. The rectangle is in client pixels with the right and
// bottom edges just outside, so {12, 85, 87, 107} is a button 75 wide and 22 high.
struct ControlCase {
    int id;
    ControlKind kind;
    const char* caption;
    CRect rect;
};

// Looks each row's control up by id and checks it from two sides: through the ui_test helpers,
// which ask what is shown, and through the CWnd calls that the program itself uses. A change that
// updates one side but not the other fails here.
TEST_F(DialogTest, BuildsEveryControlOfTheTemplateAtItsPixelRectangle) {
    const ControlCase cases[] = {
        {kPortrait, ControlKind::RadioButton, "&Portrait", {342, 18, 428, 34}},
        {kMonster, ControlKind::RadioButton, "&Monster", {432, 18, 518, 34}},
        {kEquipment, ControlKind::RadioButton, "&Equipment", {342, 36, 428, 52}},
        {kShrink, ControlKind::CheckBox, "Sh&rink", {432, 36, 518, 52}},
        {1012, ControlKind::ComboBox, "", {396, 55, 519, 77}},
        {kOpen, ControlKind::PushButton, "&Open...", {12, 85, 87, 107}},
        {kConvert, ControlKind::PushButton, "&Convert", {87, 85, 162, 107}},
        {kSaveAs, ControlKind::PushButton, "&Save As...", {162, 85, 237, 107}},
        {kClose, ControlKind::PushButton, "Close", {237, 85, 312, 107}},
        {kHelp, ControlKind::PushButton, "&Help", {393, 85, 468, 107}},
        {kGroupBox, ControlKind::GroupBox, "Image Conversion Options", {333, 5, 525, 83}},
        {1009, ControlKind::Text, "", {12, 112, 468, 128}},
        {1010, ControlKind::Text, "", {476, 112, 525, 128}},
    };
    for (const ControlCase& c : cases) {
        CWnd* control = Item(c.id);
        // A fatal check, because the lines below dereference the control. The id is streamed so
        // that a failure tells which row was being tried.
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(ui_test::KindOf(control), c.kind) << c.id;
        EXPECT_EQ(ui_test::ShownText(control), c.caption) << c.id;
        EXPECT_EQ(ui_test::ControlRect(control), c.rect) << c.id;
        EXPECT_EQ(control->GetDlgCtrlID(), c.id);
        EXPECT_EQ(control->GetParent(), &dialog);
        EXPECT_TRUE(ui_test::IsVisible(control)) << c.id;
        CString text;
        control->GetWindowText(text);
        EXPECT_EQ(text, c.caption);
    }
    // The table has thirteen rows and the window fourteen controls, so one control of the template
    // is counted here without having a row. Adding a control to the template changes this number
    // even if no row is added.
    EXPECT_EQ(ui_test::Controls(&dialog).size(), 14u);
}

// Checks the size both through the helper and through GetClientRect, then the title, the frame's
// buttons, the font and the window's place as a top-level window.
TEST_F(DialogTest, TheClientAreaAndFrameFollowTheTemplate) {
    EXPECT_EQ(ui_test::ClientSize(&dialog), CSize(536, 452));
    CRect client;
    dialog.GetClientRect(client);
    // Client coordinates start at the window's own corner, so left and top are 0 and the right and
    // bottom edges equal the width and height.
    EXPECT_EQ(client, CRect(0, 0, 536, 452));
    CString title;
    dialog.GetWindowText(title);
    EXPECT_EQ(title, "Varnhold Bmp Utility");
    const ui_test::WindowTraits traits = ui_test::TraitsOf(&dialog);
    EXPECT_TRUE(traits.resizable);
    EXPECT_TRUE(traits.minimiseButton);
    EXPECT_FALSE(traits.maximiseButton);
    EXPECT_TRUE(traits.closeButton);
    EXPECT_TRUE(traits.ownTaskbarEntry);
    EXPECT_FALSE(traits.modal);
    // Accepts 7.5 to 8.5 points, so the test does not demand an exact 8.
    EXPECT_NEAR(ui_test::FontPointSize(&dialog), 8.0, 0.5);
    EXPECT_EQ(dialog.GetParent(), nullptr);
    // A window without a parent is nobody's control, so it reports id 0.
    EXPECT_EQ(dialog.GetDlgCtrlID(), 0);
}

TEST_F(DialogTest, TabVisitsTheTabStopsInTemplateOrderStartingAtTheFirst) {
    // The radio buttons share one tab stop: kPortrait is listed, while kMonster and kEquipment are
    // not. The group box and the two texts, 1009 and 1010, are not stops either.
    EXPECT_EQ(ui_test::TabOrder(&dialog), (std::vector<int>{kPortrait, kShrink, 1012, kOpen, kConvert, kSaveAs, kClose, kHelp}));
    EXPECT_TRUE(ui_test::HasFocus(Item(kPortrait)));
    // One Tab goes from kPortrait straight to kShrink, past the two other radio buttons, which
    // shows that real key handling agrees with the list above.
    ui_test::PressKey(&dialog, ui_test::Key::Tab);
    EXPECT_TRUE(ui_test::HasFocus(Item(kShrink)));
    EXPECT_EQ(ui_test::FocusedControl(&dialog), Item(kShrink));
}

TEST_F(DialogTest, TheRadioButtonsOfAGroupRunAreExclusive) {
    // The ids are in template order, and the vectors are compared element by element, so the order
    // matters as well as the membership.
    const std::vector<int> kinds{kPortrait, kMonster, kEquipment};
    // Asking any of the three must give the same full list, with the button itself included.
    for (int id : kinds) EXPECT_EQ(ui_test::ExclusiveGroupOf(Item(id)), kinds) << id;
    // The check box follows the radio buttons in the table but belongs to no exclusive group,
    // which is reported as an empty list.
    EXPECT_TRUE(ui_test::ExclusiveGroupOf(Item(kShrink)).empty());
    ui_test::Click(Item(kEquipment));
    EXPECT_FALSE(ui_test::IsChecked(Item(kPortrait)));
    EXPECT_TRUE(ui_test::IsChecked(Item(kEquipment)));
    ui_test::Click(Item(kShrink));
    EXPECT_TRUE(ui_test::IsChecked(Item(kEquipment))) << "the check box is not in the group";
    EXPECT_TRUE(ui_test::IsChecked(Item(kShrink)));
}

// The group box spans {333, 5, 525, 83} and encloses the radio buttons and the check box. If it
// lay in front of them or took the mouse, clicks meant for them would land on it.
TEST_F(DialogTest, TheGroupBoxLiesBehindTheOtherControlsAndLetsTheMouseThrough) {
    const std::vector<int> stacking = ui_test::StackingOrder(&dialog);
    // Calling front() on an empty vector is undefined, so an empty result must end the test first.
    ASSERT_FALSE(stacking.empty());
    // The list runs from the back to the front, so the first id is the control furthest behind.
    EXPECT_EQ(stacking.front(), kGroupBox);
    EXPECT_TRUE(ui_test::IsTransparentForMouse(Item(kGroupBox)));
    EXPECT_FALSE(ui_test::IsTransparentForMouse(Item(kPortrait)));
}

// Looking up a control by id, by handle or through its parent must end at one CWnd object. Code
// that compares window pointers or keeps state in the object depends on that.
TEST_F(DialogTest, ControlHandlesLeadBackToTheSameObjects) {
    CWnd* close = Item(kClose);
    // A second lookup gives the same pointer rather than a new wrapper.
    EXPECT_EQ(Item(kClose), close);
    EXPECT_EQ(CWnd::FromHandle(close->m_hWnd), close);
    EXPECT_EQ(CWnd::FromHandle(dialog.m_hWnd), &dialog);
    EXPECT_EQ(::GetDlgCtrlID(close->m_hWnd), kClose);
    EXPECT_EQ(::GetDlgCtrlID(dialog.m_hWnd), 0);
    EXPECT_TRUE(::IsWindow(close->m_hWnd));
    // An id that no control has gives null. So does 0, although the dialog itself reports id 0:
    // the search is for its controls, not for the window it starts from.
    EXPECT_EQ(Item(4242), nullptr);
    EXPECT_EQ(Item(0), nullptr);
    EXPECT_EQ(close->GetDlgItem(kOpen), nullptr) << "a button has no controls";
}

// Works on one control in sequence, and the expected return values depend on the state left by the
// step before, so these calls cannot be reordered freely.
TEST_F(DialogTest, ControlsCanBeDisabledRenamedMovedAndHidden) {
    CWnd* convert = Item(kConvert);
    // EnableWindow returns whether the window was disabled before the call, not whether the call
    // succeeded. The first disable therefore gives FALSE and the second TRUE.
    EXPECT_FALSE(convert->EnableWindow(FALSE)) << "it was enabled";
    EXPECT_FALSE(convert->IsWindowEnabled());
    EXPECT_TRUE(convert->EnableWindow(FALSE)) << "it was disabled";
    // TRUE again, since the window was still disabled when this call came.
    EXPECT_TRUE(convert->EnableWindow(TRUE));
    EXPECT_TRUE(convert->IsWindowEnabled());

    convert->SetWindowText("Con&vert now");
    EXPECT_EQ(ui_test::ShownText(convert), "Con&vert now");
    // The length counts the '&' too: "Con&vert" is 8 characters, the space is the ninth and "now"
    // brings it to 12.
    EXPECT_EQ(convert->GetWindowTextLength(), 12);

    // A control is moved in client coordinates of its parent, while GetWindowRect below answers in
    // screen coordinates. The dialog's ClientToScreen bridges the two before the corners are
    // compared.
    convert->MoveWindow(CRect(20, 300, 120, 330), TRUE);
    EXPECT_EQ(ui_test::ControlRect(convert), CRect(20, 300, 120, 330));
    CRect screen;
    convert->GetWindowRect(screen);
    CPoint topLeft(20, 300);
    dialog.ClientToScreen(&topLeft);
    EXPECT_EQ(screen.TopLeft(), topLeft);
    // The size is the same in both coordinate systems: 120 - 20 = 100 and 330 - 300 = 30.
    EXPECT_EQ(screen.Size(), CSize(100, 30));

    // ShowWindow returns whether the window was visible before, so hiding gives TRUE and showing
    // it again gives FALSE.
    EXPECT_TRUE(convert->ShowWindow(SW_HIDE));
    EXPECT_FALSE(ui_test::IsVisible(convert));
    EXPECT_FALSE(convert->ShowWindow(SW_SHOW));
    EXPECT_TRUE(ui_test::IsVisible(convert));
}

TEST_F(DialogTest, TheTitleAndOuterRectangleCanBeSet) {
    dialog.SetWindowText("Portrait");
    EXPECT_EQ(ui_test::ShownText(&dialog), "Portrait");
    CRect outer;
    dialog.GetWindowRect(outer);
    // The rectangle is the outer one, frame included. The frame keeps its thickness, so the whole
    // growth goes to the client area: 536 + 200 = 736 and 452 + 100 = 552.
    outer.right += 200;
    outer.bottom += 100;
    dialog.MoveWindow(outer, TRUE);
    CRect moved;
    dialog.GetWindowRect(moved);
    EXPECT_EQ(moved, outer);
    EXPECT_EQ(ui_test::ClientSize(&dialog), CSize(736, 552));
    // Painting needs a surface as large as the new client area; one left at 536 would not reach
    // the added strip.
    EXPECT_EQ(ui_test::PaintedSurface(&dialog)->width, 736) << "the surface follows the client area";
}

TEST_F(DialogTest, ShowingAndHidingAreReported) {
    // The fixture has already shown the dialog, which must have been reported exactly once. The
    // sequences below extend this one, so the test stops if it differs.
    ASSERT_EQ(dialog.shows, std::vector<BOOL>{TRUE}) << "once the window is on the screen";
    EXPECT_TRUE(dialog.ShowWindow(SW_HIDE));
    EXPECT_EQ(dialog.shows, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_FALSE(dialog.ShowWindow(SW_SHOW));
    // Pending events are run before the second showing is looked for in the record. The hiding
    // above is expected without this step.
    ui_test::ProcessEvents();
    EXPECT_EQ(dialog.shows, (std::vector<BOOL>{TRUE, FALSE, TRUE}));
    EXPECT_TRUE(dialog.IsWindowVisible());
}

TEST_F(DialogTest, TheShownDialogIsTheForegroundWindowUntilItIsDestroyed) {
    EXPECT_EQ(GetForegroundWindow(), dialog.m_hWnd);
    // The foreground handle is turned back into its CWnd to borrow a device context, which is
    // given back through the same window before that window is destroyed.
    CDC* dc = CWnd::FromHandle(GetForegroundWindow())->GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->m_hDC->bitmap->width, 536) << "its context draws on its client surface";
    CWnd::FromHandle(GetForegroundWindow())->ReleaseDC(dc);
    // Destroying the window clears the foreground window, the object's own handle and the lookup
    // of its controls. The C++ dialog object itself lives on and can still be asked.
    dialog.DestroyWindow();
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(Item(kClose), nullptr);
}

TEST_F(DialogTest, TheIconsSetAreTheWindowsIcons) {
    HICON icon = AfxGetApp()->LoadIcon(128);
    // The large and the small icon are kept separately. Setting the large one does not fill the
    // small one, so both first calls give null as the previous icon.
    EXPECT_EQ(dialog.SetIcon(icon, TRUE), nullptr);
    EXPECT_EQ(dialog.SetIcon(icon, FALSE), nullptr);
    EXPECT_EQ(dialog.SetIcon(icon, TRUE), icon) << "gives the previous one";
    EXPECT_EQ(dialog.GetIcon(TRUE), icon);
    // Asks the window as shown for its icon, so an icon merely stored in the CWnd would not be
    // enough.
    EXPECT_EQ(ui_test::WindowIcon(&dialog), icon);
}

// The style is read after the window was shown and after a control was disabled, so the bits must
// follow the present state and not just repeat the template.
TEST_F(DialogTest, StyleBitsSayWhatTheWindowIsNow) {
    EXPECT_TRUE(dialog.GetStyle() & WS_THICKFRAME);
    EXPECT_TRUE(dialog.GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_APPWINDOW);
    EXPECT_TRUE(Item(kPortrait)->GetStyle() & WS_GROUP);
    // No style call is made here: WS_DISABLED has to appear as a result of EnableWindow alone.
    Item(kConvert)->EnableWindow(FALSE);
    EXPECT_TRUE(Item(kConvert)->GetStyle() & WS_DISABLED);
}

// Builds its own dialog from template 100 instead of using the fixture, so creating, showing and
// destroying it are done by hand.
TEST(AboutBox, IsAFixedModalFrameWithTheIconAndTwoLinesOfText) {
    CTestDialog about(100);
    ASSERT_TRUE(about.Create());
    // Events are run first, so a showing that was merely delayed would be noticed by the check
    // that follows.
    ui_test::ProcessEvents();
    EXPECT_FALSE(ui_test::IsVisible(&about)) << "not visible by style";
    about.ShowWindow(SW_SHOW);
    const ui_test::WindowTraits traits = ui_test::TraitsOf(&about);
    EXPECT_FALSE(traits.resizable);
    EXPECT_FALSE(traits.minimiseButton);
    EXPECT_TRUE(traits.closeButton);
    EXPECT_EQ(ui_test::ClientSize(&about), CSize(353, 99));

    const std::vector<CWnd*> controls = ui_test::Controls(&about);
    // The controls are reached by position from here on, up to index 3, so a wrong count must end
    // the test.
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(ui_test::KindOf(controls[0]), ControlKind::Icon);
    EXPECT_TRUE(ui_test::ShowsPicture(controls[0]));
    EXPECT_TRUE(ui_test::IsTransparentForMouse(controls[0]));
    EXPECT_EQ(ui_test::ShownText(controls[1]), "Varnhold Bitmap Utility Version 2.00");
    EXPECT_EQ(ui_test::KindOf(controls[3]), ControlKind::DefaultPushButton);
    EXPECT_EQ(controls[3]->GetDlgCtrlID(), IDOK);
    // Controls without an id of their own cannot be found by GetDlgItem, which is why this test
    // uses positions.
    EXPECT_EQ(controls[0]->GetDlgCtrlID(), 0) << "no id";

    // The first line shows '&' as it is; the second hides mnemonic markers.
    controls[1]->SetWindowText("Fish & Chips");
    // The doubled "&&" is shown as one '&' and the single one before "Chips" disappears, giving
    // "Fish & Chips". The text above reaches the same result with its lone '&' left alone.
    controls[2]->SetWindowText("Fish && &Chips");
    EXPECT_EQ(ui_test::ShownText(controls[1]), "Fish & Chips");
    EXPECT_EQ(ui_test::ShownText(controls[2]), "Fish & Chips");

    CMenu* menu = about.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuItemCount(), 3) << "Move, a separator, Close";
    about.DestroyWindow();
}

// Both ways of opening are tried with an id that has no template. Each must fail before the dialog
// is initialised, leaving no handle behind.
TEST(DialogTemplates, AMissingTemplateMakesNoWindow) {
    CTestDialog missing(4242);
    EXPECT_FALSE(missing.Create());
    // The value -1 tells that no dialog was run, which keeps it apart from the id of a button that
    // closed one, such as IDOK.
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(missing.initCalls, 0);
    EXPECT_EQ(missing.m_hWnd, nullptr);
}

}  // namespace
