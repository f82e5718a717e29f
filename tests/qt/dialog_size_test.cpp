// A dialog's size: WM_SIZE whenever its client area changes size, WM_GETMINMAXINFO and the limits it
// sets, and the screens the window is on.
#include "tests/qt/test_dialog.h"

#include "platform/resources/window_styles.h"

namespace {

// Client size and outer size are kept apart throughout these tests, and FrameOf gives the
// difference between them, title bar and borders together. MoveWindow and the track limits work on
// outer sizes, while WM_SIZE and the ui_test helpers speak of client sizes, so expected values add
// or subtract it. CTestDialog records each WM_SIZE in dialog.sizes and counts the WM_GETMINMAXINFO
// requests, answering them from minTrackSize and maxTrackSize. The last tests ask for the monitor
// of a window and for its work area, including questions that must fail.
CSize FrameOf(CWnd& window) {
    CRect outer;
    CRect client;
    window.GetWindowRect(outer);
    window.GetClientRect(client);
    return CSize(outer.Width() - client.Width(), outer.Height() - client.Height());
}

TEST_F(DialogTest, ResizingTheWindowSendsTheNewClientSizeOnceTheSurfaceHasIt) {
    const CSize start = ui_test::ClientSize(&dialog);
    // Creating and showing the dialog may already have sent sizes, so the list is emptied before
    // the steps that are counted.
    dialog.sizes.clear();
    const CSize steps[] = {{600, 480}, {560, 440}, {560, 440} /* no change: no message */, {700, 431}};
    for (const CSize& size : steps) ui_test::ResizeWindow(&dialog, size.cx, size.cy);
    // Four steps give three records, because the repeated 560 by 440 changes nothing.
    ASSERT_EQ(dialog.sizes.size(), 3u);
    const CSize expected[] = {{600, 480}, {560, 440}, {700, 431}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog.sizes[i].type, SIZE_RESTORED) << i;
        EXPECT_EQ(CSize(dialog.sizes[i].cx, dialog.sizes[i].cy), expected[i]) << i;
        // The surface field holds the surface's size at the time of the message, so a handler that
        // draws straight away already has room for the new size.
        EXPECT_EQ(dialog.sizes[i].surface, expected[i]) << i << ": the surface was resized first";
    }
    EXPECT_EQ(ui_test::ClientSize(&dialog), CSize(700, 431));
    EXPECT_NE(start, CSize(700, 431));
}

TEST_F(DialogTest, TheProgramsOwnMoveWindowSendsTheClientSize) {
    const CSize frame = FrameOf(dialog);
    dialog.sizes.clear();
    // MoveWindow takes the outer size, so the frame is added to reach a client area of exactly 640
    // by 470.
    dialog.MoveWindow(10, 20, 640 + frame.cx, 470 + frame.cy);
    ASSERT_EQ(dialog.sizes.size(), 1u);
    EXPECT_EQ(CSize(dialog.sizes[0].cx, dialog.sizes[0].cy), CSize(640, 470));
    EXPECT_EQ(dialog.sizes[0].surface, CSize(640, 470));
    dialog.MoveWindow(30, 40, 640 + frame.cx, 470 + frame.cy);
    EXPECT_EQ(dialog.sizes.size(), 1u) << "a move alone is no new size";
}

TEST_F(DialogTest, MinimisingAndRestoringSayTheirType) {
    dialog.sizes.clear();
    dialog.ShowWindow(SW_MINIMIZE);
    ui_test::ProcessEvents();
    // A fatal check, because back() on an empty vector is undefined.
    ASSERT_FALSE(dialog.sizes.empty());
    EXPECT_EQ(dialog.sizes.back().type, SIZE_MINIMIZED);
    dialog.ShowWindow(SW_RESTORE);
    ui_test::ProcessEvents();
    EXPECT_EQ(dialog.sizes.back().type, SIZE_RESTORED);
    // The message after restoring must carry the real client size, not just the right type.
    const CSize client = ui_test::ClientSize(&dialog);
    EXPECT_EQ(CSize(dialog.sizes.back().cx, dialog.sizes.back().cy), client);
}

TEST_F(DialogTest, MaximisingFillsTheWorkAreaAndSaysSo) {
    const CSize before = ui_test::ClientSize(&dialog);
    dialog.sizes.clear();
    ui_test::MaximiseWindow(&dialog);
    ASSERT_FALSE(dialog.sizes.empty());
    // A copy, since restoring the window appends more records and could move the vector's storage
    // under a reference.
    const SizeRecord maximised = dialog.sizes.back();
    EXPECT_EQ(maximised.type, SIZE_MAXIMIZED);
    EXPECT_NE(CSize(maximised.cx, maximised.cy), before);
    EXPECT_EQ(CSize(maximised.cx, maximised.cy), ui_test::ClientSize(&dialog));
    EXPECT_EQ(maximised.surface, CSize(maximised.cx, maximised.cy));
    EXPECT_TRUE(dialog.IsZoomed());
    ui_test::RestoreWindow(&dialog);
    EXPECT_EQ(dialog.sizes.back().type, SIZE_RESTORED);
    // Restoring must return to the size held before maximising, not to some default.
    EXPECT_EQ(CSize(dialog.sizes.back().cx, dialog.sizes.back().cy), before);
}

TEST(DialogMinMax, TheMinimumTrackSizeBecomesTheSmallestSizeTheUserCanDragTo) {
    CTestDialog dialog;
    // The limit has to be set before Create, because the dialog is first asked for it while it is
    // being made.
    dialog.minTrackSize = POINT{400, 300};
    ASSERT_TRUE(dialog.Create(102));
    ui_test::ProcessEvents();
    EXPECT_GE(dialog.minMaxRequests, 2) << "asked when made and when shown";
    const CSize frame = FrameOf(dialog);
    // The track size is an outer size. With a frame of, say, 10 by 30, a minimum of 400 by 300
    // leaves a client area of 390 by 270.
    EXPECT_EQ(ui_test::MinimumClientSize(&dialog), CSize(400 - frame.cx, 300 - frame.cy));
    dialog.sizes.clear();
    // 100 by 50 is below the minimum, so the window stops at the limit, and the message reports
    // the size reached, not the size asked for.
    ui_test::ResizeWindow(&dialog, 100, 50);
    EXPECT_EQ(ui_test::ClientSize(&dialog), CSize(400 - frame.cx, 300 - frame.cy));
    ASSERT_FALSE(dialog.sizes.empty());
    EXPECT_EQ(CSize(dialog.sizes.back().cx, dialog.sizes.back().cy), CSize(400 - frame.cx, 300 - frame.cy));
    EXPECT_GE(ui_test::MaximumClientSize(&dialog).cx, 100000) << "no maximum was asked for";
    dialog.DestroyWindow();
    ui_test::ProcessEvents();
}

TEST(DialogMinMax, AMaximumTrackSizeBelowTheDefaultLimitsTheSize) {
    CTestDialog dialog;
    dialog.minTrackSize = POINT{300, 200};
    dialog.maxTrackSize = POINT{620, 520};
    ASSERT_TRUE(dialog.Create(102));
    ui_test::ProcessEvents();
    const CSize frame = FrameOf(dialog);
    EXPECT_EQ(ui_test::MaximumClientSize(&dialog), CSize(620 - frame.cx, 520 - frame.cy));
    // Both dimensions exceed the limit, and each is cut back to its own maximum.
    ui_test::ResizeWindow(&dialog, 2000, 2000);
    EXPECT_EQ(ui_test::ClientSize(&dialog), CSize(620 - frame.cx, 520 - frame.cy));
    dialog.DestroyWindow();
    ui_test::ProcessEvents();
}

TEST(DialogMinMax, TheDefaultsOfferedAreTheWorkAreaAndLeaveTheLimitsAlone) {
    CTestDialog dialog;
    ASSERT_TRUE(dialog.Create(102));
    ui_test::ProcessEvents();
    const CRect work = ui_test::ScreenWorkArea();
    const CSize frame = FrameOf(dialog);
    // lastMinMaxGiven holds the values the handler was offered: the maximised size and position
    // describe the work area, whose corner need not be (0, 0).
    EXPECT_EQ(dialog.lastMinMaxGiven.ptMaxSize.x, work.Width());
    EXPECT_EQ(dialog.lastMinMaxGiven.ptMaxSize.y, work.Height());
    EXPECT_EQ(dialog.lastMinMaxGiven.ptMaxPosition.x, work.left);
    EXPECT_EQ(dialog.lastMinMaxGiven.ptMaxPosition.y, work.top);
    // The default maximum must allow a client area as wide as the whole screen, which takes the
    // frame's width on top.
    EXPECT_GE(dialog.lastMinMaxGiven.ptMaxTrackSize.x, ui_test::ScreenRect().Width() + frame.cx);
    EXPECT_EQ(ui_test::MinimumClientSize(&dialog), CSize(0, 0));
    EXPECT_TRUE(ui_test::TraitsOf(&dialog).resizable);
    dialog.DestroyWindow();
    ui_test::ProcessEvents();
}

TEST(DialogMinMax, AWindowWithoutASizingBorderIsNotAsked) {
    CTestDialog about(100);
    // This minimum is set to show that it has no effect: the handler that would pass it on is
    // never called for this dialog.
    about.minTrackSize = POINT{600, 500};
    ASSERT_TRUE(about.Create(100));
    about.ShowWindow(SW_SHOW);
    ui_test::ProcessEvents();
    EXPECT_EQ(about.minMaxRequests, 0);
    EXPECT_FALSE(ui_test::TraitsOf(&about).resizable);
    // Without a sizing border the smallest size is simply the current one.
    EXPECT_EQ(ui_test::MinimumClientSize(&about), ui_test::ClientSize(&about));
    about.DestroyWindow();
    ui_test::ProcessEvents();
}

// ---- screens -------------------------------------------------------------------------------------

TEST_F(DialogTest, TheWindowsScreenAndItsWorkArea) {
    // The flag matters only for a window on no screen, so here all three must give the same
    // monitor.
    for (DWORD flags : {MONITOR_DEFAULTTONULL, MONITOR_DEFAULTTOPRIMARY, MONITOR_DEFAULTTONEAREST}) {
        HMONITOR monitor = MonitorFromWindow(dialog.m_hWnd, flags);
        ASSERT_NE(monitor, nullptr) << flags;
        MONITORINFO info;
        // GetMonitorInfo reads cbSize to learn which structure it was given, so it must be set
        // before the call.
        info.cbSize = sizeof(info);
        ASSERT_TRUE(GetMonitorInfo(monitor, &info));
        EXPECT_EQ(CRect(info.rcMonitor), ui_test::ScreenRect());
        EXPECT_EQ(CRect(info.rcWork), ui_test::ScreenWorkArea());
        EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
        CRect inside;
        EXPECT_TRUE(inside.IntersectRect(&info.rcWork, &info.rcMonitor));
        // An intersection equal to the work area proves that no part of it sticks out of the
        // screen.
        EXPECT_EQ(inside, CRect(info.rcWork)) << "the work area lies inside the screen";
        EXPECT_FALSE(CRect(info.rcWork).IsRectEmpty());
    }
    RECT work{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(CRect(work), ui_test::ScreenWorkArea());
    // A control is on its dialog's screen.
    EXPECT_EQ(MonitorFromWindow(Item(kOpen)->m_hWnd, MONITOR_DEFAULTTONULL),
              MonitorFromWindow(dialog.m_hWnd, MONITOR_DEFAULTTONULL));
}

TEST_F(DialogTest, AWindowOnNoScreenGetsWhatTheFlagSays) {
    const CSize frame = FrameOf(dialog);
    const CSize client = ui_test::ClientSize(&dialog);
    // Far enough out to miss the screen, while the size stays as it was.
    dialog.MoveWindow(-20000, -20000, client.cx + frame.cx, client.cy + frame.cy);
    ui_test::ProcessEvents();
    HMONITOR primary = MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(MonitorFromWindow(dialog.m_hWnd, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromWindow(dialog.m_hWnd, MONITOR_DEFAULTTOPRIMARY), primary);
    EXPECT_EQ(MonitorFromWindow(dialog.m_hWnd, MONITOR_DEFAULTTONEAREST), primary) << "the only screen is the nearest";
    // Without a window the flag alone decides: null here, and the primary screen for the call
    // above that asked for it.
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), nullptr);
}

TEST(Screens, BadQuestionsGetFalse) {
    HMONITOR primary = MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(primary, nullptr);
    MONITORINFO info;
    // Four bytes short of the real size; the line after the check sets it right, so the later
    // failures have other causes.
    info.cbSize = sizeof(info) - 4;
    EXPECT_FALSE(GetMonitorInfo(primary, &info)) << "a structure too small";
    info.cbSize = sizeof(info);
    EXPECT_FALSE(GetMonitorInfo(nullptr, &info));
    // The address of a local variable gives a handle that is not null yet names no monitor, so a
    // mere null test would not be enough to refuse it.
    int notAScreen = 0;
    EXPECT_FALSE(GetMonitorInfo(reinterpret_cast<HMONITOR>(&notAScreen), &info));
    EXPECT_FALSE(GetMonitorInfo(primary, nullptr));
    RECT work{};
    // An action other than SPI_GETWORKAREA is refused here even though the buffer is valid.
    EXPECT_FALSE(SystemParametersInfo(SPI_GETWORKAREA + 1, 0, &work, 0));
    EXPECT_FALSE(SystemParametersInfo(SPI_GETWORKAREA, 0, nullptr, 0));
}

}  // namespace
