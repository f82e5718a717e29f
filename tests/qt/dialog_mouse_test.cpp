// The mouse over a dialog: its own client area gets the left button and moves in client coordinates;
// nothing over its controls or outside it reaches the map. The pointer shapes shown.
#include "platform/qt/cwaitcursor.h"
#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"
#include "tests/qt/test_dialog.h"

namespace {

// Simulated mouse input goes through the ui_test helpers into the fixture's dialog, and the tests
// read back what its message map recorded in dialog.mouse: message, point and flags, in order of
// arrival. MessagesOf strips those records to their message ids so that a whole sequence can be
// compared at once. Tests that need a known start put the pointer in place and clear the list
// before they act. The later tests compare the pointer shape shown with the class pointer, the one
// set by SetCursor and the busy pointer of CWaitCursor.
std::vector<UINT> MessagesOf(const std::vector<MouseRecord>& records) {
    std::vector<UINT> messages;
    for (const MouseRecord& record : records) messages.push_back(record.message);
    return messages;
}

TEST_F(DialogTest, MovesOverTheClientAreaArriveWithoutAButtonInClientCoordinates) {
    // The client area is 536 pixels wide, so x = 535 is its last column and (0, 0) its first
    // pixel; both ends must still count as inside.
    ui_test::MouseMove(&dialog, 20, 300);
    ui_test::MouseMove(&dialog, 0, 0);
    ui_test::MouseMove(&dialog, 535, 430);
    ASSERT_EQ(dialog.mouse.size(), 3u);
    EXPECT_EQ(dialog.mouse[0].point, CPoint(20, 300));
    EXPECT_EQ(dialog.mouse[0].flags, 0u);
    EXPECT_EQ(dialog.mouse[1].point, CPoint(0, 0));
    EXPECT_EQ(dialog.mouse[2].point, CPoint(535, 430));
}

TEST_F(DialogTest, ADragReportsPressMovesAndReleaseWithTheButtonState) {
    // The pointer is put where the press will be, because a press elsewhere adds a move of its
    // own; clearing the list then leaves just the drag.
    ui_test::MouseMove(&dialog, 50, 150);
    dialog.mouse.clear();
    ui_test::MousePress(&dialog, 50, 150);
    ui_test::MouseMove(&dialog, 60, 170, true);
    ui_test::MouseRelease(&dialog, 60, 170);
    // The inner parentheses keep the commas between the braces from splitting the macro's
    // arguments.
    ASSERT_EQ(MessagesOf(dialog.mouse), (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
    EXPECT_EQ(dialog.mouse[0].point, CPoint(50, 150));
    // The flags give the button state after the event: the press already carries MK_LBUTTON, and
    // the release no longer does.
    EXPECT_EQ(dialog.mouse[0].flags, MK_LBUTTON);
    EXPECT_EQ(dialog.mouse[1].flags, MK_LBUTTON);
    EXPECT_EQ(dialog.mouse[1].point, CPoint(60, 170));
    EXPECT_EQ(dialog.mouse[2].flags, 0u) << "the button is up by then";
}

struct Place {
    const char* what;
    int id;  // the control under the point, 0 for none
};

TEST_F(DialogTest, NothingOverAControlReachesTheDialog) {
    // Close comes last and leaves no entry in dialog.clicks, which is why four places give three
    // ids below.
    const Place places[] = {{"Open", kOpen}, {"Portrait", kPortrait}, {"Shrink", kShrink}, {"Close", kClose}};
    for (const Place& place : places) {
        const CPoint centre = CentreOf(place.id);
        ui_test::MouseMove(&dialog, centre.x, centre.y);
        ui_test::MousePress(&dialog, centre.x, centre.y);
        ui_test::MouseRelease(&dialog, centre.x, centre.y);
        // The list is not cleared between places, so the first label printed on failure names the
        // control that let something through.
        EXPECT_TRUE(dialog.mouse.empty()) << place.what;
    }
    EXPECT_EQ(dialog.clicks, (std::vector<int>{kOpen, kPortrait, kShrink})) << "the controls got them";
}

TEST_F(DialogTest, ADisabledControlStillCoversTheDialog) {
    // Disabling takes away the button's reaction but not its place: the move and the press must
    // not fall through to the dialog behind it.
    Item(kConvert)->EnableWindow(FALSE);
    const CPoint centre = CentreOf(kConvert);
    ui_test::MouseMove(&dialog, centre.x, centre.y);
    ui_test::MousePress(&dialog, centre.x, centre.y);
    EXPECT_TRUE(dialog.mouse.empty());
}

TEST_F(DialogTest, TheGroupBoxLetsTheMouseThroughToTheDialog) {
    // Inside the group box's frame, away from the radio buttons and the check box.
    ui_test::MouseMove(&dialog, 337, 65);
    // A fatal check, since the next line would index an empty vector if the frame had swallowed
    // the move.
    ASSERT_EQ(dialog.mouse.size(), 1u);
    EXPECT_EQ(dialog.mouse[0].point, CPoint(337, 65));
}

TEST_F(DialogTest, APressElsewhereFirstMovesThePointerThere) {
    ui_test::MouseMove(&dialog, 20, 300);
    ui_test::MousePress(&dialog, 50, 150);
    // The first move is the one to (20, 300); the second was never asked for and comes from the
    // press at (50, 150).
    EXPECT_EQ(MessagesOf(dialog.mouse), (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONDOWN}));
    EXPECT_EQ(dialog.mouse[1].point, CPoint(50, 150));
    // Ends the press after the checks, so its WM_LBUTTONUP is not in the list compared above.
    ui_test::MouseRelease(&dialog, 50, 150);
}

TEST_F(DialogTest, ADragOverAControlOrOutsideTheWindowIsDropped) {
    ui_test::MouseMove(&dialog, 50, 150);
    dialog.mouse.clear();
    ui_test::MousePress(&dialog, 50, 150);
    const CPoint open = CentreOf(kOpen);
    ui_test::MouseMove(&dialog, open.x, open.y, true);  // over a button
    ui_test::MouseMove(&dialog, 600, 150, true);        // past the right edge
    ui_test::MouseMove(&dialog, 10, -5, true);          // above the client area
    ui_test::MouseMove(&dialog, 70, 160, true);         // back over the client area
    ui_test::MouseRelease(&dialog, 700, 500);           // released outside
    // Of four moves one arrives, and the release is lost because it happens outside. Without the
    // capture the dialog can therefore see a press that has no matching release.
    EXPECT_EQ(MessagesOf(dialog.mouse), (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE}));
    EXPECT_EQ(dialog.mouse.back().point, CPoint(70, 160));
    EXPECT_TRUE(dialog.clicks.empty()) << "the button was not clicked";
}

TEST_F(DialogTest, WithTheCaptureEveryMouseMessageComesHereUntilItIsReleased) {
    ui_test::MouseMove(&dialog, 50, 150);
    dialog.mouse.clear();
    ui_test::MousePress(&dialog, 50, 150);
    // SetCapture returns the window that held the capture before, so null means it was free.
    EXPECT_EQ(dialog.SetCapture(), nullptr) << "nobody had it";
    EXPECT_EQ(GetCapture(), &dialog);
    const CPoint open = CentreOf(kOpen);
    ui_test::MouseMove(&dialog, open.x, open.y, true);  // over a button
    ui_test::MouseMove(&dialog, 600, 150, true);        // past the right edge
    ui_test::MouseMove(&dialog, 10, -5, true);          // above the client area
    ui_test::MouseRelease(&dialog, 700, 500);           // released outside (the pointer moves there first)
    // Six records: the press, the three moves, the move to (700, 500) that comes ahead of the
    // release, and the release itself.
    ASSERT_EQ(MessagesOf(dialog.mouse), (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE,
                                                           WM_MOUSEMOVE, WM_LBUTTONUP}));
    EXPECT_EQ(dialog.mouse[1].point, open);
    EXPECT_EQ(dialog.mouse[2].point, CPoint(600, 150));
    // A Win32 mouse message packs each coordinate into 16 bits, so -5 read without its sign would
    // come out as 65531.
    EXPECT_EQ(dialog.mouse[3].point, CPoint(10, -5)) << "negative client coordinates arrive signed";
    EXPECT_EQ(dialog.mouse[3].flags, MK_LBUTTON);
    // Index 4 is the move to the same point; index 5 is the release, with the button flag already
    // gone.
    EXPECT_EQ(dialog.mouse[5].point, CPoint(700, 500));
    EXPECT_EQ(dialog.mouse[5].flags, 0u);
    EXPECT_TRUE(dialog.clicks.empty()) << "the button under the pointer got nothing";

    // The release of the button did not end the capture; it lasts until this call, which succeeds
    // once and then reports that there is nothing to release.
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(ReleaseCapture()) << "nobody has it now";
    dialog.mouse.clear();
    // The pointer was last at (700, 500), so this press brings a move with it. The drag to x = 600
    // lies past the 536 pixel client area and is dropped again, as is the release there.
    ui_test::MousePress(&dialog, 50, 150);
    ui_test::MouseMove(&dialog, 600, 150, true);
    ui_test::MouseRelease(&dialog, 600, 150);
    // The pointer comes back to the press first: a move there, then the press; outside is dropped again.
    EXPECT_EQ(MessagesOf(dialog.mouse), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
    for (const MouseRecord& record : dialog.mouse) EXPECT_EQ(record.point, CPoint(50, 150));
}

TEST_F(DialogTest, ADestroyedWindowGivesUpTheCapture) {
    dialog.SetCapture();
    dialog.DestroyWindow();
    // Otherwise GetCapture would go on naming a window that no longer exists.
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_TRUE(dialog.Create(102));  // for the fixture's own end
}

// SetCursor changes a pointer that belongs to no single dialog, so a shape set in one test would
// still be current in the next. Teardown therefore puts the arrow back.
class PointerTest : public DialogTest {
protected:
    void TearDown() override {
        ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
        // The override replaces the fixture's own teardown, so it has to be called here.
        DialogTest::TearDown();
    }
};

TEST_F(PointerTest, TheClassPointerRulesUntilItIsCleared) {
    EXPECT_EQ(ui_test::PointerShape(&dialog), IDC_ARROW);
    ::SetCursor(::LoadCursor(nullptr, IDC_SIZEALL));
    EXPECT_EQ(ui_test::PointerShape(&dialog), IDC_ARROW) << "the class pointer is shown";
    // This comparison relies on LoadCursor giving the same handle each time it is asked for the
    // same stock pointer.
    EXPECT_EQ(GetClassLongPtr(dialog.m_hWnd, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(::LoadCursor(nullptr, IDC_ARROW)));

    // The call returns the value it replaces, so a non-zero result shows that there was a class
    // pointer to clear.
    EXPECT_NE(::SetClassLongPtr(dialog.m_hWnd, GCLP_HCURSOR, 0), 0u);
    EXPECT_EQ(GetClassLongPtr(dialog.m_hWnd, GCLP_HCURSOR), 0u);
    // No new SetCursor is needed: the shape set earlier was remembered while the class pointer hid
    // it.
    EXPECT_EQ(ui_test::PointerShape(&dialog), IDC_SIZEALL) << "now the current pointer is shown";
    EXPECT_EQ(::SetClassLongPtr(dialog.m_hWnd, 5, 0), 0u) << "only the class pointer is kept";
}

TEST_F(PointerTest, SetCursorChangesThePointerOverTheClientAreaButNotOverControls) {
    ::SetClassLongPtr(dialog.m_hWnd, GCLP_HCURSOR, 0);
    // Each case pairs a handle with the shape id expected on screen. 104 is a cursor from the
    // program's own resources; the others are stock shapes.
    const struct {
        HCURSOR cursor;
        int shown;
    } cases[] = {
        {::LoadCursor(nullptr, IDC_SIZEALL), IDC_SIZEALL}, {::LoadCursor(nullptr, IDC_SIZENWSE), IDC_SIZENWSE},
        {::LoadCursor(nullptr, IDC_SIZEWE), IDC_SIZEWE},   {AfxGetApp()->LoadCursor(104), 104},
        {::LoadCursor(nullptr, IDC_ARROW), IDC_ARROW},
    };
    HCURSOR previous = ::GetCursor();
    for (const auto& c : cases) {
        // SetCursor returns the pointer it replaces, so each round checks the handle set by the
        // round before, and the first one checks GetCursor.
        EXPECT_EQ(::SetCursor(c.cursor), previous);
        previous = c.cursor;
        EXPECT_EQ(ui_test::PointerShape(&dialog), c.shown);
        EXPECT_EQ(ui_test::PointerShapeAt(&dialog, 20, 300), c.shown);
        EXPECT_EQ(ui_test::PointerShapeAt(&dialog, 337, 65), c.shown) << "over the group box's frame";
        const CPoint open = CentreOf(kOpen);
        EXPECT_EQ(ui_test::PointerShapeAt(&dialog, open.x, open.y), IDC_ARROW) << "a button keeps its own";
    }
}

TEST_F(PointerTest, AMoveShowsTheClassPointerAgainWhereThereIsOne) {
    ::SetCursor(::LoadCursor(nullptr, IDC_SIZEALL));
    ui_test::MouseMove(&dialog, 20, 300);
    // The class pointer is not cleared here, so it wins over IDC_SIZEALL. A program that wants its
    // own shape to stay must first set GCLP_HCURSOR to 0, as the test above does.
    EXPECT_EQ(ui_test::PointerShape(&dialog), IDC_ARROW);
}

TEST(WaitCursor, ShowsTheBusyPointerWhileItLives) {
    // 0 stands for no override, the state to which the last destructor must return.
    EXPECT_EQ(ui_test::OverridePointerShape(), 0);
    {
        CWaitCursor outer;
        EXPECT_EQ(ui_test::OverridePointerShape(), IDC_WAIT);
        {
            CWaitCursor inner;
            // Restore on the inner object must leave the busy pointer showing, and so must its
            // destructor at the end of this block, because the outer object still needs it.
            inner.Restore();
            EXPECT_EQ(ui_test::OverridePointerShape(), IDC_WAIT);
        }
        EXPECT_EQ(ui_test::OverridePointerShape(), IDC_WAIT) << "the outer one still lives";
    }
    EXPECT_EQ(ui_test::OverridePointerShape(), 0);
}

}  // namespace
