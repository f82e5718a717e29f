// Tooltips: each control under the pointer asks the dialog's map for its text (TTN_NEEDTEXT); the
// answer names a string resource, or gives a text of its own.
#include "tests/qt/test_dialog.h"

namespace {

// Each test asks for the tooltip text at a point and compares it with what the dialog's handler
// should have supplied; "" means no tip. SetUp turns tips on once the dialog exists, and TipOver
// aims at the centre of a control. By default the handler answers with the string whose id is the
// control's own, and dialog.tipAnswer switches it to the other kinds of answer.
class TooltipTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog.EnableToolTips(TRUE);
    }
    std::string TipOver(int id) {
        const CPoint centre = CentreOf(id);
        return ui_test::TooltipAt(&dialog, centre.x, centre.y);
    }
};

TEST_F(TooltipTest, EachControlShowsTheStringOfItsId) {
    const struct {
        int id;
        const char* tip;
    } cases[] = {
        {kClose, "Exit the bitmap utility."},
        {kOpen, "Open the bitmap file to be converted."},
        {kSaveAs, "Save the converted image to the Varnhold user bitmap directory."},
        {kConvert, "Convert the loaded bitmap to be compatible with the Varnhold."},
        {kPortrait, "Make a bitmap the proper size for character portraits."},
        {kMonster, "Make a bitmap the proper size for monsters."},
        {kEquipment, "Make a bitmap the proper size for Equipment."},
        {kShrink, "Shrink the image to the new size rather than cutting a section of the image."},
        {kHelp, "Open the help file."},
    };
    // The id is printed because the expected text alone does not say which control failed.
    for (const auto& c : cases) EXPECT_EQ(TipOver(c.id), c.tip) << c.id;
}

TEST_F(TooltipTest, ADisabledControlStillHasItsTip) {
    Item(kConvert)->EnableWindow(FALSE);
    // The tip must not depend on the control accepting input, since a disabled button gets no
    // clicks.
    EXPECT_EQ(TipOver(kConvert), "Convert the loaded bitmap to be compatible with the Varnhold.");
}

TEST_F(TooltipTest, TheClientAreaAndTheGroupBoxFrameHaveNone) {
    EXPECT_EQ(ui_test::TooltipAt(&dialog, 20, 300), "");
    EXPECT_EQ(ui_test::TooltipAt(&dialog, 337, 65), "") << "inside the group box, outside its buttons";
    EXPECT_EQ(TipOver(kClose), "Exit the bitmap utility.") << "and the next control still has its own";
}

TEST_F(TooltipTest, NoTipsWhenTheyAreOff) {
    // EnableToolTips returns the previous state: TRUE here because SetUp turned tips on, then
    // FALSE in the second call.
    EXPECT_TRUE(dialog.EnableToolTips(FALSE));
    EXPECT_EQ(TipOver(kClose), "");
    EXPECT_FALSE(dialog.EnableToolTips(TRUE));
    EXPECT_EQ(TipOver(kClose), "Exit the bitmap utility.");
}

TEST_F(TooltipTest, TheHandlerMayAnswerWithItsOwnTextOrDecline) {
    dialog.tipAnswer = CTestDialog::TipAnswer::OwnText;
    // 1000 is the id of kOpen, so both this text and the "#1000" below show that the handler was
    // told the right control.
    EXPECT_EQ(TipOver(kOpen), "control 1000");
    dialog.tipAnswer = CTestDialog::TipAnswer::Buffer;
    EXPECT_EQ(TipOver(kOpen), "#1000");
    dialog.tipAnswer = CTestDialog::TipAnswer::Decline;
    // When the handler declines, no default text takes its place.
    EXPECT_EQ(TipOver(kOpen), "");
}

TEST_F(TooltipTest, AStringTheProgramDoesNotHaveShowsNoTip) {
    dialog.tipAnswer = CTestDialog::TipAnswer::MissingString;
    // The handler does answer here, but with the id of a string that cannot be loaded; the result
    // is no tip.
    EXPECT_EQ(TipOver(kOpen), "");
}

TEST(Tooltips, WorkInEachDialogOnItsOwn) {
    CTestDialog about(100);
    ASSERT_TRUE(about.Create());
    about.ShowWindow(SW_SHOW);
    // This dialog does not come from the fixture, so tips have to be turned on for it separately.
    about.EnableToolTips(TRUE);
    const CPoint ok = ui_test::ControlRect(about.GetDlgItem(IDOK)).CenterPoint();
    EXPECT_EQ(ui_test::TooltipAt(&about, ok.x, ok.y), "Exit the bitmap utility.") << "string 1 is IDOK's";
    // (5, 5) lies off the OK button, so the text just shown must not linger there.
    EXPECT_EQ(ui_test::TooltipAt(&about, 5, 5), "");
    about.DestroyWindow();
}

}  // namespace
