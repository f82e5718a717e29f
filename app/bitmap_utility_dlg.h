#pragma once
// The main window: a modal dialog holding the working image, the logo, the program palette, the chosen
// image kind and the crop frame. The picture is shown scaled down when it is larger than the window can
// show; the frame and everything the user is told are in the picture's own pixels.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/colour_choices.h"
#include "app/crop_frame.h"
#include "app/game_folder.h"
#include "app/game_folder_dlg.h"
#include "app/image_kinds.h"
#include "app/picture_view.h"
#include "image/dib.h"
#include "image/image_palette.h"
#include "platform/qt/cdialog.h"
#include "platform/framework/cstring.h"

class CBitmapUtilityDlg : public CDialog {
public:
    // Where the working image's top-left corner is drawn, in client pixels.
    static constexpr CPoint kImageOrigin{12, 135};
    // What the window leaves around the picture, in window pixels, beside the origin: the window is the
    // picture's right edge plus this wide and its bottom edge plus this high.
    static constexpr CSize kWindowBeyondImage{20, 40};

    explicit CBitmapUtilityDlg(CWnd* pParent = nullptr);
    ~CBitmapUtilityDlg() override;

    // Grows or restores the window so that the working image fits, never below its first-shown size nor
    // past the screen's available area (the view then shows the picture scaled down).
    void FitWindowToImage();
    // The picture file to open once the window is shown (the command line's).
    void OpenAtStart(const CString& pathName) { m_strStartPicture = pathName; }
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
    afx_msg void OnColoursChanged();
    afx_msg void OnSaveAs();
    afx_msg void OnHelpButton();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnDropFiles(HDROP hDropInfo);
    afx_msg LRESULT OnOpenStartPicture(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFocusPicture(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    DECLARE_MESSAGE_MAP()

private:
    void SelectKind(const ImageKind& kind);
    // The picture shown: the last conversion while it is shown, else the opened picture or template.
    CDIB* ShownImage() const { return m_pResult ? m_pResult.get() : m_pImage.get(); }
    // What is drawn of it: while framing with Perceptual or Dithered colours, the picture in its own
    // colours (the palette's nearest colours would show the bands those methods avoid).
    CDIB* DrawnImage() const;
    bool ShownInOwnColours() const;
    const ColourChoice& ChosenColours() const;
    CSize ShownImageSize() const;
    // The working image as drawn at 1:1, in client pixels (empty at the origin while there is none).
    CRect ImageRect() const;
    // The opened picture's own pixels: the rectangle the frame is held in.
    CRect PictureRect() const;
    // The space the window now gives the picture, and the view that fits it there.
    CSize PictureSpace() const;
    void RefitView();
    // The frame as drawn, in client pixels: around the conversion while it is shown.
    CRect FrameClientRect() const;
    // The frame can be moved and resized: a picture is shown (not a conversion) and Shrink is off.
    bool FrameAdjustable() const;
    // The frame a picture starts with: the kind's size at the corner when the picture is shown at 1:1
    // and holds it, else the largest of the kind's proportions, centred (as Fit gives).
    void StartFrame();
    void FrameChanged();
    void ShowFrameLine();
    void ShowLine(const std::string& text);

    // Open, and the other ways a picture comes in (a dropped file, the command line, the clipboard): the
    // new picture replaces the current one only once it has been read.
    void OpenPictureFile(const CString& pathName);
    // A file as it was when read: its size and when it was last written.
    struct FileStamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> StampOf(const CString& pathName);
    // Shrink of the picture opened from a file reads the file as the converter reads it, so that both
    // write the same bytes; false when the file has changed since it was opened (or cannot be read).
    bool ShrinkOpenedFile(pixels::ColourMatching colours, CDIB* pResult);
    // True when nothing would be lost, or the user agrees to replace the unsaved conversion.
    bool MayReplacePicture(LPCSTR question);
    void AdoptOpenedPicture(std::unique_ptr<CDIB> pImage, const CString& pathName, const CString& name);
    // The picture just opened (m_pImage, as read) brought to the program palette, kept as read beside it.
    void OpenedOnProgramPalette();
    void RememberPictureFolder(const CString& pathName);
    CString RememberedPictureFolder() const;
    void OnPaste();
    void OnUndo();
    // The game folder dialog from the menu; and the same choice as Save As offers it. True when the
    // player chose (and the settings now hold it).
    void OnGameFolder();
    bool ChooseGameFolder(const GameFolder& current, CGameFolderDlg::Occasion occasion);
    // Save As's folder: offers the game folder's choice once when none is known or several prefixes
    // hold the game, and to make a folder that does not exist yet. Empty: the working directory.
    std::string PrepareSaveFolder();
    // Save As
    // The game folder that holds the user-bitmap folder is gone: said, and the game folder dialog
    // offered. True when the player chose another.
    bool OfferGameFolderForMissing(const GameFolder& game);
    // The name the file dialog proposes in `folder`: the picture's name with .bmp, and never the file
    // the picture was opened from.
    CString ProposedSaveName(const std::string& folder) const;
    // A name that does not end in .bmp is warned of, with <stem>.bmp offered. True: save at *pPathName
    // (as typed, or with .bmp); false: back to the file dialog at *pPathName.
    bool SettleBitmapName(CString* pPathName);
    // The file the picture was opened from (empty for a template or a pasted picture); unlike
    // m_strPathName, a save leaves it.
    CString m_strOpenedPath;
    std::optional<FileStamp> m_openedStamp;
    void OnFit();
    void ZoomFrame(int steps, CPoint around);
    void NudgeFrame(CSize delta);
    // The arrows' step: `screenPixels` of the window in picture pixels, at least one.
    CSize ArrowStep(CSize screenPixels) const;
    // The keyboard to the picture, now and once the window is given back.
    void FocusPicture();
    // Around the picture while its client area has the keyboard focus.
    CRect FocusMarkRect() const;
    void UpdateMenuItems();
    CRect LogoRect() const;
    void MoveControlsToTheirPlaces();
    void StretchLineToWindow();
    // True when nothing would be lost, or the user agrees to lose the unsaved conversion.
    bool MayCloseNow();
    void EndDrag(CPoint point);
    BOOL RealizeProgramPalette();

    int m_nKind;     // the checked kind button, by data exchange
    BOOL m_bShrink;  // the Shrink box, by data exchange
    int m_nColours;  // the Colours list's choice (an index of kColourChoices), by data exchange
    HICON m_hIcon;
    // The picture opened (or a kind's template), on the program palette; Convert always works from it,
    // and with Perceptual or Dithered colours from its copy in its own colours.
    std::unique_ptr<CDIB> m_pImage;
    // The opened picture as it was read, before the palette; null for a template (on the palette).
    std::unique_ptr<CDIB> m_pOpenedColours;
    // The last conversion, shown while it is held; Save As saves it, Undo lets it go.
    std::unique_ptr<CDIB> m_pResult;
    // What the last conversion was made from and, unless Nearest, the colours it used, for the line
    // under the buttons.
    std::string m_strResultFrom;
    std::string m_strResultColours;
    // The shown picture scaled to the view, on the program palette; null at 1:1.
    std::unique_ptr<CDIB> m_pViewImage;
    const CDIB* m_pViewSource = nullptr;
    PictureView m_view;
    std::unique_ptr<CDIB> m_pLogo;
    std::unique_ptr<CImagePalette> m_pPalette;
    CString m_strPathName;
    CString m_strName;
    // In the opened picture's pixels.
    CropFrame m_frame;
    // The frame is still the one the picture started with: another kind starts it afresh.
    bool m_bFrameAsStarted = true;
    bool m_bDragging;
    // The corner a drag resizes the frame by; None while a drag moves it.
    CropFrame::Corner m_dragCorner = CropFrame::Corner::None;
    int m_wheelRemainder = 0;
    CString m_strStartPicture;
    CPoint m_ptLastMouse;
    CRect m_rcInitialWindow;
    HCURSOR m_hCursor;
    // A Convert has changed the picture since it was opened or last saved: closing would lose it.
    bool m_bUnsavedConversion;
    // Save As has offered the game folder's choice this run (it does so once).
    bool m_bGameFolderOffered = false;
    // The player has resized or maximised the window: from then on it keeps its size and the picture
    // refits inside. m_sizeWindowFitted is the size the program last gave it.
    bool m_bPlayerSizedWindow = false;
    bool m_bFittingWindow = false;
    CSize m_sizeWindowFitted;
};
