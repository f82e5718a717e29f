// Message maps without a window system: lookup through the class and its bases, the decoded
// parameters, notification handlers that decline, and the default processing behind them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/cwnd.h"
#include "platform/gdi/icon.h"

namespace {

// One message as it reached the default processing, kept raw so that tests can compare the
// undecoded parameters.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A window system stand-in that records the default processing it is asked for.
class RecordingPeer : public WindowPeer {
public:
    // The map tests do not paint, so the drawing members give empty answers.
    HDC GetClientDC() override { return nullptr; }
    int ReleaseClientDC(HDC) override { return 0; }
    // Being called at all is the evidence that no handler finished the message or that one passed
    // it on. The result is whatever the test has put in defaultResult.
    LRESULT DefaultWindowProc(CWnd*, UINT message, WPARAM wParam, LPARAM lParam) override {
        defaults.push_back({message, wParam, lParam});
        return defaultResult;
    }
    RECT PaintBounds() const override { return RECT{}; }
    BOOL PaintErased() const override { return FALSE; }

    std::vector<Received> defaults;
    LRESULT defaultResult = 0;
};

// The lower of two mapped classes. Its handlers write to the same list as those of the derived
// class, so one vector shows which class answered and in what order.
class CBaseWindow : public CWnd {
public:
    std::vector<std::string> calls;

protected:
    afx_msg void OnPaint() { calls.push_back("base paint"); }
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus) {
        calls.push_back("base show " + std::to_string(bShow) + " " + std::to_string(nStatus));
    }
    afx_msg void OnOpen() { calls.push_back("base open"); }
    DECLARE_MESSAGE_MAP()
};

// The second name links this map to the one of CWnd, where the search continues if no entry here
// fits.
BEGIN_MESSAGE_MAP(CBaseWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_SHOWWINDOW()
    ON_BN_CLICKED(1000, OnOpen)
END_MESSAGE_MAP()

class CDerivedWindow : public CBaseWindow {
public:
    // Makes OnTip return FALSE, which sends the search on to the next matching entry.
    bool declineTooltips = false;
    HCURSOR dragIcon = nullptr;

protected:
    afx_msg void OnPaint() { calls.push_back("derived paint"); }
    // Swallows command 0x0010 and passes the others to the base class. The low four bits are
    // masked off before the comparison, so 0x0013 would be swallowed as well, while SC_MOVE is
    // passed on.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
        calls.push_back("syscommand " + std::to_string(nID) + " " + std::to_string(lParam));
        if ((nID & 0xFFF0) != 0x0010) CWnd::OnSysCommand(nID, lParam);
    }
    afx_msg void OnConvert() { calls.push_back("derived convert"); }
    afx_msg void OnKinds() { calls.push_back("kinds"); }
    afx_msg HCURSOR OnQueryDragIcon() { return dragIcon; }
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo) {
        calls.push_back("help " + std::to_string(pHelpInfo->iCtrlId));
        return TRUE;
    }
    // Records the decoded values and then calls the base class, so a mouse move shows up both in
    // calls and among the peer's defaults.
    afx_msg void OnMouseMove(UINT nFlags, CPoint point) {
        calls.push_back("move " + std::to_string(nFlags) + " " + std::to_string(point.x) + "," + std::to_string(point.y));
        CWnd::OnMouseMove(nFlags, point);
    }
    // The pointer comparison works only if the handle in the message is turned back into this very
    // object, not into a temporary wrapper.
    afx_msg void OnPaletteChanged(CWnd* pFocusWnd) { calls.push_back(pFocusWnd == this ? "palette self" : "palette other"); }
    // A value other than TRUE, so a test can see that the result is passed on unchanged.
    afx_msg BOOL OnQueryNewPalette() { return 7; }
    // Writes the result before deciding whether to decline. When it declines, the next handler
    // gets its turn in spite of the value already stored.
    afx_msg BOOL OnTip(UINT id, NMHDR* pNMHDR, LRESULT* pResult) {
        calls.push_back("tip " + std::to_string(id) + " from " + std::to_string(pNMHDR->idFrom));
        *pResult = 5;
        return declineTooltips ? FALSE : TRUE;
    }
    // Mapped to the same code and id as OnTip but listed after it, so it runs only when OnTip has
    // declined.
    afx_msg BOOL OnAnyTip(UINT, NMHDR*, LRESULT*) {
        calls.push_back("fallback tip");
        return TRUE;
    }
    // Returns TRUE for a positive delta and FALSE otherwise. Here FALSE is an answer to the
    // sender, not a request to search further.
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
        calls.push_back("wheel " + std::to_string(nFlags) + " " + std::to_string(zDelta) + " " + std::to_string(pt.x) +
                        "," + std::to_string(pt.y));
        return zDelta > 0;
    }
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
        calls.push_back("key " + std::to_string(nChar) + " x" + std::to_string(nRepCnt) + " " + std::to_string(nFlags));
    }
    afx_msg void OnSize(UINT nType, int cx, int cy) {
        calls.push_back("size " + std::to_string(nType) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    // Changes the minimum alone, so a test can check that the other fields of the sender's
    // structure survive.
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI) { lpMMI->ptMinTrackSize = POINT{320, 240}; }
    afx_msg void OnDropFiles(HDROP hDropInfo) { calls.push_back(hDropInfo ? "drop" : "drop of nothing"); }
    DECLARE_MESSAGE_MAP()
};

// The order of the two TTN_NEEDTEXT entries matters, because the search takes them from the top.
// The paint entry hides the one in CBaseWindow, while WM_SHOWWINDOW and button 1000 are absent
// here and so fall through to the base.
BEGIN_MESSAGE_MAP(CDerivedWindow, CBaseWindow)
    ON_WM_PAINT()
    ON_WM_SYSCOMMAND()
    ON_BN_CLICKED(1002, OnConvert)
    ON_COMMAND(1003, OnKinds)
    ON_WM_QUERYDRAGICON()
    ON_WM_HELPINFO()
    ON_WM_MOUSEMOVE()
    ON_WM_PALETTECHANGED()
    ON_WM_QUERYNEWPALETTE()
    ON_NOTIFY_EX(TTN_NEEDTEXT, 0, OnTip)
    ON_NOTIFY_EX(TTN_NEEDTEXT, 0, OnAnyTip)
    ON_WM_MOUSEWHEEL()
    ON_WM_KEYDOWN()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

class MessageMapTest : public testing::Test {
protected:
    // The address of the recording peer serves as the window handle, so messages can be sent and
    // their defaults seen without a real window.
    void SetUp() override { ASSERT_TRUE(window.Attach(&peer)); }
    // Breaks the link before either object is destroyed.
    void TearDown() override { window.Detach(); }

    RecordingPeer peer;
    CDerivedWindow window;
};

// One entry in the list shows that the base handler is not run as well, and that a handled message
// does not reach the default processing unless the handler passes it on.
TEST_F(MessageMapTest, TheClassOwnEntryWinsOverItsBaseClasses) {
    window.SendMessage(WM_PAINT);
    EXPECT_EQ(window.calls, std::vector<std::string>{"derived paint"});
    EXPECT_TRUE(peer.defaults.empty());
}

// Covers the way to the base map for a window message and for a button click, which is matched by
// its id as well.
TEST_F(MessageMapTest, AMessageOnlyTheBaseMapsGoesToTheBase) {
    window.SendMessage(WM_SHOWWINDOW, TRUE, 3);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"base show 1 3", "base open"}));
}

// Four commands are sent: two have a handler, and two go to the default processing, one because of
// its code 5 and one because of its id 1009.
TEST_F(MessageMapTest, ButtonClicksMatchTheirIdAndNotificationCode) {
    window.SendMessage(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(1002, 5), 0);  // another notification of the same button
    // Entry 1003 is an ON_COMMAND, yet it answers a click, since BN_CLICKED is 0, the same code
    // that a menu command carries.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED), 0);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"derived convert", "kinds"}));
    ASSERT_EQ(peer.defaults.size(), 2u);
    EXPECT_EQ(peer.defaults[0].wParam, MAKEWPARAM(1002, 5));
    EXPECT_EQ(peer.defaults[1].wParam, MAKEWPARAM(1009, BN_CLICKED));
}

TEST_F(MessageMapTest, HandlersGetTheirParametersDecoded) {
    HELPINFO help;
    help.iCtrlId = 1006;
    window.SendMessage(WM_HELPINFO, 0, reinterpret_cast<LPARAM>(&help));
    // Casting -3 to WORD gives 0xFFFD; the handler has to see -3 again, not 65533.
    window.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-3), 250));
    window.SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(window.m_hWnd));
    // A null handle stands for no window, so the handler gets a pointer that is not this one.
    window.SendMessage(WM_PALETTECHANGED, 0);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"help 1006", "move 1 -3,250", "palette self", "palette other"}));
}

TEST_F(MessageMapTest, WheelKeySizeAndDropHandlersGetTheirParametersDecoded) {
    const auto negative = [](int value) { return static_cast<WORD>(static_cast<short>(value)); };
    // The key flags are in the low half of wParam and the delta in the high half. MK_CONTROL is 8,
    // and the negative delta makes the handler answer FALSE.
    EXPECT_EQ(window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, negative(-240)), MAKELPARAM(negative(-5), 900)), FALSE);
    // MK_SHIFT is 4 and MK_LBUTTON 1, which the handler records as 5.
    EXPECT_EQ(window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT | MK_LBUTTON, WHEEL_DELTA), MAKELPARAM(1500, 20)), TRUE);
    // The low half of lParam is the repeat count, 2, and the high half holds the flags: 0x0100 +
    // 0x4000 = 0x4100, or 16640.
    window.SendMessage(WM_KEYDOWN, VK_LEFT, MAKELPARAM(2, KF_EXTENDED | KF_REPEAT));
    window.SendMessage(WM_KEYDOWN, 'Z', MAKELPARAM(1, 0));
    window.SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1920, 1050));
    // Read as a signed half, 40000 would turn into -25536.
    window.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(40000, 3));  // sizes are unsigned halves
    int files = 0;
    // Any non-null address will do, because the handler only tests the handle and never reads
    // through it.
    window.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&files));
    window.SendMessage(WM_DROPFILES, 0);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"wheel 8 -240 -5,900", "wheel 5 120 1500,20", "key 37 x2 16640",
                                                      "key 90 x1 0", "size 2 1920x1050", "size 0 40000x3", "drop",
                                                      "drop of nothing"}));
    MINMAXINFO info;
    info.ptMaxTrackSize = POINT{800, 600};
    window.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 320);
    EXPECT_EQ(info.ptMinTrackSize.y, 240);
    EXPECT_EQ(info.ptMaxTrackSize.x, 800) << "what the handler leaves stays";
    // Nothing was passed on, not even the wheel message whose handler returned FALSE. This differs
    // from notification handlers, where FALSE continues the search.
    EXPECT_TRUE(peer.defaults.empty());
}

// Tests the two macros on their own, with both limits of a signed 16-bit number and with key flags
// in the other half, so that neither half leaks into the other.
TEST(WheelParameters, TheDeltaIsASignedHalfAndTheKeysTheOther) {
    const struct {
        int delta;
        WORD keys;
    } cases[] = {{120, 0}, {-120, MK_SHIFT}, {-32768, MK_CONTROL | MK_LBUTTON}, {32767, MK_RBUTTON}, {-1, 0}};
    for (const auto& c : cases) {
        // The cast to short and then to WORD keeps a negative delta from spreading its sign bits
        // over the key flags.
        const WPARAM wParam = MAKEWPARAM(c.keys, static_cast<WORD>(static_cast<short>(c.delta)));
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wParam), c.delta);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(wParam), c.keys);
    }
}

TEST_F(MessageMapTest, HandlerResultsBecomeTheMessageResult) {
    IconObject icon;
    window.dragIcon = &icon;
    // The handle comes back as the number of its address, so the object's own address is what has
    // to match.
    EXPECT_EQ(window.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(&icon));
    EXPECT_EQ(window.SendMessage(WM_QUERYNEWPALETTE), 7);
    HELPINFO help;
    EXPECT_EQ(window.SendMessage(WM_HELPINFO, 0, reinterpret_cast<LPARAM>(&help)), TRUE);
}

// A handler calls its base class with decoded arguments, yet the peer must receive the message
// with the original wParam and lParam. The window remembers the current message for this.
TEST_F(MessageMapTest, DefaultHandsTheCurrentMessageToTheDefaultProcessing) {
    window.SendMessage(WM_SYSCOMMAND, SC_MOVE, 77);
    window.SendMessage(WM_SYSCOMMAND, 0x0010, 0);  // handled without passing it on
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4, 5));
    // Three messages were sent, but 0x0010 was swallowed by OnSysCommand, which leaves two.
    ASSERT_EQ(peer.defaults.size(), 2u);
    EXPECT_EQ(peer.defaults[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(peer.defaults[0].wParam, SC_MOVE);
    EXPECT_EQ(peer.defaults[0].lParam, 77);
    EXPECT_EQ(peer.defaults[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(peer.defaults[1].lParam, MAKELPARAM(4, 5));
    // The remembered message is gone once SendMessage has returned, so this call gives 0 and adds
    // nothing to the list.
    EXPECT_EQ(window.Default(), 0) << "outside a message there is nothing to pass on";
    EXPECT_EQ(peer.defaults.size(), 2u);
}

TEST_F(MessageMapTest, UnmappedMessagesGetTheDefaultProcessingAndItsResult) {
    // Not the usual 0, so the check shows that the peer's answer is what the sender gets.
    peer.defaultResult = 42;
    EXPECT_EQ(window.SendMessage(WM_ICONERASEBKGND, 9, 0), 42);
    ASSERT_EQ(peer.defaults.size(), 1u);
    EXPECT_EQ(peer.defaults[0].message, WM_ICONERASEBKGND);
}

TEST_F(MessageMapTest, ANotificationHandlerThatDeclinesLetsTheSearchGoOn) {
    NMHDR header;
    header.code = TTN_NEEDTEXT;
    header.idFrom = 99;
    // The sender gets the 5 that the handler stored through pResult, not the TRUE it returned.
    // TRUE only ends the search, so the fallback is not called.
    EXPECT_EQ(window.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 5);
    EXPECT_EQ(window.calls, std::vector<std::string>{"tip 0 from 99"});

    window.calls.clear();
    window.declineTooltips = true;
    // Both entries run in map order. The fallback returns TRUE, so this message does not reach the
    // default processing either.
    window.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"tip 0 from 99", "fallback tip"}));

    window.calls.clear();
    header.code = TTN_NEEDTEXT + 1;  // another notification: no entry
    window.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    EXPECT_TRUE(window.calls.empty());
    header.code = TTN_NEEDTEXT;
    // The entries are for id 0, so the same code with id 1 matches neither. This shows that the id
    // is compared as well as the code.
    window.SendMessage(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&header));  // from control 1, not the tooltip
    EXPECT_TRUE(window.calls.empty());
    // One for the other code and one for the other id; the two handled notifications added none.
    EXPECT_EQ(peer.defaults.size(), 2u);
}

// An object without a handle has no peer to ask. Its map still works, and a message without an
// entry gives 0 instead of a peer's result.
TEST(MessageMapWithoutWindow, HandlesWhatItMapsAndDefaultsToZero) {
    CDerivedWindow window;
    window.SendMessage(WM_PAINT);
    EXPECT_EQ(window.calls, std::vector<std::string>{"derived paint"});
    EXPECT_EQ(window.SendMessage(WM_ICONERASEBKGND), 0);
}

// Follows one handle through its states: known by a temporary wrapper, attached to an object,
// detached, attached again and finally left by a destroyed object.
TEST(WindowHandles, TheAttachedObjectIsTheOneFromHandleGivesUntilItIsDetached) {
    RecordingPeer peer;
    CWnd* temporary = CWnd::FromHandle(&peer);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(CWnd::FromHandle(&peer), temporary) << "the same wrapper each time";
    // The temporary wrapper exists already but does not count as permanent, so this lookup gives
    // null instead of finding it.
    EXPECT_EQ(CWnd::FromHandlePermanent(&peer), nullptr);
    {
        CDerivedWindow window;
        ASSERT_TRUE(window.Attach(&peer));
        // The attached object takes precedence over the temporary wrapper made earlier for the
        // same handle.
        EXPECT_EQ(CWnd::FromHandle(&peer), &window);
        CDerivedWindow other;
        EXPECT_FALSE(other.Attach(&peer)) << "a handle has one object";
        EXPECT_FALSE(window.Attach(&peer)) << "an object has one handle";
        // Detaching gives the handle back and frees both sides, which is why the same pair can be
        // attached again below.
        EXPECT_EQ(window.Detach(), &peer);
        EXPECT_EQ(CWnd::FromHandlePermanent(&peer), nullptr);
        ASSERT_TRUE(window.Attach(&peer));
    }  // destroyed while attached
    // The destructor must have removed the entry; otherwise the lookup would give a pointer to an
    // object that no longer exists.
    EXPECT_EQ(CWnd::FromHandlePermanent(&peer), nullptr);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    // The peer is a local variable, so its temporary wrapper is dropped before the handle it
    // refers to goes out of scope.
    CWnd::ForgetTemporary(&peer);
}

}  // namespace
