/*
 * Runs a dialog from the IDD_ABOUTBOX template, its message map sending help requests to a handler
 * that returns TRUE without calling CDialog.
 */
#include "app/about_dlg.h"

#include "app/resource_ids.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_WM_HELPINFO()
END_MESSAGE_MAP()

// F1 opens no help here.
BOOL CAboutDlg::OnHelpInfo(HELPINFO*) { return TRUE; }
