#include "app/bitmap_utility_dlg.h"

#include <algorithm>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/colour_choices.h"
#include "app/settings_profile.h"
#include "app/resource_ids.h"
#include "platform/framework/ccombobox.h"
#include "platform/framework/cmenu.h"
#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"
#include "platform/qt/cwaitcursor.h"
#include "platform/resources/string_table.h"
#include "platform/resources/window_styles.h"

namespace {

// Posted from OnInitDialog: open the picture the command line named.
constexpr UINT WM_OPEN_START_PICTURE = WM_USER + 1;
// Posted when a picture has come in: the keyboard goes to the picture once the file dialog (or whatever
// brought it) has given the window back, which would otherwise hand it to the button that opened it.
constexpr UINT WM_FOCUS_PICTURE = WM_USER + 2;

// Each control's fixed rectangle in client pixels, in the order they are moved: the template rectangles
// at dialog base units of 6 x 13 pixels, but for the group box and its options, which sit so that its
// title and border clear them.
struct ControlPlace {
    int id;
    RECT rect;
};
constexpr ControlPlace kControlPlaces[] = {
    {IDC_OPEN, {12, 85, 87, 107}},        {IDC_CONVERT, {87, 85, 162, 107}},
    {IDC_SAVE_AS, {162, 85, 237, 107}},   {IDOK, {237, 85, 312, 107}},
    {IDC_SHRINK, {432, 39, 518, 55}},     {IDC_HELP_BUTTON, {393, 85, 468, 107}},
    {IDC_PORTRAIT, {342, 21, 428, 37}},   {IDC_MONSTER, {432, 21, 518, 37}},
    {IDC_EQUIPMENT, {342, 39, 428, 55}},  {IDC_OPTIONS_GROUP, {333, 1, 525, 83}},
    {IDC_COLOURS_LABEL, {342, 61, 392, 75}}, {IDC_COLOURS, {396, 57, 519, 79}},
    {IDC_FRAME_LINE, {12, 113, 468, 129}}, {IDC_VIEW_SCALE, {476, 113, 525, 129}},
};
// The window is never made smaller than its controls: the rightmost control and the line under the
// buttons, with a margin, and room for a small picture.
constexpr CSize kSmallestClient{536, 135 + 64 + 12};
// The least the view leaves between the picture and the client area's right and bottom edges.
constexpr LONG kViewMargin = 4;

constexpr COLORREF kFrameColour = RGB(0, 0, 255);
// Drawn just outside the blue frame, so that the frame shows on dark pictures too.
constexpr COLORREF kFrameOutlineColour = RGB(255, 255, 255);
// Round the picture (and the frame) while the picture has the keyboard focus, apart from the frame's
// outline so that the two never merge.
constexpr COLORREF kFocusMarkColour = RGB(255, 160, 0);
constexpr LONG kFocusMarkGap = 2;
constexpr LONG kFocusMarkWidth = 2;

constexpr LPCSTR kCloseUnsavedQuestion = "Close without saving the converted picture?";

// The line's note while the picture is drawn in its own colours, not the palette's.
constexpr LPCSTR kOwnColoursNote = "; shown in its own colours";

// The system-menu items of the frame and the pictures, before the About item.
struct MenuEntry {
    UINT id;
    LPCSTR text;
};
constexpr MenuEntry kPictureMenuEntries[] = {
    {IDM_FIT_FRAME, "&Fit the frame\tF"},
    {IDM_UNDO_CONVERT, "&Undo Convert\tCtrl+Z"},
    {IDM_PASTE_PICTURE, "&Paste a picture\tCtrl+V"},
};

// Beside About: where pictures are saved, and the player's choice of it.
constexpr LPCSTR kGameFolderMenuText = "&Game folder...\tCtrl+G";

// The command buttons that Return may press when they have the focus; Close is not one of them.
constexpr int kReturnPressable[] = {IDC_OPEN, IDC_CONVERT, IDC_SAVE_AS, IDC_HELP_BUTTON};

}  // namespace

CBitmapUtilityDlg::CBitmapUtilityDlg(CWnd* pParent)
    : CDialog(IDD_BITMAPUTILITY_DIALOG, pParent),
      m_nKind(0),
      m_bShrink(FALSE),
      m_nColours(0),
      m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : LoadIconResource(IDR_MAINFRAME)),
      m_frame(kImageOrigin, kPortraitKind.frame),
      m_bDragging(false),
      m_ptLastMouse(0, 0),
      m_hCursor(nullptr),
      m_bUnsavedConversion(false) {}

CBitmapUtilityDlg::~CBitmapUtilityDlg() {
    // The palette first, then the working image, then the logo.
    m_pPalette.reset();
    m_pImage.reset();
    m_pLogo.reset();
}

void CBitmapUtilityDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_PORTRAIT, m_nKind);
    DDX_Check(pDX, IDC_SHRINK, m_bShrink);
    DDX_CBIndex(pDX, IDC_COLOURS, m_nColours);
}

BEGIN_MESSAGE_MAP(CBitmapUtilityDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_OPEN, OnOpen)
    ON_BN_CLICKED(IDC_SAVE_AS, OnSaveAs)
    ON_BN_CLICKED(IDC_MONSTER, OnMonster)
    ON_BN_CLICKED(IDC_PORTRAIT, OnPortrait)
    ON_BN_CLICKED(IDC_CONVERT, OnConvert)
    ON_BN_CLICKED(IDC_EQUIPMENT, OnEquipment)
    ON_WM_SHOWWINDOW()
    ON_WM_HELPINFO()
    ON_WM_QUERYNEWPALETTE()
    ON_WM_PALETTECHANGED()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_BN_CLICKED(IDC_SHRINK, OnShrink)
    ON_BN_CLICKED(IDC_HELP_BUTTON, OnHelpButton)
    ON_CBN_SELCHANGE(IDC_COLOURS, OnColoursChanged)
    ON_NOTIFY_EX(TTN_NEEDTEXT, 0, OnToolTipNeedText)
    ON_WM_MOUSEWHEEL()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_DROPFILES()
    ON_MESSAGE(WM_OPEN_START_PICTURE, OnOpenStartPicture)
    ON_MESSAGE(WM_FOCUS_PICTURE, OnFocusPicture)
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

BOOL CBitmapUtilityDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        pSysMenu->AppendMenu(MF_SEPARATOR);
        for (const MenuEntry& entry : kPictureMenuEntries) pSysMenu->AppendMenu(MF_STRING, entry.id, entry.text);
        pSysMenu->AppendMenu(MF_SEPARATOR);
        pSysMenu->AppendMenu(MF_STRING, IDM_GAME_FOLDER, kGameFolderMenuText);
        const std::string aboutMenu = LoadStringResource(IDS_ABOUTBOX);
        if (!aboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    OnPortrait();
    m_pImage->BuildPaletteIndexTable();
    m_pPalette = std::make_unique<CImagePalette>();
    m_pPalette->CreatePaletteFromDIB(m_pImage.get());
    m_pLogo = std::make_unique<CDIB>();
    m_pLogo->LoadFromResource(IDB_LOGO);

    GetDlgItem(IDC_CONVERT)->EnableWindow(FALSE);
    GetDlgItem(IDC_SAVE_AS)->EnableWindow(FALSE);

    // The pointer over the client area is only what the mouse handlers set.
    SetClassLongPtr(m_hWnd, GCLP_HCURSOR, 0);
    m_hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    SetCursor(m_hCursor);

    // The colours chosen last time, as the settings remember them.
    if (auto* colours = static_cast<CComboBox*>(GetDlgItem(IDC_COLOURS))) {
        for (const ColourChoice& choice : kColourChoices) colours->AddString(choice.caption);
        const CString remembered = AfxGetApp()->GetProfileString(kDirectoriesSection, kColoursValue, "");
        m_nColours = static_cast<int>(&ColourChoiceNamed(remembered.str(), kWindowDefaultColours) - kColourChoices);
        colours->SetCurSel(m_nColours);
    }

    EnableToolTips(TRUE);
    // The picture is a stop of the Tab order, after the controls: there the arrows move the frame.
    ModifyStyle(0, WS_TABSTOP);
    MoveControlsToTheirPlaces();
    StretchLineToWindow();
    DragAcceptFiles(TRUE);
    UpdateMenuItems();
    RefitView();
    ShowFrameLine();
    return TRUE;
}

LRESULT CBitmapUtilityDlg::OnOpenStartPicture(WPARAM, LPARAM) {
    const CString pathName = m_strStartPicture;
    m_strStartPicture.Empty();
    if (!pathName.IsEmpty()) OpenPictureFile(pathName);
    return 0;
}

void CBitmapUtilityDlg::FocusPicture() {
    SetFocus();
    PostMessage(WM_FOCUS_PICTURE);
}

LRESULT CBitmapUtilityDlg::OnFocusPicture(WPARAM, LPARAM) {
    if (m_pImage) SetFocus();
    return 0;
}

void CBitmapUtilityDlg::MoveControlsToTheirPlaces() {
    for (const ControlPlace& place : kControlPlaces) {
        CWnd* control = GetDlgItem(place.id);
        if (control != nullptr) control->MoveWindow(&place.rect, TRUE);
    }
}

void CBitmapUtilityDlg::StretchLineToWindow() {
    // The line under the buttons takes what the window has beyond its smallest width, the scale staying
    // at its right end, so that the whole line shows in a wider window.
    CRect client;
    GetClientRect(&client);
    const LONG extra = std::max<LONG>(client.Width() - kSmallestClient.cx, 0);
    for (const ControlPlace& place : kControlPlaces) {
        if (place.id != IDC_FRAME_LINE && place.id != IDC_VIEW_SCALE) continue;
        CRect rect(place.rect);
        if (place.id == IDC_VIEW_SCALE) rect.OffsetRect(extra, 0);
        else rect.right += extra;
        CRect now;
        CWnd* control = GetDlgItem(place.id);
        if (control == nullptr) continue;
        control->GetWindowRect(&now);
        ScreenToClient(&now);
        if (now != rect) control->MoveWindow(&rect, TRUE);
    }
}

// ---- image kinds ------------------------------------------------------------------------------

void CBitmapUtilityDlg::OnPortrait() { SelectKind(kPortraitKind); }

void CBitmapUtilityDlg::OnMonster() { SelectKind(kMonsterKind); }

void CBitmapUtilityDlg::OnEquipment() { SelectKind(kEquipmentKind); }

void CBitmapUtilityDlg::SelectKind(const ImageKind& kind) {
    const bool templateShown = IsTemplateShown();
    if (templateShown) {
        m_pImage.reset();
        m_pOpenedColours.reset();
        m_strName = kind.caption;
        m_strPathName.Empty();
        m_pImage = std::make_unique<CDIB>();
        m_pImage->LoadFromResource(kind.templateBitmap);
        SetWindowText(m_strName);
        RefitView();
    }
    // A frame the player has not sized starts afresh for the new kind, as on a new picture; one the
    // player sized keeps its middle and width.
    if (templateShown || m_frame.AtKindSize() || m_bFrameAsStarted) {
        m_frame.SetKind(kind.frame);
        StartFrame();
    } else {
        m_frame.ChangeKind(kind.frame, PictureRect());
    }
    FrameChanged();
    Invalidate(TRUE);
}

bool CBitmapUtilityDlg::IsTemplateShown() const {
    if (m_strName.IsEmpty()) return true;
    for (const ImageKind& kind : kImageKinds)
        if (m_strName == kind.caption) return true;
    return false;
}

CSize CBitmapUtilityDlg::ShownImageSize() const {
    CDIB* shown = ShownImage();
    return shown ? CSize(shown->GetWidth(), shown->GetHeight()) : CSize(0, 0);
}

CRect CBitmapUtilityDlg::ImageRect() const { return CRect(kImageOrigin, ShownImageSize()); }

CRect CBitmapUtilityDlg::PictureRect() const {
    return m_pImage ? CRect(0, 0, m_pImage->GetWidth(), m_pImage->GetHeight()) : CRect(0, 0, 0, 0);
}

CRect CBitmapUtilityDlg::FrameClientRect() const {
    // A conversion is shown with the frame of its kind around it, at its corner.
    if (m_pResult) return CRect(m_view.Origin(), m_view.ToClient(CRect(CPoint(0, 0), m_frame.Kind())).Size());
    // Shrink takes the whole picture; the player's frame is kept for when it is unticked.
    if (m_bShrink && m_pImage) return m_view.ToClient(PictureRect());
    return m_view.ToClient(m_frame.Rect());
}

bool CBitmapUtilityDlg::FrameAdjustable() const { return m_pImage && !m_pResult && !m_bShrink; }

void CBitmapUtilityDlg::StartFrame() {
    const CRect picture = PictureRect();
    const CSize kind = m_frame.Kind();
    m_frame.Resize(kind);
    m_frame.MoveToCorner(picture);
    // A kind-sized frame on a picture shown scaled down is a speck, and on a picture smaller than the
    // kind it reaches past it, so that Convert would pad with black without a word.
    const bool somePicture = !picture.IsRectEmpty();
    if (somePicture && (m_view.Scaled() || picture.Width() < kind.cx || picture.Height() < kind.cy)) m_frame.Fit(picture);
    m_bFrameAsStarted = true;
}

const ColourChoice& CBitmapUtilityDlg::ChosenColours() const {
    return kColourChoices[std::clamp<std::size_t>(m_nColours, 0, std::size(kColourChoices) - 1)];
}

bool CBitmapUtilityDlg::ShownInOwnColours() const {
    return !m_pResult && m_pOpenedColours && ChosenColours().matching != pixels::ColourMatching::Nearest;
}

CDIB* CBitmapUtilityDlg::DrawnImage() const { return ShownInOwnColours() ? m_pOpenedColours.get() : ShownImage(); }

// ---- painting and the palette -----------------------------------------------------------------

void CBitmapUtilityDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
        return;
    }

    CPaintDC dc(this);
    CPalette* pOldPalette = nullptr;
    if (m_pPalette) {
        pOldPalette = dc.SelectPalette(m_pPalette.get(), FALSE);
        dc.RealizePalette();
    }
    if (CDIB* shown = m_pViewImage ? m_pViewImage.get() : DrawnImage()) {
        const CRect image = m_view.ShownRect();
        // Drawn at 1:1 (the picture, or the view's copy of it): only the part the paint is for, all of
        // it when the paint says of no part.
        const CRect paint(dc.m_ps.rcPaint);
        CRect damaged;
        if (shown->GetWidth() == image.Width() && shown->GetHeight() == image.Height()) {
            if (damaged.IntersectRect(image, paint.IsRectEmpty() ? &image : &paint)) {
                damaged.OffsetRect(-image.left, -image.top);
                shown->DrawPart(&dc, image.left, image.top, damaged);
            }
        } else {
            shown->Draw(&dc, image.left, image.top, image.Width(), image.Height());
        }
    }
    if (m_pLogo) m_pLogo->Draw(&dc, 0, 0);
    if (pOldPalette != nullptr) dc.SelectPalette(pOldPalette, TRUE);

    CRect frame = FrameClientRect();
    HBRUSH frameBrush = CreateSolidBrush(kFrameColour);
    dc.FrameRect(frame, frameBrush);
    DeleteObject(frameBrush);

    frame.InflateRect(1, 1);
    HBRUSH outlineBrush = CreateSolidBrush(kFrameOutlineColour);
    dc.FrameRect(frame, outlineBrush);
    DeleteObject(outlineBrush);

    if (CWnd::GetFocus() == this && ShownImage() != nullptr) {
        HBRUSH focusBrush = CreateSolidBrush(kFocusMarkColour);
        CRect mark = FocusMarkRect();
        for (int ring = 0; ring < kFocusMarkWidth; ++ring, mark.DeflateRect(1, 1)) dc.FrameRect(mark, focusBrush);
        DeleteObject(focusBrush);
    }
}

CRect CBitmapUtilityDlg::FocusMarkRect() const {
    CRect mark = m_view.ShownRect();
    mark.UnionRect(mark, FrameClientRect());
    mark.InflateRect(kFocusMarkGap + kFocusMarkWidth, kFocusMarkGap + kFocusMarkWidth);
    return mark;
}

void CBitmapUtilityDlg::OnSetFocus(CWnd* pOldWnd) {
    CDialog::OnSetFocus(pOldWnd);
    InvalidateRect(FocusMarkRect(), TRUE);
}

void CBitmapUtilityDlg::OnKillFocus(CWnd* pNewWnd) {
    CDialog::OnKillFocus(pNewWnd);
    InvalidateRect(FocusMarkRect(), TRUE);
}

BOOL CBitmapUtilityDlg::RealizeProgramPalette() {
    CDC* pDC = GetDC();
    if (pDC == nullptr) return FALSE;
    CPalette* pOldPalette = pDC->SelectPalette(m_pPalette.get(), FALSE);
    const UINT changed = pDC->RealizePalette();
    pDC->SelectPalette(pOldPalette, TRUE);
    ReleaseDC(pDC);
    if (changed != 0) {
        Invalidate(TRUE);
        return TRUE;
    }
    return FALSE;
}

BOOL CBitmapUtilityDlg::OnQueryNewPalette() {
    if (!m_pPalette) return FALSE;
    return RealizeProgramPalette();
}

void CBitmapUtilityDlg::OnPaletteChanged(CWnd* pFocusWnd) {
    if (pFocusWnd != this) OnQueryNewPalette();
}

HCURSOR CBitmapUtilityDlg::OnQueryDragIcon() { return m_hIcon; }

// ---- the window -------------------------------------------------------------------------------

void CBitmapUtilityDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
    if (!bShow) return;
    GetWindowRect(&m_rcInitialWindow);
    m_sizeWindowFitted = m_rcInitialWindow.Size();
    // Opened once the window shows at its first size, so that a message about it has the window behind
    // it and the first size stays the one the window comes back to.
    if (!m_strStartPicture.IsEmpty()) PostMessage(WM_OPEN_START_PICTURE);
}

// F1 opens the help, as the Help button does.
BOOL CBitmapUtilityDlg::OnHelpInfo(HELPINFO*) {
    OnHelpButton();
    return TRUE;
}

BOOL CBitmapUtilityDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message != WM_KEYDOWN) return CDialog::PreTranslateMessage(pMsg);
    // Return never ends the program: it presses a focused command button, and nothing else.
    if (pMsg->wParam == VK_RETURN) {
        const int focusedId = ::GetDlgCtrlID(pMsg->hwnd);
        for (int id : kReturnPressable)
            if (focusedId == id) return FALSE;
        return TRUE;
    }
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    if (alt) return CDialog::PreTranslateMessage(pMsg);
    if (control) {
        if (pMsg->wParam == 'Z') OnUndo();
        else if (pMsg->wParam == 'V') OnPaste();
        else if (pMsg->wParam == 'G') OnGameFolder();
        else return CDialog::PreTranslateMessage(pMsg);
        return TRUE;
    }
    switch (pMsg->wParam) {
        case 'F': OnFit(); return TRUE;
        case VK_ADD:
        case VK_OEM_PLUS: ZoomFrame(1, m_frame.Rect().CenterPoint()); return TRUE;
        case VK_SUBTRACT:
        case VK_OEM_MINUS: ZoomFrame(-1, m_frame.Rect().CenterPoint()); return TRUE;
        default: break;
    }
    // The arrows move the frame while the picture has the focus; elsewhere they are the controls' own.
    if (pMsg->hwnd == m_hWnd) {
        // A screen pixel (ten with Shift) at any scale: one picture pixel at 1:1.
        const LONG screenPixels = shift ? 10 : 1;
        const CSize step = ArrowStep(CSize(screenPixels, screenPixels));
        switch (pMsg->wParam) {
            case VK_LEFT: NudgeFrame(CSize(-step.cx, 0)); return TRUE;
            case VK_RIGHT: NudgeFrame(CSize(step.cx, 0)); return TRUE;
            case VK_UP: NudgeFrame(CSize(0, -step.cy)); return TRUE;
            case VK_DOWN: NudgeFrame(CSize(0, step.cy)); return TRUE;
            default: break;
        }
    }
    return CDialog::PreTranslateMessage(pMsg);
}

bool CBitmapUtilityDlg::MayCloseNow() {
    if (!m_bUnsavedConversion) return true;
    return AfxMessageBox(kCloseUnsavedQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CBitmapUtilityDlg::OnOK() {
    if (MayCloseNow()) CDialog::OnOK();
}

void CBitmapUtilityDlg::OnCancel() {
    if (MayCloseNow()) CDialog::OnCancel();
}

void CBitmapUtilityDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    const UINT command = nID & 0xFFF0;
    if (command == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if (command == IDM_FIT_FRAME) {
        OnFit();
    } else if (command == IDM_UNDO_CONVERT) {
        OnUndo();
    } else if (command == IDM_PASTE_PICTURE) {
        OnPaste();
    } else if (command == IDM_GAME_FOLDER) {
        OnGameFolder();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

BOOL CBitmapUtilityDlg::OnToolTipNeedText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
    auto* pTTT = reinterpret_cast<TOOLTIPTEXT*>(pNMHDR);
    if ((pTTT->uFlags & TTF_IDISHWND) == 0) return FALSE;
    const int nID = ::GetDlgCtrlID(reinterpret_cast<HWND>(pNMHDR->idFrom));
    if (nID == 0) return FALSE;
    pTTT->lpszText = MAKEINTRESOURCE(static_cast<UINT>(nID));
    pTTT->hinst = AfxGetResourceHandle();
    *pResult = 0;
    return TRUE;
}

void CBitmapUtilityDlg::FitWindowToImage() {
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    // Once the player has sized the window it keeps its size and place; the picture refits inside.
    if (m_bPlayerSizedWindow) {
        RefitView();
        Invalidate(TRUE);
        return;
    }
    m_rcInitialWindow.MoveToXY(rcWindow.TopLeft());
    const CRect image = ImageRect();
    const int neededWidth = image.right + kWindowBeyondImage.cx - m_rcInitialWindow.Width();
    const int neededHeight = image.bottom + kWindowBeyondImage.cy - m_rcInitialWindow.Height();
    CRect rcNew = m_rcInitialWindow;
    if (neededWidth > 0) rcNew.right += neededWidth;
    if (neededHeight > 0) rcNew.bottom += neededHeight;
    // Never past the screen's available area: the picture is then shown scaled down to fit.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const CRect work(monitor.rcWork);
        rcNew.right = rcNew.left + std::min(rcNew.Width(), work.Width());
        rcNew.bottom = rcNew.top + std::min(rcNew.Height(), work.Height());
        if (rcNew.right > work.right) rcNew.OffsetRect(work.right - rcNew.right, 0);
        if (rcNew.bottom > work.bottom) rcNew.OffsetRect(0, work.bottom - rcNew.bottom);
        if (rcNew.left < work.left) rcNew.OffsetRect(work.left - rcNew.left, 0);
        if (rcNew.top < work.top) rcNew.OffsetRect(0, work.top - rcNew.top);
    }
    m_bFittingWindow = true;
    MoveWindow(&rcNew, TRUE);
    m_bFittingWindow = false;
    GetWindowRect(&rcWindow);
    m_sizeWindowFitted = rcWindow.Size();
    RefitView();
    Invalidate(TRUE);
}

// ---- the view ---------------------------------------------------------------------------------

CSize CBitmapUtilityDlg::PictureSpace() const {
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // What FitWindowToImage adds beyond the picture, taken back from the window as it is now, so that a
    // picture the window was fitted to is shown at 1:1; or all the client area but a thin margin, so
    // that a kind's template fits the window's first size.
    const CSize frame(window.Width() - client.Width(), window.Height() - client.Height());
    const CSize fitted(client.Width() + frame.cx - kWindowBeyondImage.cx - kImageOrigin.x,
                       client.Height() + frame.cy - kWindowBeyondImage.cy - kImageOrigin.y);
    const CSize inside(client.Width() - kImageOrigin.x - kViewMargin, client.Height() - kImageOrigin.y - kViewMargin);
    return CSize(std::max<LONG>({fitted.cx, inside.cx, 1}), std::max<LONG>({fitted.cy, inside.cy, 1}));
}

void CBitmapUtilityDlg::RefitView() {
    const PictureView view(kImageOrigin, ShownImageSize(), PictureSpace());
    CDIB* shown = DrawnImage();
    const bool sameView = view.Shown() == m_view.Shown() && view.Picture() == m_view.Picture() && m_pViewSource == shown;
    m_view = view;
    if (!view.Scaled() || shown == nullptr) {
        m_pViewImage.reset();
        m_pViewSource = shown;
    } else if (!sameView || !m_pViewImage) {
        // The view's copy, averaged down and brought to the program palette as Shrink brings a picture.
        CWaitCursor wait;
        m_pViewImage = std::make_unique<CDIB>();
        // Drawn straight from the shown picture unless its drawing goes through a palette index table,
        // which a copy leaves out. Without the copy the picture itself is drawn scaled.
        const bool made = !shown->IndexInfo()
                              ? !shown->ResampleInto(m_pViewImage.get(), view.Shown().cx, view.Shown().cy, this, m_pPalette.get()).failed()
                              : m_pViewImage->CopyFrom(*shown) &&
                                    !m_pViewImage->Resample(view.Shown().cx, view.Shown().cy, this, m_pPalette.get()).failed();
        if (!made) m_pViewImage.reset();
        m_pViewSource = shown;
    }
    if (CWnd* scale = GetDlgItem(IDC_VIEW_SCALE)) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d%%", view.Percent());
        scale->SetWindowText(shown ? text : "");
    }
}

void CBitmapUtilityDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED || m_pPalette == nullptr) return;
    // A size the program did not give it is the player's: maximised, or resized by its edges.
    CRect window;
    GetWindowRect(&window);
    if (!m_bFittingWindow && (nType == SIZE_MAXIMIZED || (m_sizeWindowFitted.cx > 0 && window.Size() != m_sizeWindowFitted)))
        m_bPlayerSizedWindow = true;
    StretchLineToWindow();
    const CSize before = m_view.Shown();
    RefitView();
    if (m_view.Shown() != before) Invalidate(TRUE);
}

void CBitmapUtilityDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    lpMMI->ptMinTrackSize.x = kSmallestClient.cx + window.Width() - client.Width();
    lpMMI->ptMinTrackSize.y = kSmallestClient.cy + window.Height() - client.Height();
}

// ---- the line under the buttons ---------------------------------------------------------------

void CBitmapUtilityDlg::ShowLine(const std::string& text) {
    if (CWnd* line = GetDlgItem(IDC_FRAME_LINE)) line->SetWindowText(text.c_str());
}

void CBitmapUtilityDlg::ShowFrameLine() {
    const CSize kind = m_frame.Kind();
    const CRect picture = PictureRect();
    char text[256];
    if (m_pResult) {
        const std::string colours = m_strResultColours.empty() ? "" : ", " + m_strResultColours;
        std::snprintf(text, sizeof(text), "Converted %s -> %ld x %ld%s (Ctrl+Z undoes it)",
                      m_strResultFrom.c_str(), static_cast<long>(m_pResult->GetWidth()),
                      static_cast<long>(m_pResult->GetHeight()), colours.c_str());
    } else if (!m_pImage || IsTemplateShown()) {
        std::snprintf(text, sizeof(text), "Open a picture, drop one here or paste one (Ctrl+V)");
    } else if (m_bShrink) {
        std::snprintf(text, sizeof(text), "Shrink the whole %d x %d picture -> %ld x %ld%s", picture.Width(),
                      picture.Height(), static_cast<long>(kind.cx), static_cast<long>(kind.cy),
                      ShownInOwnColours() ? kOwnColoursNote : "");
    } else {
        const CRect frame = m_frame.Rect();
        // What the frame holds is resampled up to the kind's size: the line says so.
        const bool enlarged = frame.Width() < kind.cx || frame.Height() < kind.cy;
        std::snprintf(text, sizeof(text), "Frame %d x %d at (%ld, %ld) of %d x %d -> %ld x %ld%s%s", frame.Width(),
                      frame.Height(), static_cast<long>(frame.left), static_cast<long>(frame.top), picture.Width(),
                      picture.Height(), static_cast<long>(kind.cx), static_cast<long>(kind.cy),
                      enlarged ? ", enlarged" : "", ShownInOwnColours() ? kOwnColoursNote : "");
    }
    ShowLine(text);
}

void CBitmapUtilityDlg::FrameChanged() { ShowFrameLine(); }

void CBitmapUtilityDlg::UpdateMenuItems() {
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr) return;
    pSysMenu->EnableMenuItem(IDM_UNDO_CONVERT, MF_BYCOMMAND | (m_pResult ? MF_ENABLED : MF_GRAYED));
}
