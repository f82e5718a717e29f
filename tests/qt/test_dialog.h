#pragma once
// A dialog of the tests' own, built from the main window's template 102, with a message map that
// records what reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qt/cdialog.h"
#include "platform/qt/test_driver/ui_test_driver.h"

// Control ids of template 102.
constexpr int kPortrait = 1003;
constexpr int kMonster = 1004;
constexpr int kEquipment = 1005;
constexpr int kShrink = 1006;
constexpr int kOpen = 1000;
constexpr int kConvert = 1002;
constexpr int kSaveAs = 1001;
constexpr int kClose = IDOK;
constexpr int kHelp = 1007;
constexpr int kGroupBox = 1008;

constexpr COLORREF kFrameColour = RGB(0, 0, 255);

struct MouseRecord {
    UINT message;
    UINT flags;
    CPoint point;
};

struct WheelRecord {
    UINT flags;
    short delta;
    CPoint screenPoint;
    bool shiftDown;    // GetKeyState while the message was handled
    bool controlDown;
};

struct KeyRecord {
    UINT key;
    UINT repeatCount;
    UINT flags;
    bool shiftDown;    // GetKeyState while the message was handled
    bool controlDown;
};

// WM_SETFOCUS (gained) or WM_KILLFOCUS, and the other window it named.
struct FocusRecord {
    bool gained;
    CWnd* other;
};

struct SizeRecord {
    UINT type;
    int cx, cy;
    CSize surface;  // the drawing surface's size when the message came
};

struct DropRecord {
    std::vector<std::string> files;
    CPoint point;
    UINT countAsked;  // DragQueryFileA(..., 0xFFFFFFFF, ...)
};

class CTestDialog : public CDialog {
public:
    explicit CTestDialog(UINT templateId = 102) : CDialog(templateId) {}

    int m_nKind = 0;
    BOOL m_bShrink = FALSE;

    // What the map saw.
    std::vector<int> clicks;            // ids of the buttons whose clicks reached the map
    std::vector<UINT> sysCommands;
    std::vector<MouseRecord> mouse;
    std::vector<BOOL> shows;
    std::vector<int> helpRequests;      // HELPINFO::iCtrlId
    int okCalls = 0;
    int cancelCalls = 0;
    int initCalls = 0;
    // What OnPaint draws: a one-pixel blue outline of this rectangle (nothing when empty).
    CRect frame;
    // How OnToolTipNeedText answers.
    enum class TipAnswer { StringResource, MissingString, OwnText, Buffer, Decline };
    TipAnswer tipAnswer = TipAnswer::StringResource;
    bool passSysCommandsOn = true;
    // OnInitDialog ends the dialog with this result at once (0: it does not).
    int endInInit = 0;
    std::vector<WheelRecord> wheel;
    std::vector<KeyRecord> keys;       // WM_KEYDOWN through the map
    std::vector<MSG> preTranslated;    // every key PreTranslateMessage saw
    std::vector<WPARAM> keysToEat;     // ... and those it eats
    std::vector<FocusRecord> focus;
    std::vector<SizeRecord> sizes;
    std::vector<DropRecord> drops;
    int minMaxRequests = 0;
    // What OnGetMinMaxInfo sets (zero: leaves it as it came); the sizes it was given.
    POINT minTrackSize{};
    POINT maxTrackSize{};
    MINMAXINFO lastMinMaxGiven{};

    BOOL PreTranslateMessage(MSG* pMsg) override {
        preTranslated.push_back(*pMsg);
        for (WPARAM key : keysToEat)
            if (pMsg->wParam == key) return TRUE;
        return CDialog::PreTranslateMessage(pMsg);
    }

    BOOL OnInitDialog() override {
        ++initCalls;
        const BOOL result = CDialog::OnInitDialog();
        if (endInInit != 0) EndDialog(endInInit);
        return result;
    }
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        CDialog::OnCancel();
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnPaint();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnOpen();
    afx_msg void OnConvert();
    afx_msg void OnPortrait();
    afx_msg void OnShrink();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnToolTipNeedText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnDropFiles(HDROP hDropInfo);
    DECLARE_MESSAGE_MAP()

private:
    std::string m_strTip;
};

// A test fixture with a modeless main-window dialog, shown and painted.
class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(102));
        ui_test::ProcessEvents();
    }
    void TearDown() override {
        dialog.DestroyWindow();
        ui_test::ProcessEvents();
    }
    CWnd* Item(int id) { return dialog.GetDlgItem(id); }
    // The centre of a control in client coordinates.
    CPoint CentreOf(int id) { return ui_test::ControlRect(Item(id)).CenterPoint(); }

    CTestDialog dialog;
};
