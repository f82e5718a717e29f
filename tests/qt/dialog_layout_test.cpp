// Dialog templates as layouts: dialog units to pixels, radio groups, default buttons, mnemonics.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/qt/dialog_layout.h"
#include "platform/resources/window_styles.h"

namespace {

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height: x = units * 6 / 4, y = units * 13 / 8. One unit gives 1.5 and 1.625, both 2. Halves go
// up, not away from zero, so -1 gives -1.5 and becomes -1 across, while -1.625 becomes -2 down.
TEST(DialogUnits, ConvertWithBaseUnitsOfSixByThirteenRoundingHalvesUp) {
    const struct {
        int units;
        int x;
        int y;
    } cases[] = {
        {0, 0, 0},   {1, 2, 2},    {2, 3, 3},      {3, 5, 5},     {4, 6, 7},   {8, 12, 13},
        {52, 78, 85}, {357, 536, 580}, {265, 398, 431}, {-1, -1, -2}, {-2, -3, -3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(DialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
}

// The expected rectangles show why sizes are not converted separately. A row from 52 to 66 units
// has its edges at 84.5 and 107.25, so 85 and 107. Its height of 14 units alone would round to 23
// and put the bottom at 108.
TEST(DialogUnits, GiveTheMainWindowItsClientSizeAndControlRectangles) {
    const auto main = LoadDialogTemplate(102);
    ASSERT_TRUE(main);
    const SIZE client = DialogClientPixelSize(*main);
    EXPECT_EQ(client.cx, 536);
    EXPECT_EQ(client.cy, 452);
    // Every edge is converted on its own, so touching controls still touch.
    const struct {
        int id;
        RECT rect;
    } expected[] = {
        {1000, {12, 85, 87, 107}},   {1002, {87, 85, 162, 107}},  {1001, {162, 85, 237, 107}},
        {1, {237, 85, 312, 107}},    {1006, {432, 36, 518, 52}},  {1007, {393, 85, 468, 107}},
        {1003, {342, 18, 428, 34}},  {1004, {432, 18, 518, 34}},  {1005, {342, 36, 428, 52}},
        {1008, {333, 5, 525, 83}},   {1011, {342, 59, 392, 73}},  {1012, {396, 55, 519, 153}},
    };
    for (const auto& e : expected) {
        const auto control = std::find_if(main->controls.begin(), main->controls.end(), [&](const auto& c) { return c.id == e.id; });
        // Controls are found by id, so their order in the template is free. The check has to stop
        // the test here, since the end iterator must not be dereferenced below.
        ASSERT_NE(control, main->controls.end()) << e.id;
        const RECT rect = ControlPixelRect(*control);
        EXPECT_EQ(rect.left, e.rect.left) << e.id;
        EXPECT_EQ(rect.top, e.rect.top) << e.id;
        EXPECT_EQ(rect.right, e.rect.right) << e.id;
        EXPECT_EQ(rect.bottom, e.rect.bottom) << e.id;
    }
}

// Builds a visible child control with only the kind, id and style set, and leaves the rest as
// ControlTemplate constructs it. The style argument is added to the base styles, so callers pass
// just WS_GROUP or nothing.
ControlTemplate Control(ControlKind kind, int id, DWORD style = 0) {
    ControlTemplate control;
    control.kind = kind;
    control.id = id;
    control.style = WS_CHILD | WS_VISIBLE | style;
    return control;
}

// Results are indices into the controls, not ids. WS_GROUP on a control of whatever kind ends the
// run before it and starts a new one: the push button at 4 closes {0, 1, 3} and opens a run whose
// only radio button is 5. The check box at 2 has no WS_GROUP, so it is skipped without ending the
// run.
TEST(RadioGroups, RunFromOneGroupStartToTheNextCountingOnlyRadioButtons) {
    DialogTemplate dialog;
    dialog.controls = {
        Control(ControlKind::AutoRadioButton, 10, WS_GROUP),  // 0
        Control(ControlKind::AutoRadioButton, 11),            // 1
        Control(ControlKind::AutoCheckBox, 12),               // 2: passed over
        Control(ControlKind::AutoRadioButton, 13),            // 3
        Control(ControlKind::PushButton, 14, WS_GROUP),       // 4: ends the first run
        Control(ControlKind::AutoRadioButton, 15),            // 5
        Control(ControlKind::AutoRadioButton, 16, WS_GROUP),  // 6
    };
    EXPECT_EQ(RadioButtonGroups(dialog), (std::vector<std::vector<std::size_t>>{{0, 1, 3}, {5}, {6}}));
    EXPECT_EQ(RadioGroupStartingAt(dialog, 10), (std::vector<std::size_t>{0, 1, 3}));
    // The run goes forward only, so starting at the second button leaves out the first. An id that
    // is not in the dialog gives an empty run.
    EXPECT_EQ(RadioGroupStartingAt(dialog, 11), (std::vector<std::size_t>{1, 3})) << "from the control given";
    EXPECT_EQ(RadioGroupStartingAt(dialog, 14), (std::vector<std::size_t>{5}));
    EXPECT_EQ(RadioGroupStartingAt(dialog, 16), (std::vector<std::size_t>{6}));
    EXPECT_TRUE(RadioGroupStartingAt(dialog, 99).empty());
}

// The order of this group is what gives the three kinds their indices 0, 1 and 2 in the data
// exchange, so moving a button in the template would change the meaning of a saved value. The
// about box serves as the counterexample that does have a default button.
TEST(RadioGroups, TheMainWindowHasOneGroupOfTheThreeKinds) {
    const auto main = LoadDialogTemplate(102);
    ASSERT_TRUE(main);
    const auto group = RadioGroupStartingAt(*main, 1003);
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(main->controls[group[0]].id, 1003);
    EXPECT_EQ(main->controls[group[1]].id, 1004);
    EXPECT_EQ(main->controls[group[2]].id, 1005);
    EXPECT_EQ(RadioButtonGroups(*main).size(), 1u);
    EXPECT_FALSE(DefaultButtonIndex(*main)) << "no default button: Return must not press Close";
    const auto about = LoadDialogTemplate(100);
    ASSERT_TRUE(about);
    ASSERT_TRUE(DefaultButtonIndex(*about));
    EXPECT_EQ(about->controls[*DefaultButtonIndex(*about)].id, 1);
}

// A single ampersand marks the next letter, reported in lower case, and a pair stands for one
// visible ampersand. In "A && &B" the pair shows as "&" and the single one marks b, giving "A &
// B". One at the very end marks nothing and is not shown. The literal form doubles each ampersand,
// so the three here become six.
TEST(Captions, ShowMnemonicsTheWayTheWindowSystemDoes) {
    const struct {
        const char* caption;
        char mnemonic;
        const char* shown;
        const char* literal;
    } cases[] = {
        {"&Open...", 'o', "Open...", "&&Open..."},
        {"Sh&rink", 'r', "Shrink", "Sh&&rink"},
        {"Close", 0, "Close", "Close"},
        {"Fish && Chips", 0, "Fish & Chips", "Fish &&&& Chips"},
        {"A && &B", 'b', "A & B", "A &&&& &&B"},
        {"end&", 0, "end", "end&&"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptionMnemonic(c.caption), c.mnemonic) << c.caption;
        EXPECT_EQ(CaptionWithoutMnemonics(c.caption), c.shown) << c.caption;
        EXPECT_EQ(CaptionWithLiteralAmpersands(c.caption), c.literal) << c.caption;
    }
}

}  // namespace
