#pragma once
// A main dialog created for one test, with the settings in a file of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/bitmap_utility_dlg.h"
#include "app/resource_ids.h"
#include "bmp_file.h"
#include "platform/framework/ccombobox.h"
#include "platform/framework/cfiledialog.h"
#include "platform/framework/cwinapp.h"
#include "platform/resources/resource.h"
#include "platform/framework/working_directory.h"
#include "platform/qt/test_driver/ui_test_driver.h"

// What the main dialog holds, read by the tests (the image classes read through non-const calls), and the few states a test puts in place without the
// file dialogs.
struct CBitmapUtilityDlg::TestAccess {
    // The picture shown: the conversion while it is shown, else the opened picture.
    static CDIB* Image(const CBitmapUtilityDlg& d) { return d.ShownImage(); }
    static CDIB* OpenedImage(const CBitmapUtilityDlg& d) { return d.m_pImage.get(); }
    static CDIB* Result(const CBitmapUtilityDlg& d) { return d.m_pResult.get(); }
    // The opened picture as it was read (null for a template), and the view's scaled copy (null at 1:1).
    static CDIB* OpenedColours(const CBitmapUtilityDlg& d) { return d.m_pOpenedColours.get(); }
    static CDIB* ViewImage(const CBitmapUtilityDlg& d) { return d.m_pViewImage.get(); }
    static const PictureView& View(const CBitmapUtilityDlg& d) { return d.m_view; }
    // The frame in the opened picture's pixels.
    static CRect FrameInPicture(const CBitmapUtilityDlg& d) { return d.m_frame.Rect(); }
    static CSize ImageSize(const CBitmapUtilityDlg& d) { return d.ImageRect().Size(); }
    static CImagePalette* Palette(const CBitmapUtilityDlg& d) { return d.m_pPalette.get(); }
    static const CString& PathName(const CBitmapUtilityDlg& d) { return d.m_strPathName; }
    static const CString& Name(const CBitmapUtilityDlg& d) { return d.m_strName; }
    // Where the frame is drawn, in client pixels (the picture's at 1:1), and its size in the picture's.
    static CPoint FrameAt(const CBitmapUtilityDlg& d) { return d.FrameClientRect().TopLeft(); }
    static CSize FrameSize(const CBitmapUtilityDlg& d) { return d.m_pResult ? CSize(d.m_frame.Kind()) : d.m_frame.Size(); }
    static bool Dragging(const CBitmapUtilityDlg& d) { return d.m_bDragging; }
    static HCURSOR CursorSet(const CBitmapUtilityDlg& d) { return d.m_hCursor; }
    static HICON Icon(const CBitmapUtilityDlg& d) { return d.m_hIcon; }
    static CRect InitialWindow(const CBitmapUtilityDlg& d) { return d.m_rcInitialWindow; }
    static int KindExchanged(const CBitmapUtilityDlg& d) { return d.m_nKind; }
    static bool ShrinkExchanged(const CBitmapUtilityDlg& d) { return d.m_bShrink != FALSE; }

    // A blank user image in place, as Open leaves one (the frame where it was).
    static void ShowUserImage(CBitmapUtilityDlg& d, int width, int height, const char* name) {
        d.m_pImage = std::make_unique<CDIB>();
        d.m_pImage->CreateBlank(width, height);
        d.m_strName = name;
        d.m_strPathName = std::string("/pictures/") + name;
        d.m_pResult.reset();
        d.SetWindowText(d.m_strPathName);
        d.FitWindowToImage();
        d.FrameChanged();
        d.Invalidate(TRUE);
    }
    // No working image at all, under a user image's name: what a failed load of old left behind.
    static void ShowNoImage(CBitmapUtilityDlg& d, const char* name) {
        d.m_pImage.reset();
        d.m_pResult.reset();
        d.m_strName = name;
        d.RefitView();
        d.Invalidate(TRUE);
    }
    // The frame at `topLeft` of the opened picture, in its pixels, held on it.
    static void PutFrameInPicture(CBitmapUtilityDlg& d, CPoint topLeft) {
        d.m_frame.MoveTo(topLeft, d.PictureRect());
        d.FrameChanged();
        d.Invalidate(TRUE);
    }
    // The Colours list at `choice` (an index of kColourChoices), as the player leaves it, without writing
    // the settings.
    static void UseColours(CBitmapUtilityDlg& d, int choice) {
        d.m_nColours = choice;
        if (auto* colours = static_cast<CComboBox*>(d.GetDlgItem(IDC_COLOURS))) colours->SetCurSel(choice);
        d.RefitView();
        d.FrameChanged();
        d.Invalidate(TRUE);
    }
    // The frame at `rect` of the opened picture (its size as given), held on it.
    static void PutFrameInPicture(CBitmapUtilityDlg& d, CRect rect) {
        d.m_frame.Resize(rect.Size());
        PutFrameInPicture(d, rect.TopLeft());
    }
    // Whether Save As has offered the game folder's choice already this run.
    static void SetGameFolderOffered(CBitmapUtilityDlg& d, bool offered) { d.m_bGameFolderOffered = offered; }
    // The frame where a drag to `topLeft` leaves it.
    static void PutFrameAt(CBitmapUtilityDlg& d, CPoint topLeft) {
        d.m_frame.MoveTo(d.m_view.ToPicture(topLeft), d.PictureRect());
        d.FrameChanged();
        d.Invalidate(TRUE);
    }
    // A conversion not saved since it was made: closing would ask first.
    static bool UnsavedConversion(const CBitmapUtilityDlg& d) { return d.m_bUnsavedConversion; }
};

namespace test {

using Held = CBitmapUtilityDlg::TestAccess;
constexpr CPoint kOrigin = CBitmapUtilityDlg::kImageOrigin;

constexpr DWORD kBlue = 0x000000FF;
constexpr DWORD kFrameOutline = 0x00FFFFFF;  // the light line just outside the blue frame
constexpr DWORD kFocusMark = 0x00FFA000;     // round the picture while it has the keyboard's focus

// Counts the tests that have ended: a wait for a dialog that never came ends with its test, and so never
// runs into the next one with what its test has let go.
inline int& EndedTests() {
    static int ended = 0;
    return ended;
}

// Runs `action` from the event loop once a modal dialog other than `except` runs (a menu or another
// loop may come first), giving up after a few seconds or when the test ends.
inline void WhenModalOpens(CWnd* except, std::function<void(CWnd*)> action,
                           std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                            std::chrono::seconds(5),
                           int test = EndedTests()) {
    ui_test::RunSoon([=] {
        if (EndedTests() != test) return;
        CWnd* modal = ui_test::ActiveModalDialog();
        if (modal != nullptr && modal != except)
            action(modal);
        else if (std::chrono::steady_clock::now() < deadline)
            WhenModalOpens(except, action, deadline, test);
    });
}

// The colour (0x00RRGGBB) of pixel (x, y from the top) of a built-in bitmap.
inline DWORD BitmapPixel(int id, int x, int y) {
    const auto bytes = FindResourceBytes(ResourceType::Bitmap, id);
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) + 3) & ~std::size_t{3};
    const BYTE index = bytes[40 + 1024 + (header.biHeight - 1 - y) * stride + x];
    const BYTE* entry = bytes.data() + 40 + 4 * index;
    return (DWORD{entry[2]} << 16) | (DWORD{entry[1]} << 8) | entry[0];
}

// Answers file dialogs with a path (or cancels), and remembers what it was asked and where the process
// stood when it was asked.
struct FileDialogAnswers : FileDialogPresenter {
    std::vector<std::optional<std::string>> answers;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> directories;
    FileDialogAnswers() { SetFileDialogPresenter(this); }
    ~FileDialogAnswers() override { SetFileDialogPresenter(nullptr); }
    std::optional<std::string> Show(const FileDialogRequest& request) override {
        requests.push_back(request);
        directories.push_back(GetCurrentDirectoryPath());
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// A picture file of the tests' own: 8-bit with numbered pixels, or 24-bit.
inline std::string WritePicture(const test::TempFolder& folder, const std::string& name, int width, int height, WORD bits) {
    test::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = bits;
    file.colors = bits == 8 ? 256 : 0;
    return folder.Write(name, file.Bytes());
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VARNHOLD_REGISTRY", settings.File("registry.reg").c_str(), 1);
        dialog = std::make_unique<CBitmapUtilityDlg>();
        ASSERT_TRUE(dialog->Create(IDD_BITMAPUTILITY_DIALOG));
        // Most tests are of the picture on the palette; those of the window's own default say so.
        if (startWithNearestColours) Held::UseColours(*dialog, 0);
        ui_test::ProcessEvents();
    }
    void TearDown() override {
        ++EndedTests();
        if (dialog && dialog->GetSafeHwnd()) dialog->DestroyWindow();
        dialog.reset();
        ui_test::ProcessEvents();
        ::unsetenv("VARNHOLD_REGISTRY");
    }
    CWnd* Item(int id) { return dialog->GetDlgItem(id); }
    DWORD Pixel(int x, int y) { return ui_test::PaintedPixel(dialog.get(), x, y); }
    CString Title() {
        CString title;
        dialog->GetWindowText(title);
        return title;
    }
    // Puts a user image in place, as Open does.
    void ShowUserImage(int width, int height, const char* name) { Held::ShowUserImage(*dialog, width, height, name); }
    void PutFrameAt(CPoint topLeft) { Held::PutFrameAt(*dialog, topLeft); }
    CDIB* Image() { return Held::Image(*dialog); }
    CSize ImageSize() { return Held::ImageSize(*dialog); }
    CImagePalette* Palette() { return Held::Palette(*dialog); }
    CString PathName() { return Held::PathName(*dialog); }
    CString Name() { return Held::Name(*dialog); }
    CPoint FrameAt() { return Held::FrameAt(*dialog); }
    CSize FrameSize() { return Held::FrameSize(*dialog); }
    bool Dragging() { return Held::Dragging(*dialog); }
    bool ShrinkSet() { return Held::ShrinkExchanged(*dialog); }

    TempFolder settings;
    std::unique_ptr<CBitmapUtilityDlg> dialog;
    bool startWithNearestColours = true;
};

// A dialog whose settings profile is a file of the test's own, with the file dialogs and message boxes
// answered through their seams.
class CommandsFixture : public DialogTest {
protected:
    void Open(const std::string& path) {
        dialogs.answers.push_back(path);
        ui_test::Click(Item(IDC_OPEN));
    }
    void SetProfile(const std::string& values) {
        const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\varnhold-test\\Directories]\n" + values;
        settings.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
    }
    std::string Profile() {
        const auto bytes = test::ReadAll(settings.File("registry.reg"));
        return std::string(bytes.begin(), bytes.end());
    }
    void SetUp() override {
        DialogTest::SetUp();
        savedProfile = AfxGetApp()->m_pszProfileName;
        AfxFreeString(AfxGetApp()->m_pszRegistryKey);
        AfxGetApp()->m_pszRegistryKey = AfxAllocString("Orvane");
        AfxGetApp()->m_pszProfileName = AfxAllocString("varnhold-test");
        startDirectory = GetCurrentDirectoryPath();
        // Save As offers the game folder's choice once; the tests of that offer ask for it again.
        Held::SetGameFolderOffered(*dialog, true);
    }
    void TearDown() override {
        SetCurrentDirectoryA(startDirectory.c_str());
        AfxFreeString(AfxGetApp()->m_pszProfileName);
        AfxGetApp()->m_pszProfileName = savedProfile;
        DialogTest::TearDown();
    }
    FileDialogAnswers dialogs;
    test::CapturedMessages messages;
    test::TempFolder pictures;
    LPCSTR savedProfile = nullptr;
    std::string startDirectory;
};

}  // namespace test
