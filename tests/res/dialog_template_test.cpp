// The dialog templates 100 and 102 and the parser that reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/resources/window_styles.h"

namespace {

// Checks dialog templates in two ways: the templates 102 and 100 are loaded by id and compared
// field by field with expected values, and short texts go straight to the parser to pin what it
// accepts and refuses. ExpectControls does the comparison of controls for both loaded templates.
// The bits in kChild are part of each expected control style because the parser adds them itself:
// a control line that names only SS_NOPREFIX | 0x1 comes back with WS_CHILD and WS_VISIBLE set
// too. A dialog's own style gets no such addition.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// One row of an expected control list. The rows are filled by position, so the order of the fields
// here must match the order of the values in the tests' tables.
struct ExpectedControl {
    int id;
    ControlKind kind;
    std::string caption;
    int x, y, cx, cy;
    // The complete style, compared for equality: a bit too many in the template fails just as a
    // missing one does.
    DWORD style;
};

// Compares by position, not by id, so the same controls in another order fail.
void ExpectControls(const DialogTemplate& dialog, const std::vector<ExpectedControl>& expected) {
    // A fatal check, because the loop indexes dialog.controls by the length of the expected list.
    // It leaves only this helper; the calling test goes on after the call.
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ControlTemplate& actual = dialog.controls[i];
        const ExpectedControl& want = expected[i];
        // Counts from 1, so a mismatch in the first row of template 102 is reported under "control
        // 1 &Portrait". The trace ends with each pass of the loop.
        SCOPED_TRACE("control " + std::to_string(i + 1) + " " + want.caption);
        EXPECT_EQ(actual.id, want.id);
        EXPECT_EQ(actual.kind, want.kind);
        EXPECT_EQ(actual.caption, want.caption);
        EXPECT_EQ(actual.x, want.x);
        EXPECT_EQ(actual.y, want.y);
        EXPECT_EQ(actual.cx, want.cx);
        EXPECT_EQ(actual.cy, want.cy);
        // Printed in hex as well, since single style bits are hard to pick out of a decimal
        // number.
        EXPECT_EQ(actual.style, want.style) << std::hex << actual.style << " != " << want.style;
    }
}

TEST(MainDialogTemplate, HasTheMainWindowsFrameAndControlsInTabOrder) {
    const std::optional<DialogTemplate> dialog = LoadDialogTemplate(102);
    // Fatal, since the checks below dereference the optional.
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->id, 102);
    EXPECT_EQ(dialog->x, 0);
    EXPECT_EQ(dialog->y, 0);
    EXPECT_EQ(dialog->cx, 357);
    EXPECT_EQ(dialog->cy, 278);
    EXPECT_EQ(dialog->caption, "Varnhold Bmp Utility");
    EXPECT_EQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontPoints, 8);
    EXPECT_EQ(dialog->style, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
    // Already implied by the equality above; on its own it makes a failure point at the maximize
    // box.
    EXPECT_EQ(dialog->style & WS_MAXIMIZEBOX, 0u);
    EXPECT_EQ(dialog->exStyle, WS_EX_APPWINDOW | WS_EX_CLIENTEDGE);
    // Has no WS_TABSTOP: only the first button of the group adds it, so Tab enters the group once
    // and the arrow keys move between the kinds.
    const DWORD radio = kChild | BS_AUTORADIOBUTTON;
    const DWORD push = kChild | BS_PUSHBUTTON | WS_TABSTOP;
    // The order of the rows is the tab order under test, which is why the ids do not ascend.
    ExpectControls(*dialog, {
        {1003, ControlKind::AutoRadioButton, "&Portrait", 228, 11, 57, 10, radio | WS_GROUP | WS_TABSTOP},
        {1004, ControlKind::AutoRadioButton, "&Monster", 288, 11, 57, 10, radio},
        {1005, ControlKind::AutoRadioButton, "&Equipment", 228, 22, 57, 10, radio},
        {1006, ControlKind::AutoCheckBox, "Sh&rink", 288, 22, 57, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
        // The colours a conversion uses: a label whose mnemonic reaches the list after it.
        {1011, ControlKind::LText, "Co&lours:", 228, 36, 33, 9, kChild},
        {1012, ControlKind::ComboBox, "", 264, 34, 82, 60, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {1000, ControlKind::PushButton, "&Open...", 8, 52, 50, 14, push},
        {1002, ControlKind::PushButton, "&Convert", 58, 52, 50, 14, push},
        {1001, ControlKind::PushButton, "&Save As...", 108, 52, 50, 14, push},
        {1, ControlKind::PushButton, "Close", 158, 52, 50, 14, kChild | WS_TABSTOP},  // not the default: Return never closes
        {1007, ControlKind::PushButton, "&Help", 262, 52, 50, 14, push},
        {1008, ControlKind::GroupBox, "Image Conversion Options", 222, 3, 128, 48, kChild | BS_GROUPBOX},
        // The line under the buttons and the view's scale: text the program shows, never mnemonics; the
        // line stays one line, ending in an ellipsis when it is too long.
        {1009, ControlKind::LText, "", 8, 69, 304, 10, kChild | SS_NOPREFIX | SS_ENDELLIPSIS},
        {1010, ControlKind::LText, "", 317, 69, 33, 10, kChild | SS_NOPREFIX},
    });
}

TEST(MainDialogTemplate, OnlyThePortraitButtonStartsAGroup) {
    // The radio group (and the data exchange of the kind) runs from 1003 to the next group start.
    const std::optional<DialogTemplate> dialog = LoadDialogTemplate(102);
    ASSERT_TRUE(dialog.has_value());
    // Compares two truth values, so it fails both when another control starts a group and when
    // 1003 does not.
    for (const ControlTemplate& control : dialog->controls)
        EXPECT_EQ((control.style & WS_GROUP) != 0, control.id == 1003) << control.caption;
}

TEST(AboutDialogTemplate, HasTheIconTwoLinesAndOk) {
    const std::optional<DialogTemplate> dialog = LoadDialogTemplate(100);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->id, 100);
    EXPECT_EQ(dialog->x, 0);
    EXPECT_EQ(dialog->y, 0);
    EXPECT_EQ(dialog->cx, 235);
    EXPECT_EQ(dialog->cy, 61);
    EXPECT_EQ(dialog->caption, "About Varnhold Bitmap Utility");
    EXPECT_EQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontPoints, 8);
    EXPECT_EQ(dialog->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    EXPECT_EQ(dialog->style & WS_VISIBLE, 0u) << "the modal loop shows it";
    EXPECT_EQ(dialog->exStyle, 0u);
    // The icon's caption is the text "128", the number of the icon resource to show. The id -1 is
    // shared by the three static controls, so they cannot be told apart by id.
    ExpectControls(*dialog, {
        {-1, ControlKind::Icon, "128", 11, 17, 21, 20, kChild | SS_ICON},
        {-1, ControlKind::LText, "Varnhold Bitmap Utility Version 2.00", 40, 10, 188, 8,
         kChild | SS_LEFT | WS_GROUP | SS_NOPREFIX},
        {-1, ControlKind::LText, "Copyright (C) Orvane. All rights reserved.", 40, 25, 188, 8, kChild | SS_LEFT | WS_GROUP},
        {1, ControlKind::DefPushButton, "OK", 178, 40, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    });
}

TEST(DialogTemplateLookup, OnlyTheProgramsTemplatesExist) {
    // 101 lies between the two real ids, while 104 and 128 are the ids of the cursor and the icon:
    // a number used by another type of resource must not yield a dialog.
    for (int id : {0, 1, 101, 104, 128}) EXPECT_FALSE(LoadDialogTemplate(id).has_value()) << id;
}

// Leaves out STYLE, CAPTION, FONT and the controls, so what the parser returns for them is its
// defaults.
constexpr const char* kMinimal = "DIALOG 7 1, 2, 30, 40\nBEGIN\nEND\n";

TEST(DialogTemplateParser, ReadsTheSmallestTemplateWithDefaults) {
    const std::optional<DialogTemplate> dialog = ParseDialogTemplate(kMinimal);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->id, 7);
    EXPECT_EQ(dialog->x, 1);
    EXPECT_EQ(dialog->y, 2);
    EXPECT_EQ(dialog->cx, 30);
    EXPECT_EQ(dialog->cy, 40);
    EXPECT_EQ(dialog->style, 0u);
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_EQ(dialog->caption, "");
    // Zero points, together with the template having no FONT line, shows that a font is optional.
    EXPECT_EQ(dialog->fontPoints, 0);
    EXPECT_TRUE(dialog->controls.empty());
}

TEST(DialogTemplateParser, ReadsQuotesNumbersCommentsAndWindowsLineEnds) {
    // Ends in END without a line ending, so the last line must count even when nothing terminates
    // it.
    const std::optional<DialogTemplate> dialog = ParseDialogTemplate(
        "# a comment\r\n"
        "\r\n"
        "DIALOG 9 -4, 0, 10, 10\r\n"
        "  STYLE 0x80000000 | WS_CAPTION\r\n"
        "CAPTION \"Say \"\"hi\"\" & go\"\r\n"
        "BEGIN\r\n"
        "    # controls follow\r\n"
        "    LTEXT \"a|b, c\", 65535, 0, 0, 5, 5, SS_NOPREFIX | 0x1\r\n"
        "END");
    ASSERT_TRUE(dialog.has_value());
    // A position may be negative; a size may not, as the refused cases below show.
    EXPECT_EQ(dialog->x, -4);
    // 0x80000000 is the bit of WS_POPUP, so numbers and names can be mixed in one style.
    EXPECT_EQ(dialog->style, WS_POPUP | WS_CAPTION);
    EXPECT_EQ(dialog->caption, "Say \"hi\" & go");
    ASSERT_EQ(dialog->controls.size(), 1u);
    // Inside quotes the bar and the comma are plain text and do not split the line.
    EXPECT_EQ(dialog->controls[0].caption, "a|b, c");
    // The largest id accepted, kept as 65535 and not turned into -1; 65536 is refused below.
    EXPECT_EQ(dialog->controls[0].id, 65535);
    EXPECT_EQ(dialog->controls[0].style, kChild | SS_NOPREFIX | 0x1);
}

TEST(DialogTemplateParser, RefusesMalformedTemplatesAndSaysWhichLine) {
    struct Case {
        const char* what;
        const char* text;
        const char* line;  // the start of the error message
    };
    // Several cases sit just past a limit: 0x100000000 is one more than 32 bits hold, 65536 one
    // more than the largest id, and -2 one below the smallest. The coordinate 40000 would fit 16
    // bits unsigned but exceeds the signed maximum of 32767.
    const Case cases[] = {
        {"empty text", "", "line 0"},
        {"no DIALOG line", "BEGIN\nEND\n", "line 1"},
        {"no END", "DIALOG 7 1, 2, 30, 40\nBEGIN\n", "line 2"},
        {"no BEGIN", "DIALOG 7 1, 2, 30, 40\n", "line 1"},
        {"dialog id 0", "DIALOG 0 1, 2, 30, 40\nBEGIN\nEND\n", "line 1"},
        {"missing size", "DIALOG 7 1, 2, 30\nBEGIN\nEND\n", "line 1"},
        {"missing comma", "DIALOG 7 1 2, 30, 40\nBEGIN\nEND\n", "line 1"},
        {"negative size", "DIALOG 7 1, 2, -30, 40\nBEGIN\nEND\n", "line 1"},
        {"coordinate beyond 16 bits", "DIALOG 7 40000, 2, 30, 40\nBEGIN\nEND\n", "line 1"},
        {"number beyond 32 bits", "DIALOG 7 1, 2, 30, 40\nSTYLE 0x100000000\nBEGIN\nEND\n", "line 2"},
        {"unknown style", "DIALOG 7 1, 2, 30, 40\nSTYLE WS_POPUP | WS_SHINY\nBEGIN\nEND\n", "line 2"},
        {"dangling bar", "DIALOG 7 1, 2, 30, 40\nSTYLE WS_POPUP |\nBEGIN\nEND\n", "line 2"},
        {"caption twice", "DIALOG 7 1, 2, 30, 40\nCAPTION \"a\"\nCAPTION \"b\"\nBEGIN\nEND\n", "line 3"},
        {"unclosed quote", "DIALOG 7 1, 2, 30, 40\nCAPTION \"a\nBEGIN\nEND\n", "line 2"},
        {"font without name", "DIALOG 7 1, 2, 30, 40\nFONT 8\nBEGIN\nEND\n", "line 2"},
        {"unknown keyword", "DIALOG 7 1, 2, 30, 40\nMENU 3\nBEGIN\nEND\n", "line 2"},
        {"unknown control", "DIALOG 7 1, 2, 30, 40\nBEGIN\nSLIDER \"a\", 1, 0, 0, 5, 5\nEND\n", "line 3"},
        {"control id below -1", "DIALOG 7 1, 2, 30, 40\nBEGIN\nLTEXT \"a\", -2, 0, 0, 5, 5\nEND\n", "line 3"},
        {"control id beyond 16 bits", "DIALOG 7 1, 2, 30, 40\nBEGIN\nLTEXT \"a\", 65536, 0, 0, 5, 5\nEND\n", "line 3"},
        {"control without caption", "DIALOG 7 1, 2, 30, 40\nBEGIN\nLTEXT 1, 0, 0, 5, 5\nEND\n", "line 3"},
        {"control with a short rectangle", "DIALOG 7 1, 2, 30, 40\nBEGIN\nLTEXT \"a\", 1, 0, 0, 5\nEND\n", "line 3"},
        {"trailing comma", "DIALOG 7 1, 2, 30, 40\nBEGIN\nLTEXT \"a\", 1, 0, 0, 5, 5,\nEND\n", "line 3"},
        {"extra words", "DIALOG 7 1, 2, 30, 40 extra\nBEGIN\nEND\n", "line 1"},
        {"stray character", "DIALOG 7 1, 2, 30, 40\nBEGIN\nLTEXT \"a\", 1, 0, 0, 5, 5 ;\nEND\n", "line 3"},
        {"malformed number", "DIALOG 7 1, 2, 30, 4x0\nBEGIN\nEND\n", "line 1"},
        {"text after END", "DIALOG 7 1, 2, 30, 40\nBEGIN\nEND\nLTEXT \"a\", 1, 0, 0, 5, 5\n", "line 4"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a parser that fails without setting a message cannot pass on the
        // previous one.
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.text, &error).has_value()) << c.what;
        EXPECT_EQ(error.rfind(std::string(c.line) + ":", 0), 0u) << c.what << ": " << error;
    }
}

}  // namespace
