#include "app/bitmap_utility_dlg.h"

#include "app/about_dlg.h"
#include "app/resource_ids.h"
#include "platform/framework/cmenu.h"
#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"
#include "platform/resources/string_table.h"

namespace {

// Each control's fixed rectangle in client pixels, in the order they are moved: the template rectangles
// at dialog base units of 6 x 13 pixels.
struct ControlPlace {
    int id;
    RECT rect;
};
constexpr ControlPlace kControlPlaces[] = {
    {IDC_OPEN, {12, 85, 87, 107}},        {IDC_CONVERT, {87, 85, 162, 107}},
    {IDC_SAVE_AS, {162, 85, 237, 107}},   {IDOK, {237, 85, 312, 107}},
    {IDC_SHRINK, {432, 44, 518, 60}},     {IDC_HELP_BUTTON, {393, 85, 468, 107}},
    {IDC_PORTRAIT, {342, 23, 428, 39}},   {IDC_MONSTER, {432, 23, 518, 39}},
    {IDC_EQUIPMENT, {342, 44, 428, 60}},  {IDC_OPTIONS_GROUP, {333, 5, 525, 70}},
};

constexpr COLORREF kFrameColour = RGB(0, 0, 255);
// Drawn just outside the blue frame, so that the frame shows on dark pictures too.
constexpr COLORREF kFrameOutlineColour = RGB(255, 255, 255);

constexpr LPCSTR kCloseUnsavedQuestion = "Close without saving the converted picture?";

// The command buttons that Return may press when they have the focus; Close is not one of them.
constexpr int kReturnPressable[] = {IDC_OPEN, IDC_CONVERT, IDC_SAVE_AS, IDC_HELP_BUTTON};

}  // namespace

CBitmapUtilityDlg::CBitmapUtilityDlg(CWnd* pParent)
    : CDialog(IDD_BITMAPUTILITY_DIALOG, pParent),
      m_nKind(0),
      m_bShrink(FALSE),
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
    ON_NOTIFY_EX(TTN_NEEDTEXT, 0, OnToolTipNeedText)
END_MESSAGE_MAP()

BOOL CBitmapUtilityDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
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

    EnableToolTips(TRUE);
    MoveControlsToTheirPlaces();
    return TRUE;
}

void CBitmapUtilityDlg::MoveControlsToTheirPlaces() {
    for (const ControlPlace& place : kControlPlaces) {
        CWnd* control = GetDlgItem(place.id);
        if (control != nullptr) control->MoveWindow(&place.rect, TRUE);
    }
}

// ---- image kinds ------------------------------------------------------------------------------

void CBitmapUtilityDlg::OnPortrait() { SelectKind(kPortraitKind); }

void CBitmapUtilityDlg::OnMonster() { SelectKind(kMonsterKind); }

void CBitmapUtilityDlg::OnEquipment() { SelectKind(kEquipmentKind); }

void CBitmapUtilityDlg::SelectKind(const ImageKind& kind) {
    m_frame.Resize(kind.frame);
    if (IsTemplateShown()) {
        m_pImage.reset();
        m_strName = kind.caption;
        m_strPathName.Empty();
        m_pImage = std::make_unique<CDIB>();
        m_pImage->LoadFromResource(kind.templateBitmap);
        SetWindowText(m_strName);
    }
    m_frame.MoveToCorner(ImageRect());
    Invalidate(TRUE);
}

bool CBitmapUtilityDlg::IsTemplateShown() const {
    if (m_strName.IsEmpty()) return true;
    for (const ImageKind& kind : kImageKinds)
        if (m_strName == kind.caption) return true;
    return false;
}

CRect CBitmapUtilityDlg::ImageRect() const {
    const CSize size = m_pImage ? CSize(m_pImage->GetWidth(), m_pImage->GetHeight()) : CSize(0, 0);
    return CRect(kImageOrigin, size);
}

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
    if (m_pImage) {
        const CRect image = ImageRect();
        m_pImage->Draw(&dc, image.left, image.top, image.Width(), image.Height());
    }
    if (m_pLogo) m_pLogo->Draw(&dc, 0, 0);
    if (pOldPalette != nullptr) dc.SelectPalette(pOldPalette, TRUE);

    HBRUSH frameBrush = CreateSolidBrush(kFrameColour);
    dc.FrameRect(m_frame.Rect(), frameBrush);
    DeleteObject(frameBrush);

    HBRUSH outlineBrush = CreateSolidBrush(kFrameOutlineColour);
    dc.FrameRect(m_frame.RectWithOutline(), outlineBrush);
    DeleteObject(outlineBrush);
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
    if (bShow) GetWindowRect(&m_rcInitialWindow);
}

// F1 opens the help, as the Help button does.
BOOL CBitmapUtilityDlg::OnHelpInfo(HELPINFO*) {
    OnHelpButton();
    return TRUE;
}

BOOL CBitmapUtilityDlg::PreTranslateMessage(MSG* pMsg) {
    // Return never ends the program: it presses a focused command button, and nothing else.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        const int focusedId = ::GetDlgCtrlID(pMsg->hwnd);
        for (int id : kReturnPressable)
            if (focusedId == id) return FALSE;
        return TRUE;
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
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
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
    m_rcInitialWindow.MoveToXY(rcWindow.TopLeft());
    const CRect image = ImageRect();
    const int neededWidth = image.right + 20 - m_rcInitialWindow.Width();
    const int neededHeight = image.bottom + 40 - m_rcInitialWindow.Height();
    CRect rcNew = m_rcInitialWindow;
    if (neededWidth > 0) rcNew.right += neededWidth;
    if (neededHeight > 0) rcNew.bottom += neededHeight;
    MoveWindow(&rcNew, TRUE);
}
