// The main dialog's commands: Open, Convert, Shrink, Save As and Help, Undo of a conversion, and the
// other ways a picture comes in: a dropped file, the clipboard, the command line. Close is the dialog's
// OK (bitmap_utility_dlg.cpp).
#include "app/bitmap_utility_app.h"
#include "app/bitmap_utility_dlg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/colour_choices.h"
#include "app/frame_job.h"
#include "app/game_folder.h"
#include "app/image_steps.h"
#include "app/resource_ids.h"
#include "app/settings_profile.h"
#include "image/picture_failure.h"
#include "os/file.h"
#include "platform/base/global_memory.h"
#include "platform/framework/cfile.h"
#include "platform/framework/cfiledialog.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/cwinapp.h"
#include "platform/framework/working_directory.h"
#include "platform/qt/cwaitcursor.h"
#include "platform/shell/drop_files.h"

namespace {
constexpr LPCSTR kBitmapFilter = "Bitmap Files (*.bmp)|*.bmp||";
// Open takes every format the program reads, told by content; the names only choose what is listed.
constexpr LPCSTR kPictureFilter =
    "All pictures|*.bmp;*.BMP;*.dib;*.DIB;*.jpg;*.JPG;*.jpeg;*.JPEG;*.jpe;*.JPE;*.jfif;*.JFIF;*.png;*.PNG;"
    "*.webp;*.WEBP;*.gif;*.GIF;*.tif;*.TIF;*.tiff;*.TIFF;*.heic;*.HEIC;*.heif;*.HEIF;*.hif;*.HIF;*.avif;*.AVIF|"
    "Bitmap Files (*.bmp)|*.bmp;*.BMP;*.dib;*.DIB|"
    "JPEG pictures|*.jpg;*.JPG;*.jpeg;*.JPEG;*.jpe;*.JPE;*.jfif;*.JFIF|"
    "PNG pictures|*.png;*.PNG|"
    "WebP pictures|*.webp;*.WEBP|"
    "GIF pictures|*.gif;*.GIF|"
    "TIFF pictures|*.tif;*.TIF;*.tiff;*.TIFF|"
    "HEIC, HEIF and AVIF pictures|*.heic;*.HEIC;*.heif;*.HEIF;*.hif;*.HIF;*.avif;*.AVIF|"
    "All files|*||";
constexpr LPCSTR kBitmapExtension = ".bmp";
constexpr DWORD kFileDialogOptions = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
// The settings value of the folder the last picture was opened from, beside the game's folders.
constexpr LPCSTR kLastPictureFolderValue = "LastPictureFolder";
// The title and name of a picture that came from the clipboard.
constexpr LPCSTR kPastedPictureName = "Pasted picture";
// Asked before a new picture replaces a conversion that has not been saved.
constexpr LPCSTR kOpenOverUnsavedQuestion = "Open another picture without saving the converted picture?";
constexpr LPCSTR kPasteOverUnsavedQuestion = "Paste a picture without saving the converted picture?";

// The folder part and the name part of a path as the user sees it.
std::string FolderOf(const CString& pathName) {
    return std::filesystem::path(CFile::NativePath(pathName).str()).parent_path().string();
}
std::string NameOf(const CString& pathName) {
    return std::filesystem::path(CFile::NativePath(pathName).str()).filename().string();
}
}  // namespace

bool CBitmapUtilityDlg::MayReplacePicture(LPCSTR question) {
    if (!m_bUnsavedConversion) return true;
    return AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CBitmapUtilityDlg::OnOpen() {
    if (!MayReplacePicture(kOpenOverUnsavedQuestion)) return;
    CFileDialog fileDialog(TRUE, kBitmapExtension, nullptr, kFileDialogOptions, kPictureFilter, this);
    const CString folder = RememberedPictureFolder();
    if (!folder.IsEmpty()) fileDialog.m_ofn.lpstrInitialDir = folder;
    if (fileDialog.DoModal() != IDOK) return;
    OpenPictureFile(fileDialog.GetPathName());
}

void CBitmapUtilityDlg::OpenPictureFile(const CString& pathName) {
    CWaitCursor wait;
    // The new file is read before anything of the current picture goes: one that cannot be read
    // leaves the picture, title, frame and buttons as they were (Load has shown its message).
    auto pImage = std::make_unique<CDIB>();
    const std::optional<FileStamp> before = StampOf(pathName);
    if (!pImage->Load(pathName)) return;
    RememberPictureFolder(pathName);
    AdoptOpenedPicture(std::move(pImage), pathName, NameOf(pathName).c_str());
    // What Convert may read the file again by: unchanged while it was read.
    m_openedStamp = before && StampOf(pathName) == before ? before : std::nullopt;
}

void CBitmapUtilityDlg::AdoptOpenedPicture(std::unique_ptr<CDIB> pImage, const CString& pathName, const CString& name) {
    m_strPathName = pathName;
    m_strOpenedPath = pathName;
    m_openedStamp.reset();
    m_strName = name;
    m_pResult.reset();
    m_pViewImage.reset();
    m_pImage.reset();
    m_pOpenedColours.reset();
    m_pImage = std::move(pImage);
    m_bUnsavedConversion = false;
    SetWindowText(m_strPathName.IsEmpty() ? m_strName : m_strPathName);

    // Open and Close show disabled while the picture is brought to the palette.
    CWnd* pOpen = GetDlgItem(IDC_OPEN);
    CWnd* pClose = GetDlgItem(IDOK);
    pOpen->EnableWindow(FALSE);
    pClose->EnableWindow(FALSE);
    pOpen->RedrawWindow();
    pClose->RedrawWindow();

    OpenedOnProgramPalette();

    pOpen->EnableWindow(TRUE);
    pClose->EnableWindow(TRUE);
    FitWindowToImage();
    // A frame of its own for every picture that comes in, once the view's scale is known; and the
    // keyboard on the picture, so that the arrows move it.
    StartFrame();
    FocusPicture();
    GetDlgItem(IDC_CONVERT)->EnableWindow(TRUE);
    GetDlgItem(IDC_SAVE_AS)->EnableWindow(FALSE);
    UpdateMenuItems();
    FrameChanged();
    Invalidate(TRUE);
}

void CBitmapUtilityDlg::OpenedOnProgramPalette() {
    // Perceptual and Dithered conversions start from the colours as read, so the picture as read is
    // kept and its copy on the palette is made from it: a picture of another depth is converted
    // straight into that copy, one of 8 bits copied first. Without the memory for the copy the picture
    // itself is brought to the palette, and they start from that, which is still a sound result.
    auto pOnPalette = std::make_unique<CDIB>();
    const BITMAPINFOHEADER* header = m_pImage->Header();
    if (header != nullptr && header->biBitCount != 8)
        m_pImage->ConvertDepthInto(pOnPalette.get(), 8, this, m_pPalette.get());
    else
        pOnPalette->CopyFrom(*m_pImage);
    if (pOnPalette->Header() == nullptr) {
        BringToProgramPalette(m_pImage.get(), this, m_pPalette.get());
        return;
    }
    pOnPalette->MapToPalette(m_pPalette.get());
    m_pOpenedColours = std::move(m_pImage);
    m_pImage = std::move(pOnPalette);
}

void CBitmapUtilityDlg::RememberPictureFolder(const CString& pathName) {
    const std::string folder = FolderOf(pathName);
    if (!folder.empty()) AfxGetApp()->WriteProfileString(kDirectoriesSection, kLastPictureFolderValue, folder.c_str());
}

CString CBitmapUtilityDlg::RememberedPictureFolder() const {
    const CString folder = AfxGetApp()->GetProfileString(kDirectoriesSection, kLastPictureFolderValue, "");
    os::FileStatus status;
    // A folder that has gone since leaves the dialog where it would start otherwise.
    if (folder.IsEmpty() || os::StatusOf(CFile::NativePath(folder).str(), os::Links::Followed, status) ||
        status.kind != os::FileKind::Folder)
        return CString();
    return folder;
}

void CBitmapUtilityDlg::OnDropFiles(HDROP hDropInfo) {
    // The first file when several are dropped: one picture is worked on at a time.
    const UINT length = DragQueryFileA(hDropInfo, 0, nullptr, 0);
    std::string path(length, '\0');
    if (length > 0) DragQueryFileA(hDropInfo, 0, path.data(), length + 1);
    DragFinish(hDropInfo);
    if (!path.empty() && MayReplacePicture(kOpenOverUnsavedQuestion)) OpenPictureFile(path.c_str());
}

void CBitmapUtilityDlg::OnPaste() {
    // Asked before the clipboard is read, only when it holds something a paste would take.
    if (m_bUnsavedConversion) {
        if (!OpenClipboard(m_hWnd)) return;
        const bool holdsPicture = IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_HDROP);
        CloseClipboard();
        if (holdsPicture && !MayReplacePicture(kPasteOverUnsavedQuestion)) return;
    }
    if (!OpenClipboard(m_hWnd)) return;
    std::unique_ptr<CDIB> pImage;
    std::string copiedFile;
    PictureError error{PictureErrorCode::NotBmp, "the clipboard holds no picture"};
    if (IsClipboardFormatAvailable(CF_DIB)) {
        CWaitCursor wait;
        if (HANDLE data = GetClipboardData(CF_DIB)) {
            const void* bytes = GlobalLock(data);
            auto pasted = std::make_unique<CDIB>();
            if (bytes != nullptr && pasted->LoadPackedDIB(bytes, GlobalSize(data), &error)) pImage = std::move(pasted);
            GlobalUnlock(data);
        } else {
            error = PictureError{PictureErrorCode::TooLarge, "the clipboard's picture could not be taken (too large?)"};
        }
    } else if (IsClipboardFormatAvailable(CF_HDROP)) {
        // Files copied in a file manager: the first is opened as a dropped one is.
        if (auto files = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
            const UINT length = DragQueryFileA(files, 0, nullptr, 0);
            copiedFile.assign(length, '\0');
            if (length > 0) DragQueryFileA(files, 0, copiedFile.data(), length + 1);
        }
    }
    CloseClipboard();
    if (!copiedFile.empty()) {
        OpenPictureFile(copiedFile.c_str());
        return;
    }
    if (!pImage) {
        ReportPictureFailure("Failed to load file: %s", kPastedPictureName, error);
        return;
    }
    AdoptOpenedPicture(std::move(pImage), CString(), kPastedPictureName);
}

void CBitmapUtilityDlg::OnConvert() {
    CWaitCursor wait;
    UpdateData(TRUE);
    if (!m_pImage) return;

    // Always from the picture as it was opened, never from an earlier conversion: on the palette for
    // Nearest, in its own colours otherwise.
    const ColourChoice& colours = ChosenColours();
    const bool byEye = colours.matching != pixels::ColourMatching::Nearest;
    const CDIB& source = byEye && m_pOpenedColours ? *m_pOpenedColours : *m_pImage;
    auto pResult = std::make_unique<CDIB>();
    const CSize kind = m_frame.Kind();
    const CRect frame = m_frame.Rect();
    char from[160];
    if (m_bShrink && ShrinkOpenedFile(colours.matching, pResult.get())) {
        // Shrunk from the file as the converter shrinks it (a large JPEG decoded at a smaller scale).
    } else if (!pResult->CopyFrom(source)) {
        return;
    } else if (byEye) {
        const CRect whole(0, 0, m_pImage->GetWidth(), m_pImage->GetHeight());
        CutRegionToKindInTrueColour(pResult.get(), m_bShrink ? whole : frame, kind, colours.matching, this, m_pPalette.get());
    } else if (m_bShrink) {
        CutOrShrinkToFrame(pResult.get(), kind, CPoint(0, 0), true, this, m_pPalette.get());
    } else {
        CutRegionToKind(pResult.get(), frame, kind, this, m_pPalette.get());
    }
    if (m_bShrink)
        std::snprintf(from, sizeof(from), "the whole %d x %d picture", m_pImage->GetWidth(), m_pImage->GetHeight());
    else
        std::snprintf(from, sizeof(from), "frame %d x %d at (%ld, %ld)", frame.Width(), frame.Height(),
                      static_cast<long>(frame.left), static_cast<long>(frame.top));
    m_pResult = std::move(pResult);
    m_strResultFrom = from;
    m_strResultColours = byEye ? colours.caption : "";
    m_bUnsavedConversion = true;

    FitWindowToImage();
    GetDlgItem(IDC_CONVERT)->EnableWindow(TRUE);
    GetDlgItem(IDC_SAVE_AS)->EnableWindow(TRUE);
    UpdateMenuItems();
    FrameChanged();
    Invalidate(TRUE);
}

std::optional<CBitmapUtilityDlg::FileStamp> CBitmapUtilityDlg::StampOf(const CString& pathName) {
    std::error_code error;
    const std::string path = CFile::NativePath(pathName).str();
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return FileStamp{size, written};
}

bool CBitmapUtilityDlg::ShrinkOpenedFile(pixels::ColourMatching colours, CDIB* pResult) {
    // Only the file that was opened, as it was: one changed or gone since is shrunk from the picture held.
    if (m_strOpenedPath.IsEmpty() || !m_openedStamp || StampOf(m_strOpenedPath) != m_openedStamp) return false;
    FrameJob job;
    job.frame = m_frame.Kind();
    job.shrink = true;
    job.colours = colours;
    return MakeFramePicture(CFile::NativePath(m_strOpenedPath), job, *m_pPalette, pResult, nullptr);
}

void CBitmapUtilityDlg::OnUndo() {
    if (!m_pResult) return;
    // Back to the opened picture with the frame where it was; the conversion is let go.
    m_pResult.reset();
    m_bUnsavedConversion = false;
    FitWindowToImage();
    GetDlgItem(IDC_SAVE_AS)->EnableWindow(FALSE);
    UpdateMenuItems();
    FrameChanged();
    Invalidate(TRUE);
}

void CBitmapUtilityDlg::OnShrink() {
    // The frame is drawn round the whole picture while Shrink is ticked; the player's own frame is kept
    // and comes back when it is unticked.
    UpdateData(TRUE);
    FrameChanged();
    Invalidate(TRUE);
}

void CBitmapUtilityDlg::OnColoursChanged() {
    UpdateData(TRUE);
    AfxGetApp()->WriteProfileString(kDirectoriesSection, kColoursValue, ChosenColours().caption);
    // The picture being framed is drawn in the colours the choice works from.
    RefitView();
    FrameChanged();
    Invalidate(TRUE);
}

bool CBitmapUtilityDlg::ChooseGameFolder(const GameFolder& current, CGameFolderDlg::Occasion occasion) {
    CGameFolderDlg dialog(current, FindGamePrefixChoices(PrefixSearchEnvironmentOfProcess()), occasion, this);
    if (dialog.DoModal() != IDOK) return false;
    if (dialog.ChosenPrefix())
        RememberChosenPrefix(ApplicationSettings(), *dialog.ChosenPrefix());
    else if (dialog.ChosenGameFolder())
        RememberChosenRoot(ApplicationSettings(), *dialog.ChosenGameFolder());
    else
        return false;
    return true;
}

void CBitmapUtilityDlg::OnGameFolder() {
    const GameFolder current = LookUpGameFolder(ApplicationSettings(), PrefixSearchEnvironmentOfProcess());
    if (ChooseGameFolder(current, CGameFolderDlg::Occasion::Asked)) {
        const GameFolder chosen = LookUpGameFolder(ApplicationSettings(), PrefixSearchEnvironmentOfProcess());
        ShowLine(chosen.Known() ? "Pictures will be saved in " + chosen.NativeFolder() : "No game folder is known");
    }
}

namespace {
namespace fs = std::filesystem;

// Both paths name one existing file (through links, and in any case the file system ignores).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, error);
}

// Something is there, a dangling link too.
bool Taken(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// As the converter decides it: the game looks only for names ending in .bmp (in any case).
bool EndsInBmp(const std::string& name) {
    const std::string_view extension(kBitmapExtension);
    if (name.size() <= extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

const ImageKind* KindOfSize(CSize size) {
    for (const ImageKind& kind : kImageKinds)
        if (kind.frame.cx == size.cx && kind.frame.cy == size.cy) return &kind;
    return nullptr;
}

// The game's folder: the one the user-bitmap folder is in.
std::string GameFolderAround(const GameFolder& game) { return fs::path(game.NativeFolder()).parent_path().string(); }

// Where the file dialog opens again after `path` was not saved: its folder, or the nearest one above that
// exists with the rest of the path kept in the name, so that the player sees what was typed.
void WhereToAskAgain(const std::string& path, std::string* pFolder, CString* pName) {
    fs::path folder = fs::path(path).parent_path();
    fs::path rest = fs::path(path).filename();
    std::error_code error;
    while (!folder.empty() && folder != folder.parent_path() && !fs::is_directory(folder, error)) {
        rest = folder.filename() / rest;
        folder = folder.parent_path();
    }
    *pFolder = folder.string();
    *pName = rest.string().c_str();
}
}  // namespace

bool CBitmapUtilityDlg::OfferGameFolderForMissing(const GameFolder& game) {
    const std::string question = "The game's folder " + GameFolderAround(game) +
                                 " does not exist.\n\nChoose the game's folder or its Wine prefix now? "
                                 "Otherwise Save As opens in the folder the program was started from.";
    if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
    return ChooseGameFolder(game, CGameFolderDlg::Occasion::FolderMissing);
}

std::string CBitmapUtilityDlg::PrepareSaveFolder() {
    const SettingsProfile settings = ApplicationSettings();
    GameFolder game = LookUpGameFolder(settings, PrefixSearchEnvironmentOfProcess());
    const bool several = game.source == GameFolderSource::WinePrefix && !game.prefixRemembered && game.candidates.size() > 1;
    if (!m_bGameFolderOffered && (!game.Known() || several)) {
        m_bGameFolderOffered = true;
        const auto occasion = game.Known() ? CGameFolderDlg::Occasion::SeveralPrefixes : CGameFolderDlg::Occasion::NoFolderKnown;
        if (ChooseGameFolder(game, occasion)) game = LookUpGameFolder(settings, PrefixSearchEnvironmentOfProcess());
    }
    // Only UserBMP is ever made, inside a game folder that is there: a game moved or removed is said,
    // not rebuilt as empty folders.
    std::error_code error;
    while (game.Known() && !GameFolderAround(game).empty() && !fs::is_directory(GameFolderAround(game), error)) {
        if (!OfferGameFolderForMissing(game)) return {};
        game = LookUpGameFolder(settings, PrefixSearchEnvironmentOfProcess());
    }
    if (!game.Known()) return {};

    // A folder that is not there yet is made only when the player agrees; nothing is stored otherwise.
    const std::string folder = game.NativeFolder();
    if (!fs::is_directory(folder, error)) {
        const std::string question = "The game's user-bitmap folder " + folder + " does not exist yet.\n\nCreate it?";
        if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return {};
        if (!CreateDirectoryA(game.folder.c_str(), nullptr)) {
            const std::string failure = "The folder " + folder + " could not be created: " +
                                        std::generic_category().message(errno) + ".";
            AfxMessageBox(failure.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return {};
        }
    }
    RememberGameFolder(settings, game);
    return game.folder;
}

CString CBitmapUtilityDlg::ProposedSaveName(const std::string& folder) const {
    std::string stem = fs::path(m_strName.str()).stem().string();
    // The kind of what is saved: a kind button pressed since Convert has not changed it.
    const ImageKind* kind = KindOfSize(m_pResult ? CSize(m_pResult->GetWidth(), m_pResult->GetHeight()) : m_frame.Kind());
    if (stem.empty()) stem = kind ? kind->caption : kPortraitKind.caption;
    const std::string name = stem + kBitmapExtension;
    const std::string opened = m_strOpenedPath.IsEmpty() ? std::string() : CFile::NativePath(m_strOpenedPath).str();
    if (!SameFile((fs::path(folder) / name).string(), opened)) return name.c_str();
    // Beside the opened BMP: a name of its own, never that file.
    const std::string base = stem + "-" + (kind ? kind->word : "converted");
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = base + (n > 1 ? "-" + std::to_string(n) : std::string()) + kBitmapExtension;
        if (!Taken(fs::path(folder) / candidate)) return candidate.c_str();
    }
    return (base + kBitmapExtension).c_str();
}

bool CBitmapUtilityDlg::SettleBitmapName(CString* pPathName) {
    const fs::path typed = CFile::NativePath(*pPathName).str();
    const std::string typedName = typed.filename().string();
    if (EndsInBmp(typedName)) return true;
    const fs::path bitmap = typed.parent_path() / (typed.stem().string() + kBitmapExtension);
    const std::string bitmapName = bitmap.filename().string();
    // The picture the player opened is never written over under a name the game would not read.
    const bool opened = !m_strOpenedPath.IsEmpty() && SameFile(typed.string(), CFile::NativePath(m_strOpenedPath).str());
    std::string warning;
    if (opened)
        warning = typedName + " is the picture you opened: it is not replaced by a BMP under its own name, as the game "
                              "reads only .bmp files.\n\nSave it as " + bitmapName + " instead?\n(No goes back.)";
    else
        warning = typedName + " does not end in .bmp. The game reads only .bmp files, and the picture is saved as a BMP "
                              "whatever its name.\n\nSave it as " + bitmapName + " instead?\n(No keeps the name " +
                  typedName + "; Cancel goes back.)";
    const int answer = AfxMessageBox(warning.c_str(), (opened ? MB_YESNO : MB_YESNOCANCEL) | MB_ICONEXCLAMATION);
    if (answer == IDNO && !opened) return true;
    if (answer != IDYES) return false;
    *pPathName = bitmap.string().c_str();
    // The file dialog asked only about the typed name.
    if (Taken(bitmap)) {
        const std::string question = bitmapName + " already exists.\nDo you want to replace it?";
        if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
    }
    return true;
}

void CBitmapUtilityDlg::OnSaveAs() {
    // The earlier working directory is kept whatever its length, so that it can always be restored.
    const std::string previousDirectory = GetCurrentDirectoryPath();
    const std::string dir = PrepareSaveFolder();
    if (!dir.empty()) SetCurrentDirectoryA(dir.c_str());

    // The dialog opens in the working directory; after a save that did not happen, where it was.
    std::string folder;
    CString name = ProposedSaveName(GetCurrentDirectoryPath());
    for (;;) {
        CFileDialog fileDialog(FALSE, kBitmapExtension, name, kFileDialogOptions, kBitmapFilter, this);
        if (!folder.empty()) fileDialog.m_ofn.lpstrInitialDir = folder.c_str();
        if (fileDialog.DoModal() != IDOK || !m_pResult) break;
        CString pathName = fileDialog.GetPathName();
        // Save says itself why it failed.
        if (SettleBitmapName(&pathName) && m_pResult->Save(pathName)) {
            m_strPathName = pathName;
            SetWindowText(m_strPathName);
            m_bUnsavedConversion = false;
            ShowLine("Saved " + NameOf(pathName) + " in " + FolderOf(pathName));
            break;
        }
        WhereToAskAgain(CFile::NativePath(pathName).str(), &folder, &name);
    }
    SetCurrentDirectoryA(previousDirectory.c_str());
}

void CBitmapUtilityDlg::OnHelpButton() { AfxGetApp()->WinHelp(kHelpContext, HELP_CONTEXT); }
