// Drop-down lists (COMBOBOX CBS_DROPDOWNLIST): the template line, where the box lies, its CB_ messages,
// the notifications the user's choices send (and the program's do not), data exchange, the keyboard
// and what the box shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/framework/ccombobox.h"
#include "platform/qt/cdialog.h"
#include "platform/qt/dialog_layout.h"
#include "platform/qt/test_driver/ui_test_driver.h"
#include "platform/resources/window_styles.h"

namespace {

using ui_test::Key;

// The template below repeats these ids as plain numbers, so both must change together. The Close
// button has IDOK, which is why pressing it ends the dialog and saves the fields.
constexpr int kOpenButton = 2001;
constexpr int kColoursLabel = 2002;
constexpr int kColours = 2003;
constexpr int kSortedLabel = 2004;
constexpr int kSorted = 2005;
constexpr int kPlainLabel = 2006;
constexpr int kCloseButton = IDOK;

// A label with a mnemonic before each box, a box with a short list, one sorted, a label shown without
// mnemonics (SS_NOPREFIX) whose letter means nothing, and a label after the last control.
constexpr const char* kTemplate = R"(DIALOG 500 0, 0, 220, 120
STYLE WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
CAPTION "Combo boxes"
FONT 8, "MS Sans Serif"
BEGIN
    PUSHBUTTON "&Open", 2001, 8, 8, 50, 14, WS_TABSTOP
    LTEXT "Co&lours:", 2002, 8, 30, 30, 10
    COMBOBOX 2003, 40, 28, 54, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    LTEXT "&Sorted:", 2004, 8, 50, 30, 10
    COMBOBOX 2005, 40, 48, 54, 36, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP
    LTEXT "&Tint", 2006, 8, 70, 30, 10, SS_NOPREFIX
    PUSHBUTTON "Close", 1, 100, 8, 50, 14, WS_TABSTOP
    LTEXT "&Wrap", 2007, 160, 70, 30, 10
END
)";

// A failed parse is reported with the parser's message and gives an empty template, since an
// ASSERT cannot be used in a function that returns a value.
DialogTemplate ParsedTemplate() {
    std::string error;
    const std::optional<DialogTemplate> parsed = ParseDialogTemplate(kTemplate, &error);
    EXPECT_TRUE(parsed.has_value()) << error;
    return parsed.value_or(DialogTemplate{});
}

// A dialog that only records: its handlers append to the vectors, which the tests compare with
// what they did to the controls.
class CComboDialog : public CDialog {
public:
    CComboDialog() : CDialog(500) {}

    int m_nColours = -1;  // none chosen
    std::vector<WORD> notifications;  // CBN_ codes from kColours, in order
    // Read inside the handler, so a box that notified before it had taken the new choice would
    // leave the old index here.
    std::vector<int> selectionsSeen;  // GetCurSel when each CBN_SELCHANGE came
    std::vector<int> clicks;

    // Needs the dialog's window to exist, as the item is dereferenced unchecked.
    CComboBox& Colours() { return *static_cast<CComboBox*>(GetDlgItem(kColours)); }

protected:
    BOOL OnInitDialog() override {
        // The items go in before the base class's OnInitDialog, which in MFC loads the fields
        // through UpdateData(FALSE): an index can only be chosen once its item exists.
        for (const char* name : {"Nearest", "Perceptual", "Dithered"}) Colours().AddString(name);
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        // Ties the field to the box in both directions; no choice is -1 on either side.
        DDX_CBIndex(pDX, kColours, m_nColours);
    }
    afx_msg void OnColoursChanged() {
        notifications.push_back(CBN_SELCHANGE);
        selectionsSeen.push_back(Colours().GetCurSel());
    }
    afx_msg void OnColoursDropDown() { notifications.push_back(CBN_DROPDOWN); }
    afx_msg void OnColoursCloseUp() { notifications.push_back(CBN_CLOSEUP); }
    afx_msg void OnOpen() { clicks.push_back(kOpenButton); }
    DECLARE_MESSAGE_MAP()
};

// Only kColours has its notifications mapped, so what happens in the sorted box leaves no record.
BEGIN_MESSAGE_MAP(CComboDialog, CDialog)
    ON_CBN_SELCHANGE(kColours, OnColoursChanged)
    ON_CBN_DROPDOWN(kColours, OnColoursDropDown)
    ON_CBN_CLOSEUP(kColours, OnColoursCloseUp)
    ON_BN_CLICKED(kOpenButton, OnOpen)
END_MESSAGE_MAP()

class ComboBoxTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a window. The events are
    // processed so that showing and focusing are done before the first check.
    void SetUp() override {
        ASSERT_TRUE(dialog.CreateIndirect(ParsedTemplate()));
        ui_test::ProcessEvents();
    }
    // Some tests have already ended or destroyed the dialog, so DestroyWindow must bear being
    // called again.
    void TearDown() override {
        dialog.DestroyWindow();
        ui_test::ProcessEvents();
    }
    CWnd* Item(int id) { return dialog.GetDlgItem(id); }
    // The cast is unchecked: only the ids of the two boxes may be passed.
    CComboBox& Box(int id) { return *static_cast<CComboBox*>(Item(id)); }
    std::vector<WORD> Selections(int count) { return std::vector<WORD>(static_cast<std::size_t>(count), CBN_SELCHANGE); }
    // The notifications of the list opened, then closed on a choice: when the choice changed, the
    // change may come before or after the closing, as the framework does not promise an order.
    void ExpectOpenedAndClosed(bool changed, const char* what) {
        // Guards front() and begin() + 1. This ASSERT leaves only the helper, and the calling test
        // goes on.
        ASSERT_FALSE(dialog.notifications.empty()) << what;
        EXPECT_EQ(dialog.notifications.front(), CBN_DROPDOWN) << what;
        std::vector<WORD> rest(dialog.notifications.begin() + 1, dialog.notifications.end());
        std::sort(rest.begin(), rest.end());
        // The expected codes must be listed in ascending order to match the sorted rest:
        // CBN_SELCHANGE is 1 and CBN_CLOSEUP is 8. The opening is checked apart, as it has to come
        // first.
        const std::vector<WORD> expected = changed ? std::vector<WORD>{CBN_SELCHANGE, CBN_CLOSEUP} : std::vector<WORD>{CBN_CLOSEUP};
        EXPECT_EQ(rest, expected) << what;
    }

    // The framework builds a new fixture for each test, so the records and m_nColours start fresh
    // every time.
    CComboDialog dialog;
};

// ---- the template -------------------------------------------------------------------------------

TEST(ComboBoxTemplate, TheLineHasNoTextAndKeepsItsStyles) {
    const DialogTemplate parsed = ParsedTemplate();
    // An ASSERT, because the controls are then picked by position: 2 and 4 are the boxes, counting
    // the labels.
    ASSERT_EQ(parsed.controls.size(), 8u);
    const ControlTemplate& colours = parsed.controls[2];
    EXPECT_EQ(colours.kind, ControlKind::ComboBox);
    EXPECT_EQ(colours.id, kColours);
    EXPECT_EQ(colours.caption, "");
    EXPECT_EQ(colours.x, 40);
    EXPECT_EQ(colours.y, 28);
    EXPECT_EQ(colours.cx, 54);
    EXPECT_EQ(colours.cy, 60);
    // The template line names neither WS_CHILD nor WS_VISIBLE; the parser adds both to a control.
    EXPECT_EQ(colours.style, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    EXPECT_EQ(parsed.controls[4].style & CBS_SORT, CBS_SORT);
}

TEST(ComboBoxTemplate, RefusesWhatIsNoDropDownList) {
    const struct {
        const char* line;
        const char* why;  // a part of the error
    } cases[] = {
        {"COMBOBOX 7, 1, 2, 3, 4", "CBS_DROPDOWNLIST"},                      // the resource compiler's CBS_SIMPLE
        {"COMBOBOX 7, 1, 2, 3, 4, CBS_DROPDOWN | WS_TABSTOP", "CBS_DROPDOWNLIST"},  // one to type in
        {"COMBOBOX 7, 1, 2, 3, 4, CBS_SIMPLE", "CBS_DROPDOWNLIST"},
        {"COMBOBOX \"Colours\", 7, 1, 2, 3, 4, CBS_DROPDOWNLIST", "a control id"},  // no caption
        {"COMBOBOX 7, 1, 2, 3, CBS_DROPDOWNLIST", "a size"},
        {"COMBOBOX 7, 1, 2, 3, 4, CBS_DROPLIST", "unknown style CBS_DROPLIST"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("DIALOG 9 0, 0, 10, 10\nBEGIN\n    ") + c.line + "\nEND\n";
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(text, &error).has_value()) << c.line;
        EXPECT_NE(error.find("line 3: "), std::string::npos) << c.line << ": " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
    }
}

// ---- the window -----------------------------------------------------------------------------------

TEST_F(ComboBoxTest, GetDlgItemGivesAComboBoxObject) {
    for (int id : {kColours, kSorted}) {
        CWnd* item = Item(id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->IsKindOf(RUNTIME_CLASS(CComboBox))) << id;
        EXPECT_EQ(item, Item(id)) << "the same object every time";
        EXPECT_EQ(ui_test::KindOf(item), ui_test::ControlKind::ComboBox);
    }
    // A button and a label must not pass as boxes, or the casts in this fixture would prove
    // nothing.
    EXPECT_FALSE(Item(kOpenButton)->IsKindOf(RUNTIME_CLASS(CComboBox)));
    EXPECT_FALSE(Item(kColoursLabel)->IsKindOf(RUNTIME_CLASS(CComboBox)));
}

TEST_F(ComboBoxTest, LiesAtItsDialogUnitsAndIsAsHighAsItsFontNotItsList) {
    const CRect colours = ui_test::ControlRect(Item(kColours));
    EXPECT_EQ(colours.left, DialogUnitsToPixelsX(40));
    EXPECT_EQ(colours.top, DialogUnitsToPixelsY(28));
    // The right edge is converted as one position, 40 + 54 = 94 units, rather than as a left edge
    // plus a converted width, which could round differently.
    EXPECT_EQ(colours.right, DialogUnitsToPixelsX(94));
    const CRect sorted = ui_test::ControlRect(Item(kSorted));
    EXPECT_EQ(sorted.top, DialogUnitsToPixelsY(48));
    // 60 and 36 units high with the list dropped; closed, both take a line of the font.
    EXPECT_EQ(colours.Height(), sorted.Height());
    EXPECT_GE(colours.Height(), kDialogBaseUnitY);
    // The limit is taken from the smaller template height, less one line: a box that used its 36
    // or 60 units while closed would exceed it.
    EXPECT_LT(colours.Height(), DialogUnitsToPixelsY(36) - kDialogBaseUnitY);
}

TEST_F(ComboBoxTest, TheTemplatesHeightDecidesHowManyItemsTheListShows) {
    for (int id : {kColours, kSorted}) {
        // Both boxes get the same ten one-letter items, so only the height in the template can
        // make their row counts differ.
        Box(id).ResetContent();
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) Box(id).AddString(name);
    }
    std::vector<int> rows;
    for (int id : {kColours, kSorted}) {
        Box(id).ShowDropDown(TRUE);
        ui_test::ProcessEvents();
        // The rows can only be counted while the list is open, so the test stops here if it is
        // not.
        ASSERT_TRUE(ui_test::IsComboBoxListOpen(Item(id))) << id;
        rows.push_back(ui_test::ComboBoxListRowsShown(Item(id)));
        Box(id).ShowDropDown(FALSE);
        ui_test::ProcessEvents();
        EXPECT_FALSE(ui_test::IsComboBoxListOpen(Item(id))) << id;
    }
    EXPECT_GT(rows[0], rows[1]) << "60 units hold more than 36";
    EXPECT_GE(rows[1], 1);
    EXPECT_LT(rows[0], 10) << "ten items scroll in a 60-unit list";
}

TEST_F(ComboBoxTest, AnItemPastTheListsEndIsChosenOnceScrolledTo) {
    CComboBox& box = Box(kColours);
    // With the three items from OnInitDialog this makes eleven, so 10 is the last index. The order
    // 10, 0, 6 makes the list scroll down to the end, back to the top and then to the middle.
    for (const char* name : {"d", "e", "f", "g", "h", "i", "j", "k"}) box.AddString(name);
    for (int index : {10, 0, 6}) {
        ASSERT_TRUE(ui_test::ChooseComboBoxItem(&box, index)) << index;
        EXPECT_EQ(box.GetCurSel(), index);
        EXPECT_FALSE(ui_test::IsComboBoxListOpen(&box));
    }
    // Opening and closing the list are recorded too, so only the changes are counted.
    EXPECT_EQ(std::count(dialog.notifications.begin(), dialog.notifications.end(), CBN_SELCHANGE), 3);
}

// ---- messages ---------------------------------------------------------------------------------------

TEST_F(ComboBoxTest, ItemsAreAddedInsertedCountedAndRead) {
    CComboBox& box = Box(kColours);
    EXPECT_EQ(ui_test::ComboBoxItems(&box), (std::vector<std::string>{"Nearest", "Perceptual", "Dithered"}));
    EXPECT_EQ(box.GetCount(), 3);
    EXPECT_EQ(box.AddString("Ordered"), 3) << "at the end: the box is not sorted";
    EXPECT_EQ(box.InsertString(0, "First"), 0);
    // After "Ordered" and "First" there are five items, so the end is index 5. With "Last" there
    // are six and inserting at 6 is still allowed; with "Past" there are seven, and 8 would leave
    // a gap, so it is refused.
    EXPECT_EQ(box.InsertString(-1, "Last"), 5) << "-1 is the end";
    EXPECT_EQ(box.InsertString(6, "Past"), 6) << "the end itself";
    EXPECT_EQ(box.InsertString(8, "Far"), CB_ERR);
    EXPECT_EQ(box.AddString(nullptr), CB_ERR);
    EXPECT_EQ(ui_test::ComboBoxItems(&box),
              (std::vector<std::string>{"First", "Nearest", "Perceptual", "Dithered", "Ordered", "Last", "Past"}));

    CString text;
    box.GetLBText(2, text);
    EXPECT_EQ(text, "Perceptual");
    EXPECT_EQ(box.GetLBTextLen(2), 10);
    char buffer[16];
    // "Nearest" fills bytes 0 to 6 and its zero byte 7, so an 'x' lost from byte 8 would mean a
    // write too far.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(box.GetLBText(1, buffer), 7);
    EXPECT_STREQ(buffer, "Nearest");
    EXPECT_EQ(buffer[8], 'x') << "nothing written past the terminating zero";
    // Seven items are left, so 7 is the first index past the end.
    for (int bad : {-1, 7, 1000}) {
        EXPECT_EQ(box.GetLBTextLen(bad), CB_ERR) << bad;
        EXPECT_EQ(box.GetLBText(bad, buffer), CB_ERR) << bad;
        EXPECT_EQ(buffer[0], 'N') << "the buffer is left alone";
    }

    // DeleteString returns how many items remain, 6 of 7, and not the deleted index; index 6 is
    // then out of range.
    EXPECT_EQ(box.DeleteString(0), 6);
    EXPECT_EQ(box.DeleteString(6), CB_ERR);
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
}

TEST_F(ComboBoxTest, TheSameCallsWorkAsMessagesWithUtf8Texts) {
    // Held as a plain CWnd, so each call goes through SendMessage and its raw parameters instead
    // of the CComboBox methods.
    CWnd* box = Item(kColours);
    const std::string accented = "Fr\xC3\xBChling";  // 9 bytes, 8 characters
    EXPECT_EQ(box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(accented.c_str())), 3);
    EXPECT_EQ(box->SendMessage(CB_GETCOUNT), 4);
    EXPECT_EQ(box->SendMessage(CB_GETLBTEXTLEN, 3), 9);
    // Exactly nine bytes and the terminating zero: lengths must be told in bytes, as a caller
    // sizes its buffer by them.
    char buffer[10];
    EXPECT_EQ(box->SendMessage(CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buffer)), 9);
    EXPECT_EQ(std::string(buffer), accented);
    EXPECT_EQ(box->SendMessage(CB_SETCURSEL, 3), 3);
    EXPECT_EQ(box->SendMessage(CB_GETCURSEL), 3);
    CString shown;
    box->GetWindowText(shown);
    EXPECT_EQ(shown.str(), accented) << "a drop-down list's text is its chosen item";
    // Emptying the list takes the choice with it, and so the window text read below.
    EXPECT_EQ(box->SendMessage(CB_RESETCONTENT), CB_OKAY);
    EXPECT_EQ(box->SendMessage(CB_GETCOUNT), 0);
    box->GetWindowText(shown);
    EXPECT_EQ(shown, "");
}

TEST_F(ComboBoxTest, ASortedBoxPlacesAddedItemsAlphabeticallyButInsertsWhereItIsTold) {
    CComboBox& box = Box(kSorted);
    const struct {
        const char* text;
        int index;
    } adds[] = {{"Perceptual", 0}, {"Nearest", 0}, {"dithered", 0}, {"Zebra", 3}, {"nearest", 2}, {"Ordered", 3}};
    // The order ignores case: "dithered" goes before "Nearest", where comparing bytes would put it
    // last. Of equal texts the later one follows, so "nearest" lands at 2 behind "Nearest" at 1,
    // and "Ordered" then at 3.
    for (const auto& add : adds) EXPECT_EQ(box.AddString(add.text), add.index) << add.text;
    // An explicit index wins over the sorting: "Zz" stays at the top although it belongs last.
    EXPECT_EQ(box.InsertString(0, "Zz"), 0);
    EXPECT_EQ(ui_test::ComboBoxItems(&box),
              (std::vector<std::string>{"Zz", "dithered", "Nearest", "nearest", "Ordered", "Perceptual", "Zebra"}));
}

TEST_F(ComboBoxTest, SelectionStartsEmptyAndFollowsTheItems) {
    CComboBox& box = Box(kColours);
    EXPECT_EQ(box.GetCurSel(), CB_ERR) << "adding items to an empty box selects none";
    EXPECT_EQ(ui_test::ComboBoxSelection(&box), -1);
    const struct {
        int select;
        int result;
        int selected;
    } cases[] = {
        {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {-1, CB_ERR, CB_ERR}, {2, 2, 2}, {3, CB_ERR, CB_ERR}, {1, 1, 1}, {-7, CB_ERR, CB_ERR},
    };
    // The order of the cases matters: each failing index follows a successful one, so CB_ERR from
    // GetCurSel shows that the old choice was cleared. With 2 chosen, selecting 3 of three items
    // leaves none. Selecting -1 also returns CB_ERR, though clearing is what it is for.
    for (const auto& c : cases) {
        EXPECT_EQ(box.SetCurSel(c.select), c.result) << c.select;
        EXPECT_EQ(box.GetCurSel(), c.selected) << c.select;
        EXPECT_EQ(ui_test::ComboBoxSelection(&box), c.selected) << c.select;
    }
    // The chosen item stays chosen as items come and go before it; it going leaves none.
    box.SetCurSel(1);
    // The choice belongs to the item, not the index: an insertion ahead of it moves 1 to 2, and
    // the deletion moves it back to 1.
    box.InsertString(0, "First");
    EXPECT_EQ(box.GetCurSel(), 2);
    box.DeleteString(0);
    EXPECT_EQ(box.GetCurSel(), 1);
    // The chosen item itself goes, and no neighbour inherits the choice.
    box.DeleteString(1);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    box.SetCurSel(0);
    box.ResetContent();
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    // An earlier choice of index 0 must not return when a new item takes that place.
    box.AddString("Again");
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    EXPECT_TRUE(dialog.notifications.empty()) << "none of the program's changes notifies";
}

// ---- the user -----------------------------------------------------------------------------------------

TEST_F(ComboBoxTest, ChoosingWithTheMouseNotifiesOnlyWhenTheChoiceChanges) {
    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Item(kColours), 2));
    EXPECT_EQ(ui_test::ComboBoxSelection(Item(kColours)), 2);
    EXPECT_FALSE(ui_test::IsComboBoxListOpen(Item(kColours)));
    ExpectOpenedAndClosed(true, "the first choice");
    EXPECT_EQ(dialog.selectionsSeen, (std::vector<int>{2})) << "the new choice is there when the notification comes";

    // Cleared before each choice, because the helper expects the opening of this list to be the
    // first entry.
    dialog.notifications.clear();
    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Item(kColours), 2));
    // The list still opens and closes, but without CBN_SELCHANGE, so a handler can take that code
    // to mean a real change.
    ExpectOpenedAndClosed(false, "the same item again");

    dialog.notifications.clear();
    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Item(kColours), 0));
    EXPECT_EQ(ui_test::ComboBoxSelection(Item(kColours)), 0);
    ExpectOpenedAndClosed(true, "another item");
}

TEST_F(ComboBoxTest, EscapeClosesTheListWithoutChoosingOrCancellingTheDialog) {
    // Chosen by the program, which sends nothing; the record at the end therefore holds only the
    // opening and the closing.
    dialog.Colours().SetCurSel(1);
    ui_test::Click(Item(kColours));
    ASSERT_TRUE(ui_test::IsComboBoxListOpen(Item(kColours)));
    // The key goes to whatever has the keyboard, which is the open list. Sent to the dialog
    // instead, it could cancel it and miss the case tested.
    ui_test::PressKeyWhereTheKeyboardIs(Key::Escape);
    EXPECT_FALSE(ui_test::IsComboBoxListOpen(Item(kColours)));
    EXPECT_TRUE(ui_test::IsVisible(&dialog)) << "Escape was the list's";
    EXPECT_EQ(dialog.Colours().GetCurSel(), 1);
    EXPECT_EQ(dialog.notifications, (std::vector<WORD>{CBN_DROPDOWN, CBN_CLOSEUP}));
}

TEST_F(ComboBoxTest, ADisabledBoxTakesNoChoice) {
    dialog.Colours().EnableWindow(FALSE);
    // The driver reports that it could not choose. The plain click that follows checks separately
    // that the list does not open either.
    EXPECT_FALSE(ui_test::ChooseComboBoxItem(Item(kColours), 1));
    ui_test::Click(Item(kColours));
    EXPECT_FALSE(ui_test::IsComboBoxListOpen(Item(kColours)));
    EXPECT_EQ(dialog.Colours().GetCurSel(), CB_ERR);
    EXPECT_TRUE(dialog.notifications.empty());
}

TEST_F(ComboBoxTest, UpAndDownOnTheFocusedBoxChangeTheChoiceAndNotify) {
    CComboBox& box = dialog.Colours();
    box.SetCurSel(0);
    box.SetFocus();
    ui_test::ProcessEvents();
    ASSERT_TRUE(ui_test::HasFocus(&box));
    // Each press starts where the last one ended. At either end a further press neither wraps
    // round nor notifies: Down at 2 stays at 2, Up at 0 stays at 0.
    const struct {
        Key key;
        int selected;
        bool notified;
    } presses[] = {
        {Key::Down, 1, true}, {Key::Down, 2, true}, {Key::Down, 2, false},  // no item past the last
        {Key::Up, 1, true},   {Key::Up, 0, true},   {Key::Up, 0, false},
    };
    for (const auto& press : presses) {
        // Cleared for each press, so one press must give exactly one notification or none.
        dialog.notifications.clear();
        ui_test::PressKey(&box, press.key);
        EXPECT_EQ(box.GetCurSel(), press.selected);
        EXPECT_EQ(dialog.notifications, press.notified ? Selections(1) : std::vector<WORD>{}) << press.selected;
    }
    EXPECT_FALSE(ui_test::IsComboBoxListOpen(&box)) << "the arrows change the choice without opening the list";
}

TEST_F(ComboBoxTest, TheWheelTurnsTheChoiceOfTheFocusedBoxOnly) {
    CComboBox& box = dialog.Colours();
    box.SetCurSel(1);
    // The focus is put elsewhere first, because a wheel turned to scroll past a box must not alter
    // its choice.
    Item(kOpenButton)->SetFocus();
    ui_test::ProcessEvents();
    // Both turns happen at the same point over the box, which leaves the focus as the only
    // difference between them.
    const CPoint centre = ui_test::ControlRect(&box).CenterPoint();
    ui_test::TurnWheel(&dialog, centre.x, centre.y, -1);
    EXPECT_EQ(box.GetCurSel(), 1) << "the pointer only passes over it";
    EXPECT_TRUE(dialog.notifications.empty());
    box.SetFocus();
    ui_test::ProcessEvents();
    ui_test::TurnWheel(&dialog, centre.x, centre.y, -1);
    EXPECT_EQ(box.GetCurSel(), 2) << "towards the user: the next item";
    EXPECT_EQ(dialog.notifications, Selections(1));
}

TEST_F(ComboBoxTest, ClosingTheDialogWithTheListOpenNotifiesNothingMore) {
    // Unlike SetCurSel, opening the list from the program does notify, which accounts for the one
    // code expected at the end.
    dialog.Colours().ShowDropDown(TRUE);
    ui_test::ProcessEvents();
    ASSERT_TRUE(ui_test::IsComboBoxListOpen(&dialog.Colours()));
    EXPECT_TRUE(dialog.Colours().GetDroppedState());
    // Destroying the window takes the list down as well, but no CBN_CLOSEUP may reach the handlers
    // of a dialog that is going away.
    dialog.DestroyWindow();
    ui_test::ProcessEvents();
    EXPECT_EQ(dialog.notifications, (std::vector<WORD>{CBN_DROPDOWN}));
}

TEST_F(ComboBoxTest, TabReachesTheBoxesInTemplateOrder) {
    // The labels have no WS_TABSTOP and are left out; the others come in the order of their
    // template lines.
    EXPECT_EQ(ui_test::TabOrder(&dialog), (std::vector<int>{kOpenButton, kColours, kSorted, kCloseButton}));
    ASSERT_TRUE(ui_test::HasFocus(Item(kOpenButton))) << "the first tab stop has the focus";
    ui_test::PressKey(&dialog, Key::Tab);
    EXPECT_TRUE(ui_test::HasFocus(Item(kColours)));
    ui_test::PressKey(&dialog, Key::Tab);
    EXPECT_TRUE(ui_test::HasFocus(Item(kSorted)));
    ui_test::PressKey(&dialog, Key::BackTab);
    EXPECT_TRUE(ui_test::HasFocus(Item(kColours)));
}

TEST_F(ComboBoxTest, EnterOnTheBoxPressesTheDefaultAndLeavesTheChoice) {
    dialog.Colours().SetCurSel(2);
    dialog.Colours().SetFocus();
    // The focus is on the box, yet with its list closed Enter belongs to the dialog and acts as
    // its default button.
    ui_test::PressKey(&dialog, Key::Enter);
    EXPECT_FALSE(ui_test::IsVisible(&dialog)) << "IDOK ended the dialog";
    EXPECT_EQ(dialog.GetEndDialogResult(), IDOK);
    // m_nColours was -1 until now, so a 2 can only have come from the box through DoDataExchange.
    EXPECT_EQ(dialog.m_nColours, 2) << "OnOK saved the choice";
}

TEST_F(ComboBoxTest, AltWithALabelsMnemonicFocusesTheNextControlThatTakesTheFocus) {
    const struct {
        const char* what;
        char letter;
        int disabled;  // a control disabled first (0: none)
        int focused;   // where the focus is afterwards
    } cases[] = {
        {"the box after its label", 'l', 0, kColours},
        {"the other box after its label", 's', 0, kSorted},
        {"a disabled box is passed over", 'l', kColours, kSorted},
        {"a button's mnemonic still clicks it", 'o', 0, kOpenButton},
        {"round past the last control to the first, which is focused, not clicked", 'w', 0, kOpenButton},
    };
    for (const auto& c : cases) {
        // The focus starts on Close in every case, so where it ends up is the work of the
        // mnemonic.
        Item(kCloseButton)->SetFocus();
        // Also undoes the case before: both boxes are enabled except the one named, and 0 matches
        // neither.
        for (int id : {kColours, kSorted}) Item(id)->EnableWindow(id != c.disabled);
        ui_test::ProcessEvents();
        ui_test::PressAltLetter(&dialog, c.letter);
        EXPECT_TRUE(ui_test::HasFocus(Item(c.focused))) << c.what;
    }
    // One click in all, from 'o'. The case 'w' also ends on the Open button, but through a label,
    // so it may only focus it and must add no second click.
    EXPECT_EQ(dialog.clicks, (std::vector<int>{kOpenButton}));
    EXPECT_TRUE(dialog.notifications.empty()) << "moving the focus chooses nothing";

    // A label shown without mnemonics has none.
    Item(kCloseButton)->SetFocus();
    ui_test::PressAltLetter(&dialog, 't');
    EXPECT_TRUE(ui_test::HasFocus(Item(kCloseButton)));
    // With SS_NOPREFIX the ampersand is an ordinary character and is shown.
    EXPECT_EQ(ui_test::ShownText(Item(kPlainLabel)), "&Tint");
}

TEST_F(ComboBoxTest, TheLabelsMnemonicThenDownChangesTheChoice) {
    dialog.Colours().SetCurSel(0);
    // No SetFocus here: the mnemonic alone has to bring the keyboard to the box, or the Down key
    // that follows would go elsewhere.
    ui_test::PressAltLetter(&dialog, 'l');
    ui_test::PressKeyWhereTheKeyboardIs(Key::Down);
    EXPECT_EQ(dialog.Colours().GetCurSel(), 1);
    EXPECT_EQ(dialog.notifications, Selections(1));
}

// ---- data exchange -----------------------------------------------------------------------------------

TEST_F(ComboBoxTest, DataExchangeLoadsAndSavesTheIndex) {
    // An index without an item, such as 3 of three, loads as no choice, and saving then gives -1
    // instead of the 3 that was loaded.
    const struct {
        int loaded;
        int selected;
    } cases[] = {{2, 2}, {0, 0}, {-1, CB_ERR}, {3, CB_ERR}, {1, 1}};
    for (const auto& c : cases) {
        dialog.m_nColours = c.loaded;
        dialog.UpdateData(FALSE);
        EXPECT_EQ(dialog.Colours().GetCurSel(), c.selected) << c.loaded;
        // A value no item has, so the check after saving fails if the exchange leaves the field
        // untouched.
        dialog.m_nColours = 99;
        dialog.UpdateData(TRUE);
        EXPECT_EQ(dialog.m_nColours, c.selected) << c.loaded;
    }
    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Item(kColours), 2));
    dialog.UpdateData(TRUE);
    EXPECT_EQ(dialog.m_nColours, 2) << "the user's choice is saved";
    // The record was not cleared after the loads above, so a notification from any of them would
    // stand before the CBN_DROPDOWN and fail this.
    ExpectOpenedAndClosed(true, "loading sent no notification, the choice one");
}

TEST_F(ComboBoxTest, DataExchangeLeavesAnythingButAComboBoxAlone) {
    // A button, a label and an id no control has: the exchange must neither read them as a box nor
    // fail on the missing one.
    for (int id : {kOpenButton, kColoursLabel, 4242}) {
        CDataExchange save(&dialog, TRUE);
        // The direction is saving, which would overwrite this value; 7 is neither -1 nor 0, so a
        // default written by mistake would show.
        int index = 7;
        DDX_CBIndex(&save, id, index);
        EXPECT_EQ(index, 7) << id;
    }
}

// ---- what it shows ------------------------------------------------------------------------------------

TEST_F(ComboBoxTest, TheBoxShowsTheChosenItemsText) {
    CComboBox& box = dialog.Colours();
    const CRect area = ui_test::ControlRect(&box);
    const auto shown = [&] { return ui_test::ShownPixels(&dialog, area); };
    // A pixel is dark when its channels add up to less than 288, an average below 96: black adds
    // up to 0 and counts, a mid grey of 0x80 adds up to 384 and does not.
    const auto darkPixels = [](const std::vector<DWORD>& pixels) {
        return std::count_if(pixels.begin(), pixels.end(), [](DWORD pixel) {
            return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 96;
        });
    };
    // The box before anything is chosen is the measure for the rest: its frame and arrow may have
    // dark pixels too, so only the number above this one counts as text.
    const std::vector<DWORD> empty = shown();
    // One value for each pixel of the area. Without this, empty captures would make the equal
    // comparisons below pass.
    ASSERT_EQ(empty.size(), static_cast<std::size_t>(area.Width() * area.Height()));
    std::vector<std::vector<DWORD>> chosen;
    for (int i = 0; i < 3; ++i) {
        box.SetCurSel(i);
        ui_test::ProcessEvents();
        chosen.push_back(shown());
        EXPECT_GT(darkPixels(chosen.back()), darkPixels(empty) + 10) << "text is drawn for item " << i;
    }
    // More dark pixels prove only that some text is drawn; the pictures must also differ from item
    // to item.
    EXPECT_NE(chosen[0], chosen[1]);
    EXPECT_NE(chosen[1], chosen[2]);
    EXPECT_EQ(ui_test::ShownText(&box), "Dithered");
    // Clearing the choice has to give back the first picture pixel for pixel, with nothing left of
    // the last text.
    box.SetCurSel(-1);
    ui_test::ProcessEvents();
    EXPECT_EQ(shown(), empty) << "no choice, no text";
    box.SetCurSel(1);
    ui_test::ProcessEvents();
    EXPECT_EQ(shown(), chosen[1]) << "the same item looks the same";
}

}  // namespace
