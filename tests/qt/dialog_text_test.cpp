// Text controls: a line with SS_ENDELLIPSIS ends in "…" when cut short and then shows its whole text as
// its tooltip; other texts wrap, breaking a word too long for a line; tooltips wrap at a readable width.
#include <algorithm>
#include <string>

#include "platform/qt/dialog_text.h"
#include "platform/resources/window_styles.h"
#include "tests/qt/test_dialog.h"

namespace {

// Puts texts into static controls and compares the text a control keeps, the text it draws, the
// height it needs and the tooltip over it. TextTest turns tooltips on for the shared dialog and
// works mostly on one line, whose SS_ENDELLIPSIS bit decides between cutting and wrapping.
// FolderTextTest opens template 103 for texts that wrap and checks their room and layout. Heights
// are compared with that of a short text measured in the same control, so no font size is written
// into the tests.
constexpr int kFrameLine = 1009;  // LTEXT with SS_ENDELLIPSIS in template 102
constexpr int kColours = 1012;
// Differs from the texts the tests put into the line, so the tooltip seen tells which of the two
// sources it came from.
constexpr const char* kFrameLineTip = "Where the frame is, in the picture's own pixels, and the size it is converted to.";
// Has to be too long for one line of kFrameLine: the tests expect it cut with the style and at
// least two lines high without it.
constexpr const char* kLongLine =
    "Frame 1240 x 1250 at (1024, 768) of 4000 x 3000 -> 124 x 125, Dithered (Ctrl+Z undoes the conversion)";

std::string Words(const std::vector<std::string>& lines) {
    std::string joined;
    // The first line gets no space before it: {"How Convert", "brings"} becomes "How Convert
    // brings". The result equals the tooltip only if the breaks replaced single spaces.
    for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + line;
    return joined;
}

class TextTest : public DialogTest {
protected:
    void SetUp() override {
        // The base fixture goes first, so that tooltips are turned on for a dialog it has already
        // prepared.
        DialogTest::SetUp();
        dialog.EnableToolTips(TRUE);
    }
    std::string TipOver(int id) {
        // Points just inside the control's top left corner, so it hits the control even when its
        // text is empty.
        const CRect rect = ui_test::ControlRect(Item(id));
        return ui_test::TooltipAt(&dialog, rect.left + 3, rect.top + 3);
    }
};

TEST_F(TextTest, AnEndEllipsisLineCutShortEndsInAnEllipsisAndShowsItsWholeTextAsItsTip) {
    CWnd* line = Item(kFrameLine);
    ASSERT_NE(line->GetStyle() & SS_ENDELLIPSIS, 0u);
    const struct {
        const char* text;
        bool cut;
    } cases[] = {
        {"Frame 124 x 125 at (0, 0)", false},
        {kLongLine, true},
        {"", false},
    };
    // One control goes through the cases in order, so the empty text after the long one also shows
    // that the program's tip comes back once nothing is cut.
    for (const auto& c : cases) {
        line->SetWindowText(c.text);
        EXPECT_EQ(ui_test::ShownText(line), c.text) << "the control keeps its whole text";
        const std::string drawn = ui_test::DrawnText(line);
        if (c.cut) {
            EXPECT_TRUE(drawn.ends_with("…")) << drawn;
            // The ellipsis takes three bytes in UTF-8, so its length is measured instead of taken
            // as 1. "Frame 1240…" leaves "Frame 1240", which must start the full text and be
            // shorter than it.
            const std::string kept = drawn.substr(0, drawn.size() - std::string("…").size());
            EXPECT_TRUE(std::string(c.text).starts_with(kept)) << drawn;
            EXPECT_LT(kept.size(), std::string(c.text).size());
            EXPECT_EQ(TipOver(kFrameLine), c.text);
        } else {
            EXPECT_EQ(drawn, c.text);
            EXPECT_EQ(TipOver(kFrameLine), kFrameLineTip) << "the program's tip when nothing is cut";
        }
    }
}

TEST_F(TextTest, AnEndEllipsisLineStaysOneLineAndCanBeTurnedOff) {
    CWnd* line = Item(kFrameLine);
    line->SetWindowText("short");
    // The unit for the height checks below.
    const int oneLine = ui_test::TextHeightNeeded(line);
    ASSERT_GT(oneLine, 0);
    // The line break in the text must not add a second line while the style is set.
    line->SetWindowText((std::string(kLongLine) + "\nsecond line").c_str());
    EXPECT_EQ(ui_test::TextHeightNeeded(line), oneLine);
    EXPECT_EQ(ui_test::DrawnText(line).find('\n'), std::string::npos);
    // Without the style the line wraps instead, and keeps the program's tip.
    EXPECT_TRUE(line->ModifyStyle(SS_ENDELLIPSIS, 0));
    line->SetWindowText(kLongLine);
    EXPECT_EQ(ui_test::DrawnText(line), kLongLine);
    EXPECT_GE(ui_test::TextHeightNeeded(line), 2 * oneLine);
    EXPECT_EQ(TipOver(kFrameLine), kFrameLineTip);
    // The text is not set again: the style change alone has to bring back the cut and with it the
    // whole text as the tip.
    EXPECT_TRUE(line->ModifyStyle(0, SS_ENDELLIPSIS));
    EXPECT_EQ(TipOver(kFrameLine), kLongLine);
}

TEST_F(TextTest, ALongTooltipWrapsAtAReadableWidthAndAShortOneStaysOnOneLine) {
    const CPoint colours = CentreOf(kColours);
    const std::string tip = ui_test::TooltipAt(&dialog, colours.x, colours.y);
    ASSERT_TRUE(tip.starts_with("How Convert brings colours")) << tip;
    ui_test::TooltipView shown = ui_test::ShownTooltip();
    EXPECT_GE(shown.lines.size(), 2u);
    EXPECT_EQ(Words(shown.lines), tip) << "broken at spaces, nothing lost";
    // The upper bound lets the tooltip be up to 24 wider than its lines may be; the lower one
    // catches text broken into far too narrow lines.
    EXPECT_LE(shown.size.cx, qt_window::kTooltipLineWidth + 24);
    EXPECT_GE(shown.size.cx, qt_window::kTooltipLineWidth / 2);

    const CPoint open = CentreOf(kOpen);
    EXPECT_EQ(ui_test::TooltipAt(&dialog, open.x, open.y), "Open the bitmap file to be converted.");
    // The earlier view describes the tooltip over kColours, so it is read again after pointing at
    // kOpen.
    shown = ui_test::ShownTooltip();
    EXPECT_EQ(shown.lines, std::vector<std::string>{"Open the bitmap file to be converted."});
    EXPECT_LT(shown.size.cx, qt_window::kTooltipLineWidth);
}

// The game folder dialog's texts wrap; a path without spaces breaks where it must.
class FolderTextTest : public testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal, and gtest then skips the test body, so the tests can count on
        // the window being there.
        ASSERT_TRUE(folder.Create(103));
        folder.ShowWindow(SW_SHOW);
        ui_test::ProcessEvents();
    }
    void TearDown() override { folder.DestroyWindow(); }
    CTestDialog folder{103};
};

TEST_F(FolderTextTest, AWordLongerThanTheLineIsBrokenNotCut) {
    CWnd* path = folder.GetDlgItem(1101);
    path->SetWindowText("x");
    const int oneLine = ui_test::TextHeightNeeded(path);
    // A folder name with no place to break it (a path may break after each '/').
    std::string longWord;
    while (longWord.size() < 200) longWord += "VarnholdCollectorsEdition";
    // Eight copies of the 25-letter word make exactly 200 characters without a space or slash.
    path->SetWindowText(longWord.c_str());
    EXPECT_GE(ui_test::TextHeightNeeded(path), 2 * oneLine);
    // Drawn on its second line too.
    const CRect rect = ui_test::ControlRect(path);
    const CRect secondLine(rect.left, rect.top + oneLine, rect.right, rect.top + 2 * oneLine);
    const std::vector<DWORD> pixels = ui_test::ShownPixels(&folder, secondLine);
    const DWORD background = ui_test::BackgroundColour(&folder);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [background](DWORD pixel) { return pixel != background; }));
}

TEST_F(FolderTextTest, EveryTextHasRoomForWhatItSaysAndNothingOverlaps) {
    const std::string prefix = "/home/player/.local/share/Steam/steamapps/compatdata/1234567890/pfx";
    const std::string folderPath = prefix + "/drive_c/users/steamuser/Documents/My Games/Varnhold Collectors Edition/UserBMP";
    const struct {
        int id;
        std::string text;
    } texts[] = {
        {1100, "The game's settings are in several Wine prefixes: choose the one to save pictures for."},
        {1101, "The newest now: " + folderPath},
        {1102, "From Wine prefix " + prefix + " (Steam), the newest of 2 prefixes that hold the game."},
        {1105, "Saves into " + folderPath + " (not made yet)"},
        {1106, "Skipped: prefix " + prefix + ": the user registry cannot be read; prefix /home/player/.wine: "
                   "C:\\Games\\Varnhold\\ is not a folder"},
    };
    for (const auto& text : texts) {
        CWnd* control = folder.GetDlgItem(text.id);
        ASSERT_NE(control, nullptr) << text.id;
        // The text is set before measuring, because the height needed depends on it; the control's
        // own height must then be enough.
        control->SetWindowText(text.text.c_str());
        EXPECT_LE(ui_test::TextHeightNeeded(control), ui_test::ControlRect(control).Height()) << text.id;
    }
    CRect client;
    folder.GetClientRect(&client);
    const std::vector<CWnd*> controls = ui_test::Controls(&folder);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const CRect rect = ui_test::ControlRect(controls[i]);
        // The right and bottom edges are exclusive, so a control may end exactly at the client
        // area's edge.
        EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= client.right && rect.bottom <= client.bottom)
            << controls[i]->GetDlgCtrlID();
        // Starting at i + 1 compares each pair once and no control with itself: five controls give
        // ten pairs.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            CRect overlap;
            // IntersectRect gives FALSE for rectangles that merely touch, so a control ending at x
            // = 100 may stand beside one that starts there.
            EXPECT_FALSE(overlap.IntersectRect(rect, ui_test::ControlRect(controls[j])))
                << controls[i]->GetDlgCtrlID() << " and " << controls[j]->GetDlgCtrlID();
        }
    }
}

}  // namespace
