#pragma once
// The main window: a modal dialog holding the working image, the logo, the program palette, the chosen
// image kind and the crop frame.
#include <memory>

#include "app/crop_frame.h"
#include "app/image_kinds.h"
#include "image/dib.h"
#include "image/image_palette.h"
#include "platform/qt/cdialog.h"
#include "platform/framework/cstring.h"

class CBitmapUtilityDlg : public CDialog {
public:
    // Where the working image's top-left corner is drawn, in client pixels.
    static constexpr CPoint kImageOrigin{12, 115};

    explicit CBitmapUtilityDlg(CWnd* pParent = nullptr);
    ~CBitmapUtilityDlg() override;

    // Grows or restores the window so that the working image fits, never below its first-shown size.
    void FitWindowToImage();
    // True while a template, not a user image, is shown: the name is empty or exactly a kind word.
    bool IsTemplateShown() const;

    afx_msg void OnPortrait();
    afx_msg void OnMonster();
    afx_msg void OnEquipment();

    // The tests' way in (tests/dialog/dialog_fixture.h): what the dialog holds, and the few states a
    // test puts in place without the file dialogs.
    struct TestAccess;
    friend struct TestAccess;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Close and Escape (and the window's close button): asked first while a conversion is unsaved.
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg BOOL OnQueryNewPalette();
    afx_msg void OnPaletteChanged(CWnd* pFocusWnd);
    afx_msg BOOL OnToolTipNeedText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnOpen();
    afx_msg void OnConvert();
    afx_msg void OnShrink();
    afx_msg void OnSaveAs();
    afx_msg void OnHelpButton();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void SelectKind(const ImageKind& kind);
    // The working image as drawn, in client pixels (empty at the origin while there is none).
    CRect ImageRect() const;
    CRect LogoRect() const;
    void MoveControlsToTheirPlaces();
    // True when nothing would be lost, or the user agrees to lose the unsaved conversion.
    bool MayCloseNow();
    void EndDrag(CPoint point);
    BOOL RealizeProgramPalette();

    int m_nKind;     // the checked kind button, by data exchange
    BOOL m_bShrink;  // the Shrink box, by data exchange
    HICON m_hIcon;
    std::unique_ptr<CDIB> m_pImage;
    std::unique_ptr<CDIB> m_pLogo;
    std::unique_ptr<CImagePalette> m_pPalette;
    CString m_strPathName;
    CString m_strName;
    CropFrame m_frame;
    bool m_bDragging;
    CPoint m_ptLastMouse;
    CRect m_rcInitialWindow;
    HCURSOR m_hCursor;
    // A Convert has changed the picture since it was opened or last saved: closing would lose it.
    bool m_bUnsavedConversion;
};
