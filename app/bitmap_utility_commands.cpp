// The main dialog's commands: Open, Convert, Shrink, Save As and Help. Close is the dialog's OK
// (bitmap_utility_dlg.cpp).
#include "app/bitmap_utility_dlg.h"

#include "app/image_steps.h"
#include "app/resource_ids.h"
#include "platform/framework/cfiledialog.h"
#include "platform/qt/cwaitcursor.h"
#include "platform/framework/cwinapp.h"
#include "platform/framework/working_directory.h"

namespace {
constexpr LPCSTR kBitmapFilter = "Bitmap Files (*.bmp)|*.bmp||";
constexpr LPCSTR kBitmapExtension = ".bmp";
constexpr DWORD kFileDialogOptions = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
}  // namespace

void CBitmapUtilityDlg::OnOpen() {
    CFileDialog fileDialog(TRUE, kBitmapExtension, "*.bmp", kFileDialogOptions, kBitmapFilter, this);
    if (fileDialog.DoModal() != IDOK) return;
    CWaitCursor wait;

    // The new file is read before anything of the current picture goes: one that cannot be read
    // leaves the picture, title, frame and buttons as they were (Load has shown its message).
    const CString pathName = fileDialog.GetPathName();
    auto pImage = std::make_unique<CDIB>();
    if (!pImage->Load(pathName)) return;

    m_strPathName = pathName;
    m_strName = fileDialog.GetFileName();
    m_pImage = std::move(pImage);
    m_frame.MoveToCorner(ImageRect());
    m_bUnsavedConversion = false;
    SetWindowText(m_strPathName);

    // Open and Close show disabled while the picture is brought to the palette.
    CWnd* pOpen = GetDlgItem(IDC_OPEN);
    CWnd* pClose = GetDlgItem(IDOK);
    pOpen->EnableWindow(FALSE);
    pClose->EnableWindow(FALSE);
    pOpen->RedrawWindow();
    pClose->RedrawWindow();

    BringToProgramPalette(m_pImage.get(), this, m_pPalette.get());

    pOpen->EnableWindow(TRUE);
    pClose->EnableWindow(TRUE);
    FitWindowToImage();
    GetDlgItem(IDC_CONVERT)->EnableWindow(TRUE);
    GetDlgItem(IDC_SAVE_AS)->EnableWindow(FALSE);
    Invalidate(TRUE);
}

void CBitmapUtilityDlg::OnConvert() {
    CWaitCursor wait;
    UpdateData(TRUE);
    if (!m_pImage) return;

    const CSize offset = m_frame.OffsetIn(ImageRect());
    CutOrShrinkToFrame(m_pImage.get(), m_frame.Size(), CPoint(offset.cx, offset.cy), m_bShrink != FALSE, this,
                       m_pPalette.get());
    if (!m_bShrink) m_frame.MoveToCorner(ImageRect());
    m_bUnsavedConversion = true;

    FitWindowToImage();
    GetDlgItem(IDC_CONVERT)->EnableWindow(TRUE);
    GetDlgItem(IDC_SAVE_AS)->EnableWindow(TRUE);
    Invalidate(TRUE);
}

void CBitmapUtilityDlg::OnShrink() {
    UpdateData(TRUE);
    if (m_bShrink) {
        m_frame.MoveToCorner(ImageRect());
        Invalidate(TRUE);
    }
}

void CBitmapUtilityDlg::OnSaveAs() {
    const CString dir = FindUserBitmapDirectory(AfxGetApp());
    // The earlier working directory is kept whatever its length, so that it can always be restored.
    const std::string previousDirectory = GetCurrentDirectoryPath();
    if (!dir.IsEmpty()) {
        CreateDirectoryA(dir, nullptr);
        SetCurrentDirectoryA(dir);
    }

    CFileDialog fileDialog(FALSE, kBitmapExtension, m_strName, kFileDialogOptions, kBitmapFilter, this);
    if (fileDialog.DoModal() == IDOK) {
        m_strPathName = fileDialog.GetPathName();
        if (!m_pImage || m_pImage->Save(m_strPathName)) {
            SetWindowText(m_strPathName);
            if (m_pImage) m_bUnsavedConversion = false;
        }
    }
    SetCurrentDirectoryA(previousDirectory.c_str());
}

void CBitmapUtilityDlg::OnHelpButton() { AfxGetApp()->WinHelp(kHelpContext, HELP_CONTEXT); }
