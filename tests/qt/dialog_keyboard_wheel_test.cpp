// The mouse wheel over a dialog, the keys its PreTranslateMessage and its map see, GetKeyState, and the
// keyboard focus on the dialog's own client area.
#include "tests/qt/test_dialog.h"

namespace {

using ui_test::Key;
using ui_test::Modifiers;

// A point of the client area away from every control.
constexpr int kFreeX = 40;
constexpr int kFreeY = 300;

// Wheel messages carry screen coordinates, while the tests aim with client coordinates, so
// expected points are converted here. ClientToScreen changes the point in place, hence the local
// copy.
CPoint ScreenPointOf(CWnd& window, int x, int y) {
    CPoint point(x, y);
    window.ClientToScreen(&point);
    return point;
}

// A notch is 120, and the sign gives the direction: -2 notches make -240. The modifiers held
// during the turn arrive as MK_ flags in the same message.
TEST_F(DialogTest, TheWheelReportsItsTurnFlagsAndTheScreenPoint) {
    const struct {
        int notches;
        Modifiers modifiers;
        short delta;
        UINT flags;
    } cases[] = {
        {1, Modifiers::None, 120, 0},
        {-1, Modifiers::None, -120, 0},
        {3, Modifiers::Control, 360, MK_CONTROL},
        {-2, Modifiers::Shift, -240, MK_SHIFT},
        {1, Modifiers::ShiftControl, 120, MK_SHIFT | MK_CONTROL},
    };
    for (const auto& c : cases) {
        dialog.wheel.clear();
        ui_test::TurnWheel(&dialog, kFreeX, kFreeY, c.notches, c.modifiers);
        // Several notches turned at once come as one message: 3 notches are a single delta of 360,
        // not three of 120. Clearing the list before each row is what lets the size prove it.
        ASSERT_EQ(dialog.wheel.size(), 1u) << c.notches;
        EXPECT_EQ(dialog.wheel[0].delta, c.delta);
        EXPECT_EQ(dialog.wheel[0].flags, c.flags) << c.notches;
        EXPECT_EQ(dialog.wheel[0].screenPoint, ScreenPointOf(dialog, kFreeX, kFreeY));
    }
    // Another point, so the point is not the same by chance.
    dialog.wheel.clear();
    ui_test::TurnWheel(&dialog, 5, 420, 1);
    ASSERT_EQ(dialog.wheel.size(), 1u);
    EXPECT_EQ(dialog.wheel[0].screenPoint, ScreenPointOf(dialog, 5, 420));
}

// A button under the pointer keeps the wheel from the dialog even though it does nothing with it
// that shows here. The list is not cleared in the loop, so one leaked message would fail every
// later id too.
TEST_F(DialogTest, TheWheelOverAControlIsTheControlsOwn) {
    for (int id : {kOpen, kPortrait, kShrink, kClose}) {
        const CPoint centre = CentreOf(id);
        ui_test::TurnWheel(&dialog, centre.x, centre.y, 1);
        EXPECT_TRUE(dialog.wheel.empty()) << id;
    }
    // The group box lets the mouse through to the dialog, the wheel too.
    ui_test::TurnWheel(&dialog, 337, 65, -1);
    // The point lies inside the frame, which spans x 333 to 525, but left of the buttons in it,
    // which begin at 342, so no other control is under the pointer.
    EXPECT_EQ(dialog.wheel.size(), 1u);
}

// The last argument is the turn, and it arrives unchanged as the delta, without being gathered
// into whole notches. Three steps of 40 make one notch of 120, and the step back of -16 leaves
// 104. The step with turn 0 adds no record, so there are four, not five.
TEST_F(DialogTest, TouchpadStepsArriveAsThePartsOfANotchQtMakesOfThem) {
    for (int i = 0; i < 3; ++i) ui_test::ScrollTouchpad(&dialog, kFreeX, kFreeY, 5, 40);
    ui_test::ScrollTouchpad(&dialog, kFreeX, kFreeY, -2, -16);
    ui_test::ScrollTouchpad(&dialog, kFreeX, kFreeY, 1, 0);  // no turn at all: no message
    ASSERT_EQ(dialog.wheel.size(), 4u);
    int sum = 0;
    for (const WheelRecord& record : dialog.wheel) sum += record.delta;
    EXPECT_EQ(sum, WHEEL_DELTA - 16);
    EXPECT_EQ(dialog.wheel.back().delta, -16);
}

// The dialog itself can hold the focus with none of its controls focused, which is the state the
// key tests below start from. SetFocus returns the previous holder, here Portrait, which has the
// focus when the dialog opens.
TEST_F(DialogTest, SetFocusOnTheDialogGivesTheKeyboardToItsClientArea) {
    ASSERT_TRUE(ui_test::HasFocus(Item(kPortrait)));
    EXPECT_EQ(dialog.SetFocus(), Item(kPortrait)) << "gives the window that had it";
    EXPECT_TRUE(ui_test::HasFocus(&dialog));
    EXPECT_EQ(ui_test::FocusedControl(&dialog), nullptr);
    EXPECT_EQ(CWnd::GetFocus(), &dialog);
    ui_test::PressKey(&dialog, Key::Tab);
    EXPECT_TRUE(ui_test::HasFocus(Item(kPortrait))) << "Tab goes on to the first tab stop";
    EXPECT_FALSE(ui_test::HasFocus(&dialog));
    // Mnemonics still work from the dialog's own client area.
    dialog.SetFocus();
    ui_test::PressAltLetter(&dialog, 'o');
    EXPECT_EQ(dialog.clicks, std::vector<int>{kOpen});
}

// A key press and what the dialog must see of it. The modifiers are what the test holds down,
// while shift and control are what the handler must find down; the two differ for a character that
// needs Shift to be typed.
struct KeyCase {
    const char* what;
    Key key;
    Modifiers modifiers;
    WPARAM code;
    UINT flags;
    bool shift, control;
};

// The arrows carry KF_EXTENDED, which sets them apart from the arrows on the numeric keypad. The
// keypad's plus and minus have codes of their own and need no flag. Plus and equals share
// VK_OEM_PLUS, so only the Shift state tells them apart. Letters use the code of the capital, with
// or without Shift.
const KeyCase kDialogKeys[] = {
    {"Left", Key::Left, Modifiers::None, VK_LEFT, KF_EXTENDED, false, false},
    {"Up", Key::Up, Modifiers::None, VK_UP, KF_EXTENDED, false, false},
    {"Right", Key::Right, Modifiers::None, VK_RIGHT, KF_EXTENDED, false, false},
    {"Down", Key::Down, Modifiers::None, VK_DOWN, KF_EXTENDED, false, false},
    {"Shift+Left", Key::Left, Modifiers::Shift, VK_LEFT, KF_EXTENDED, true, false},
    {"Ctrl+Down", Key::Down, Modifiers::Control, VK_DOWN, KF_EXTENDED, false, true},
    {"keypad +", Key::KeypadPlus, Modifiers::None, VK_ADD, 0, false, false},
    {"keypad -", Key::KeypadMinus, Modifiers::None, VK_SUBTRACT, 0, false, false},
    {"+", Key::Plus, Modifiers::None, VK_OEM_PLUS, 0, true, false},  // typed with Shift
    {"=", Key::Equals, Modifiers::None, VK_OEM_PLUS, 0, false, false},
    {"-", Key::Minus, Modifiers::None, VK_OEM_MINUS, 0, false, false},
    {"Ctrl+F", Key::LetterF, Modifiers::Control, 'F', 0, false, true},
    {"Ctrl+Z", Key::LetterZ, Modifiers::Control, 'Z', 0, false, true},
    {"Ctrl+V", Key::LetterV, Modifiers::Control, 'V', 0, false, true},
    {"Ctrl+Shift+Z", Key::LetterZ, Modifiers::ShiftControl, 'Z', 0, true, true},
    {"Space", Key::Space, Modifiers::None, VK_SPACE, 0, false, false},
};

// With the focus on the dialog, keys that would otherwise move between controls or press one must
// arrive as plain key messages. Each press is seen first by PreTranslateMessage and then exactly
// once by the map, with the same code.
TEST_F(DialogTest, KeysOnTheDialogsOwnClientAreaReachPreTranslateMessageThenTheMap) {
    dialog.SetFocus();
    for (const KeyCase& c : kDialogKeys) {
        dialog.preTranslated.clear();
        dialog.keys.clear();
        ui_test::PressKey(&dialog, c.key, c.modifiers);
        ASSERT_FALSE(dialog.preTranslated.empty()) << c.what;
        // Only the last message is examined, so others may come before it. The map's own list is
        // held to exactly one entry.
        const MSG& seen = dialog.preTranslated.back();
        EXPECT_EQ(seen.message, WM_KEYDOWN) << c.what;
        EXPECT_EQ(seen.wParam, c.code) << c.what;
        EXPECT_EQ(seen.hwnd, dialog.m_hWnd) << c.what;
        ASSERT_EQ(dialog.keys.size(), 1u) << c.what;
        EXPECT_EQ(dialog.keys[0].key, c.code) << c.what;
        EXPECT_EQ(dialog.keys[0].repeatCount, 1u) << c.what;
        EXPECT_EQ(dialog.keys[0].flags, c.flags) << c.what;
        EXPECT_EQ(dialog.keys[0].shiftDown, c.shift) << c.what;
        EXPECT_EQ(dialog.keys[0].controlDown, c.control) << c.what;
        EXPECT_TRUE(ui_test::HasFocus(&dialog)) << c.what << " keeps the focus where it was";
    }
    // Checked once for the whole table: none of the keys, Space included, clicked a control or
    // ended the dialog.
    EXPECT_TRUE(dialog.clicks.empty());
    EXPECT_EQ(dialog.cancelCalls + dialog.okCalls, 0);
}

// PreTranslateMessage comes before the dialog's own key handling as well as before the map: an
// eaten Escape does not cancel. Right is not in the list and still gets through, so only the
// listed keys are held back.
TEST_F(DialogTest, AKeyPreTranslateMessageEatsGoesNoFurther) {
    dialog.SetFocus();
    dialog.keysToEat = {VK_LEFT, 'V', VK_ESCAPE};
    ui_test::PressKey(&dialog, Key::Left);
    ui_test::PressKey(&dialog, Key::LetterV, Modifiers::Control);
    ui_test::PressKey(&dialog, Key::Escape);
    EXPECT_TRUE(dialog.keys.empty());
    EXPECT_EQ(dialog.cancelCalls, 0);
    ui_test::PressKey(&dialog, Key::Right);
    ASSERT_EQ(dialog.keys.size(), 1u);
    EXPECT_EQ(dialog.keys[0].key, VK_RIGHT);
}

// PreTranslateMessage of the dialog also sees keys meant for its controls, and the window handle
// in the message then names the control, not the dialog. Letting such a key pass must leave the
// control's own reaction intact, here the move of focus and check along the radio group.
TEST_F(DialogTest, KeysForAControlReachPreTranslateMessageAndKeepTheControlsBehaviour) {
    // Portrait has the focus at first; the arrows move along the radio group as before.
    ui_test::PressKey(&dialog, Key::Right);
    ASSERT_FALSE(dialog.preTranslated.empty());
    EXPECT_EQ(dialog.preTranslated.back().wParam, VK_RIGHT);
    EXPECT_EQ(dialog.preTranslated.back().hwnd, Item(kPortrait)->m_hWnd);
    EXPECT_TRUE(ui_test::HasFocus(Item(kMonster)));
    EXPECT_TRUE(ui_test::IsChecked(Item(kMonster)));
    ui_test::PressKey(&dialog, Key::Left);
    EXPECT_TRUE(ui_test::HasFocus(Item(kPortrait)));
    EXPECT_TRUE(ui_test::IsChecked(Item(kPortrait)));
    ui_test::PressKey(&dialog, Key::LetterZ, Modifiers::Control);
    EXPECT_EQ(dialog.preTranslated.back().wParam, static_cast<WPARAM>('Z'));
    EXPECT_TRUE(dialog.keys.empty()) << "the map hears keys only while the dialog itself has the focus";
    // An arrow PreTranslateMessage eats does not move the check.
    dialog.keysToEat = {VK_RIGHT};
    ui_test::PressKey(&dialog, Key::Right);
    EXPECT_TRUE(ui_test::HasFocus(Item(kPortrait)));
    EXPECT_TRUE(ui_test::IsChecked(Item(kPortrait)));
}

// The handler records the modifiers while it runs, and the state must match the message being
// handled. The last row repeats the first so that Shift and Control, held in the row before, have
// to be given up again.
TEST_F(DialogTest, GetKeyStateTellsTheModifiersOfTheMouseMessageBeingHandled) {
    const struct {
        Modifiers modifiers;
        bool shift, control;
    } cases[] = {{Modifiers::None, false, false},
                 {Modifiers::Shift, true, false},
                 {Modifiers::Control, false, true},
                 {Modifiers::ShiftControl, true, true},
                 {Modifiers::None, false, false}};
    for (const auto& c : cases) {
        dialog.wheel.clear();
        ui_test::TurnWheel(&dialog, kFreeX, kFreeY, 1, c.modifiers);
        ASSERT_EQ(dialog.wheel.size(), 1u);
        EXPECT_EQ(dialog.wheel[0].shiftDown, c.shift);
        EXPECT_EQ(dialog.wheel[0].controlDown, c.control);
        // Between messages GetKeyState gives the state of the last one handled.
        EXPECT_EQ(GetKeyState(VK_SHIFT) < 0, c.shift);
        // GetKeyState sets the high bit for a key that is down, which makes the short negative, so
        // the test is for less than zero.
        EXPECT_EQ(GetKeyState(VK_CONTROL) < 0, c.control);
        EXPECT_EQ(GetKeyState(VK_MENU), 0);
        EXPECT_EQ(GetKeyState('A'), 0) << "only the modifier keys are told";
    }
}

}  // namespace
