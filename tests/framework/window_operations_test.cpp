// CWnd's window operations go to the window operations the window system installs; without any they
// do nothing and give 0, and the desktop's context still works (all the converter uses).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/cwnd.h"
#include "platform/framework/window_operations.h"

namespace {

// A window with no client surface of its own.
class PlainWindow : public WindowObject {
public:
    HDC GetClientDC() override { return nullptr; }
    int ReleaseClientDC(HDC) override { return 0; }
};

// A window in its own window object; the handle is taken back before the object goes.
class TestWindow : public CWnd {
public:
    explicit TestWindow(HWND handle) { m_hWnd = handle; }
    // This body runs before the destructor of `CWnd`, so the base class finds no handle to deal
    // with. The handle was set directly in the constructor and belongs to the test.
    ~TestWindow() override { m_hWnd = nullptr; }
};

// Operations that say what they were asked, on a window that is there (`window`) with its client
// origin at (100, 50) on the screen.
class RecordedOperations : public WindowOperations {
public:
    // The handle is only compared, never used as an object. Any other handle is treated as a
    // window that does not exist.
    explicit RecordedOperations(HWND window) : window(window) {}

    BOOL IsWindow(HWND hWnd) override { return hWnd == window ? TRUE : FALSE; }
    void ClientToScreen(HWND hWnd, POINT& point) override {
        calls.push_back("ClientToScreen");
        // An unknown window leaves the point unchanged, but the call is recorded all the same.
        if (hWnd == window) point = POINT{point.x + 100, point.y + 50};
    }
    void ScreenToClient(HWND hWnd, POINT& point) override {
        calls.push_back("ScreenToClient");
        if (hWnd == window) point = POINT{point.x - 100, point.y - 50};
    }
    void MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint) override {
        EXPECT_EQ(hWnd, window);
        // The rectangle is used as a plain store of four numbers: `right` holds the width and
        // `bottom` the height, not the far corner.
        moved = RECT{x, y, width, height};
        movedWithRepaint = repaint;
    }
    void InvalidateRect(HWND, LPCRECT rect, BOOL erase) override {
        // The text tells the variants apart: a part with erasing gives "Invalidate rect erasing",
        // the whole window without it "Invalidate all".
        calls.push_back(std::string("Invalidate") + (rect ? " rect" : " all") + (erase ? " erasing" : ""));
    }
    void UpdateWindow(HWND) override { calls.push_back("Update"); }
    CWnd* Focus() override {
        calls.push_back("Focus");
        return focused;
    }
    void SetFocus(HWND hWnd) override {
        calls.push_back("SetFocus");
        // Only the handle is noted. `focused` keeps what the test put there, so `Focus` goes on
        // giving the same window after the focus was moved.
        focusedHandle = hWnd;
    }
    CWnd* Capture() override { return captured; }
    void SetCapture(HWND hWnd) override { capturedHandle = hWnd; }
    CString WindowText(HWND hWnd) override { return hWnd == window ? CString("Portrait") : CString(); }
    // Keeps the new shape and hands back the one before, which is null for the first call.
    HCURSOR SetCursor(HCURSOR cursor) override {
        HCURSOR previous = current;
        current = cursor;
        return previous;
    }
    HCURSOR Cursor() override { return current; }
    void ExchangeRadio(CDataExchange* exchange, int id, int& value) override {
        EXPECT_TRUE(exchange->m_bSaveAndValidate);
        // A value made from the id shows both that the id arrived and that the result found its
        // way back to the caller's variable.
        value = id + 1;
    }

    HWND window;
    std::vector<std::string> calls;
    RECT moved{};
    BOOL movedWithRepaint = FALSE;
    CWnd* focused = nullptr;
    CWnd* captured = nullptr;
    HWND focusedHandle = nullptr;
    HWND capturedHandle = nullptr;
    HCURSOR current = nullptr;
};

// Installs the operations for one test and takes them away again.
class InstalledOperations {
public:
    // Only a pointer is handed over, so the operations must outlive this object. Declared after
    // them in each test, it is destroyed first and takes them away in time.
    explicit InstalledOperations(WindowOperations& operations) { SetWindowOperations(&operations); }
    ~InstalledOperations() { SetWindowOperations(nullptr); }
};

}  // namespace

TEST(WindowOperations, WithoutAWindowSystemEveryOperationDoesNothing) {
    PlainWindow object;
    TestWindow window(&object);
    // Filled with other numbers first, so that zeros afterwards prove the call wrote them.
    RECT rect{1, 2, 3, 4};
    window.GetWindowRect(&rect);
    // The four sides combined with OR give 0 only if each of them is 0.
    EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0);
    rect = RECT{1, 2, 3, 4};
    window.GetClientRect(&rect);
    EXPECT_EQ(rect.right, 0);
    POINT point{7, 8};
    // Unlike the window rectangles, a point to be mapped is not zeroed: it keeps its coordinates.
    window.ClientToScreen(&point);
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 8);
    CString text("left over");
    window.GetWindowText(text);
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_EQ(window.GetWindowTextLength(), 0);
    EXPECT_FALSE(IsWindow(&object));
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_FALSE(window.PostMessage(WM_CLOSE));
    EXPECT_FALSE(window.RedrawWindow());
    // The address of `object` is merely a value that is not null, as an icon here and as a cursor
    // below; the null results show that neither was kept.
    EXPECT_EQ(window.SetIcon(reinterpret_cast<HICON>(&object), TRUE), nullptr);
    EXPECT_EQ(window.GetDlgItem(1000), nullptr);
    EXPECT_EQ(window.GetStyle(), 0u);
    EXPECT_EQ(window.SetFocus(), nullptr);
    EXPECT_EQ(window.SetCapture(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(ReleaseCapture());
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(&object)), nullptr);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(SetClassLongPtr(&object, GCLP_HCURSOR, 5), 0u);
    CDataExchange exchange(&window, TRUE);
    // A start value other than 0 tells "left alone" from "set to 0".
    int radio = 3;
    DDX_Radio(&exchange, 1000, radio);
    EXPECT_EQ(radio, 3);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
    window.DragAcceptFiles(TRUE);  // nothing to accept drops on
}

TEST(WindowOperations, WithoutAWindowSystemThereAreNoScreens) {
    PlainWindow object;
    // Even the flags that ask for a fallback, the primary or the nearest screen, give null, with a
    // window and without one.
    for (DWORD flags : {MONITOR_DEFAULTTONULL, MONITOR_DEFAULTTOPRIMARY, MONITOR_DEFAULTTONEAREST}) {
        EXPECT_EQ(MonitorFromWindow(&object, flags), nullptr) << flags;
        EXPECT_EQ(MonitorFromWindow(nullptr, flags), nullptr) << flags;
    }
    MONITORINFO info;
    info.rcWork = RECT{1, 2, 3, 4};
    int anything = 0;
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(&anything), &info));
    EXPECT_EQ(info.rcWork.right, 3) << "left as it was";
    // A failed query must not touch the caller's rectangle, so the old numbers are looked for
    // afterwards.
    RECT work{5, 6, 7, 8};
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.left, 5);
}

TEST(WindowOperations, TheDesktopContextNeedsNoWindowSystem) {
    CWnd* desktop = CWnd::GetDesktopWindow();
    ASSERT_NE(desktop, nullptr);
    CDC* dc = desktop->GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_NE(dc->m_hDC, nullptr);
    // The context has to go back to the window that gave it, and 1 reports that it was released.
    EXPECT_EQ(desktop->ReleaseDC(dc), 1);
}

TEST(WindowOperations, RectanglesMapByBothCornersAndMoveAsOriginAndSize) {
    PlainWindow object;
    TestWindow window(&object);
    RecordedOperations operations(&object);
    InstalledOperations installed(operations);

    // With the origin at (100, 50), the corner (10, 20) becomes (110, 70) and (30, 60) becomes
    // (130, 110). Mapping back takes the same amounts off again.
    RECT rect{10, 20, 30, 60};
    window.ClientToScreen(&rect);
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 70);
    EXPECT_EQ(rect.right, 130);
    EXPECT_EQ(rect.bottom, 110);
    window.ScreenToClient(&rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 60);
    window.ClientToScreen(static_cast<LPRECT>(nullptr));  // nothing to map, nothing asked
    // Two corners for each of the two mappings make four calls; the null rectangle adds none.
    EXPECT_EQ(operations.calls.size(), 4u);

    // Left and top are passed on as they are, while the size is worked out: 45 - 5 = 40 wide and
    // 86 - 6 = 80 high.
    const RECT target{5, 6, 45, 86};
    window.MoveWindow(&target, FALSE);
    EXPECT_EQ(operations.moved.left, 5);
    EXPECT_EQ(operations.moved.top, 6);
    EXPECT_EQ(operations.moved.right, 40);   // the width
    EXPECT_EQ(operations.moved.bottom, 80);  // the height
    EXPECT_FALSE(operations.movedWithRepaint);
}

TEST(WindowOperations, RedrawPaintsOnlyAWindowThatIsThere) {
    PlainWindow object;
    PlainWindow gone;
    TestWindow window(&object);
    TestWindow goneWindow(&gone);
    // Only `object` is known to these operations, so `IsWindow` is false for `gone`.
    RecordedOperations operations(&object);
    InstalledOperations installed(operations);

    // The window behind it is not there, so the call fails before it asks for any painting.
    EXPECT_FALSE(goneWindow.RedrawWindow());
    EXPECT_TRUE(operations.calls.empty());
    const RECT part{0, 0, 4, 4};
    EXPECT_TRUE(window.RedrawWindow(&part));
    window.Invalidate(FALSE);
    // A redraw marks the part, with erasing, and then updates at once, in that order. `Invalidate`
    // only marks, so no second "Update" follows.
    EXPECT_EQ(operations.calls, (std::vector<std::string>{"Invalidate rect erasing", "Update", "Invalidate all"}));
}

TEST(WindowOperations, FocusAndCaptureGiveWhoHadThemBefore) {
    PlainWindow firstObject;
    PlainWindow secondObject;
    TestWindow first(&firstObject);
    TestWindow second(&secondObject);
    RecordedOperations operations(&firstObject);
    // The second window is set up as the holder of both focus and capture, so the calls on the
    // first have someone to give back.
    operations.focused = &second;
    operations.captured = &second;
    InstalledOperations installed(operations);

    EXPECT_EQ(first.SetFocus(), &second);
    EXPECT_EQ(operations.calls, (std::vector<std::string>{"Focus", "SetFocus"}));  // asked before it moves
    EXPECT_EQ(operations.focusedHandle, &firstObject);
    EXPECT_EQ(first.SetCapture(), &second);
    EXPECT_EQ(operations.capturedHandle, &firstObject);
    EXPECT_EQ(GetCapture(), &second);
}

TEST(WindowOperations, TextCursorAndDataExchangeReachTheInstalledOperations) {
    PlainWindow object;
    TestWindow window(&object);
    RecordedOperations operations(&object);
    {
        // The inner block ends the installation while `window` and `operations` live on, so the
        // checks after it meet the same window with nothing installed.
        InstalledOperations installed(operations);
        CString text;
        window.GetWindowText(text);
        EXPECT_EQ(text.str(), "Portrait");
        // "Portrait" has eight characters; the length has to agree with the text the operations
        // give.
        EXPECT_EQ(window.GetWindowTextLength(), 8);
        const HCURSOR shape = reinterpret_cast<HCURSOR>(&object);
        EXPECT_EQ(SetCursor(shape), nullptr);
        EXPECT_EQ(GetCursor(), shape);
        CDataExchange exchange(&window, TRUE);
        int radio = -1;
        DDX_Radio(&exchange, 1000, radio);
        EXPECT_EQ(radio, 1001);
    }
    // Taken away again: back to doing nothing.
    CString text;
    window.GetWindowText(text);
    EXPECT_EQ(text.GetLength(), 0);
    // `operations` still holds the shape set above, so null shows that it is no longer asked.
    EXPECT_EQ(GetCursor(), nullptr);
}
