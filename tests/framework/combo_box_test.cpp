// CComboBox and DDX_CBIndex without a window system: each member is the CB_ message it stands for,
// data exchange finds the box through GetDlgItem and leaves other controls alone, and with no window
// system at all nothing happens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/framework/ccombobox.h"
#include "platform/framework/window_operations.h"

namespace {

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Sent&) const = default;
};

// A window system stand-in behind a combo box: records each message and answers with `answer`, and
// CB_GETLBTEXT copies `text`.
class ListPeer : public WindowPeer {
public:
    HDC GetClientDC() override { return nullptr; }
    int ReleaseClientDC(HDC) override { return 0; }
    LRESULT DefaultWindowProc(CWnd*, UINT message, WPARAM wParam, LPARAM lParam) override {
        sent.push_back({message, wParam, lParam});
        if (message == CB_GETLBTEXT && answer >= 0) std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        if (message == CB_GETLBTEXTLEN || message == CB_GETLBTEXT) return answer < 0 ? answer : static_cast<LRESULT>(text.size());
        return answer;
    }
    RECT PaintBounds() const override { return RECT{}; }
    BOOL PaintErased() const override { return FALSE; }

    std::vector<Sent> sent;
    LRESULT answer = 0;
    std::string text;
};

// A dialog whose items are the two controls given.
class ItemOperations : public WindowOperations {
public:
    CWnd* DialogItem(HWND, int id) override { return id == 10 ? combo : id == 11 ? other : nullptr; }
    CWnd* combo = nullptr;
    CWnd* other = nullptr;
};

class Installed {
public:
    explicit Installed(WindowOperations& operations) { SetWindowOperations(&operations); }
    ~Installed() { SetWindowOperations(nullptr); }
};

class ComboBoxMessages : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.Attach(&peer)); }
    void TearDown() override { box.Detach(); }

    ListPeer peer;
    CComboBox box;
};

LPARAM TextParameter(const char* text) { return reinterpret_cast<LPARAM>(text); }

TEST_F(ComboBoxMessages, EachMemberIsItsMessage) {
    const char* name = "Nearest";
    char buffer[8];
    peer.answer = 4;
    EXPECT_EQ(box.AddString(name), 4) << "the answer is the member's result";
    box.InsertString(-1, name);
    box.InsertString(2, name);
    box.DeleteString(1);
    box.ResetContent();
    box.GetCount();
    box.GetCurSel();
    box.SetCurSel(-1);
    box.SetCurSel(2);
    box.GetLBTextLen(3);
    box.GetLBText(3, buffer);
    box.ShowDropDown(TRUE);
    box.GetDroppedState();
    const WPARAM none = static_cast<WPARAM>(-1);
    const std::vector<Sent> expected = {
        {CB_ADDSTRING, 0, TextParameter(name)},
        {CB_INSERTSTRING, none, TextParameter(name)},
        {CB_INSERTSTRING, 2, TextParameter(name)},
        {CB_DELETESTRING, 1, 0},
        {CB_RESETCONTENT, 0, 0},
        {CB_GETCOUNT, 0, 0},
        {CB_GETCURSEL, 0, 0},
        {CB_SETCURSEL, none, 0},
        {CB_SETCURSEL, 2, 0},
        {CB_GETLBTEXTLEN, 3, 0},
        {CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buffer)},
        {CB_SHOWDROPDOWN, TRUE, 0},
        {CB_GETDROPPEDSTATE, 0, 0},
    };
    EXPECT_EQ(peer.sent, expected);
    EXPECT_TRUE(box.IsKindOf(RUNTIME_CLASS(CWnd)));
}

TEST_F(ComboBoxMessages, TheTextOfAnItemComesInAStringOfItsLength) {
    peer.text = "Perceptual";
    CString text("left over");
    box.GetLBText(1, text);
    EXPECT_EQ(text, "Perceptual");
    ASSERT_EQ(peer.sent.size(), 2u);
    EXPECT_EQ(peer.sent[0].message, CB_GETLBTEXTLEN);
    EXPECT_EQ(peer.sent[1].message, CB_GETLBTEXT);

    // No such item: nothing is read, the string is emptied.
    peer.sent.clear();
    peer.answer = CB_ERR;
    box.GetLBText(9, text);
    EXPECT_EQ(text, "");
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0].message, CB_GETLBTEXTLEN);
}

TEST_F(ComboBoxMessages, DataExchangeSendsTheIndexToTheComboBoxOnly) {
    CWnd dialogWindow;
    CWnd plain;
    ItemOperations operations;
    operations.combo = &box;
    operations.other = &plain;
    Installed installed(operations);

    peer.answer = 2;
    int index = -5;
    CDataExchange save(&dialogWindow, TRUE);
    DDX_CBIndex(&save, 10, index);
    EXPECT_EQ(index, 2);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0], (Sent{CB_GETCURSEL, 0, 0}));

    peer.sent.clear();
    CDataExchange load(&dialogWindow, FALSE);
    index = 1;
    DDX_CBIndex(&load, 10, index);
    EXPECT_EQ(peer.sent, (std::vector<Sent>{{CB_SETCURSEL, 1, 0}}));

    // Not a combo box, or no such control: nothing is sent, the member stays.
    peer.sent.clear();
    for (int id : {11, 12}) {
        index = 7;
        DDX_CBIndex(&save, id, index);
        DDX_CBIndex(&load, id, index);
        EXPECT_EQ(index, 7) << id;
    }
    EXPECT_TRUE(peer.sent.empty());
}

// A window whose map tells the combo box's notifications from a button's click of the same id.
class CNotifiedWindow : public CWnd {
public:
    std::vector<std::string> calls;

protected:
    afx_msg void OnChanged() { calls.push_back("changed"); }
    afx_msg void OnDropDown() { calls.push_back("dropped"); }
    afx_msg void OnCloseUp() { calls.push_back("closed"); }
    afx_msg void OnClicked() { calls.push_back("clicked"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotifiedWindow, CWnd)
    ON_CBN_SELCHANGE(10, OnChanged)
    ON_CBN_DROPDOWN(10, OnDropDown)
    ON_CBN_CLOSEUP(10, OnCloseUp)
    ON_BN_CLICKED(10, OnClicked)
END_MESSAGE_MAP()

TEST(ComboBoxNotifications, ReachTheirOwnEntriesByCodeAndId) {
    CNotifiedWindow window;
    for (WORD code : {CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP, BN_CLICKED}) window.SendMessage(WM_COMMAND, MAKEWPARAM(10, code));
    window.SendMessage(WM_COMMAND, MAKEWPARAM(11, CBN_SELCHANGE));  // another control
    window.SendMessage(WM_COMMAND, MAKEWPARAM(10, 5));              // a code nobody handles
    EXPECT_EQ(window.calls, (std::vector<std::string>{"dropped", "changed", "closed", "clicked"}));
}

TEST(ComboBoxWithoutAWindowSystem, DoesNothingAndGivesZero) {
    CComboBox box;  // no window behind it
    EXPECT_EQ(box.AddString("Nearest"), 0);
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.GetCurSel(), 0);
    CString text("left over");
    box.GetLBText(0, text);
    EXPECT_EQ(text, "");
    CWnd dialogWindow;
    CDataExchange save(&dialogWindow, TRUE);
    int index = 3;
    DDX_CBIndex(&save, 1012, index);
    EXPECT_EQ(index, 3);
}

}  // namespace
