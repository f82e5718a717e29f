// Start-up: the profile choice, the modal main dialog, and the end when it closes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/bitmap_utility_app.h"
#include "bmp_file.h"
#include "dialog_fixture.h"
#include "platform/qt/cdialog.h"
#include "platform/qt/test_driver/ui_test_driver.h"

namespace {

// Writes a settings file for each case, points VARNHOLD_REGISTRY at it and runs InitInstance to
// its end, while a callback acts inside the modal dialog. The callback copies the profile, the
// caption and the end result into locals, since they are wanted as they stand while the dialog
// runs; the comparisons follow once InitInstance has returned. The settings file is then compared
// byte for byte with what was written.
struct StartCase {
    const char* name;
    std::string keys;
    std::string profile;
    std::function<void(CWnd*)> closeWith;
    int result;
};

void PressEscape(CWnd* dialog) { ui_test::PressKey(dialog, ui_test::Key::Escape); }
void ClickClose(CWnd* dialog) { ui_test::Click(dialog->GetDlgItem(IDOK)); }

TEST(AppStart, InitInstanceChoosesTheProfileRunsTheDialogAndEnds) {
    const std::string appName = AfxGetApp()->m_pszAppName;
    const StartCase cases[] = {
        {"both profiles", "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
                          "[HKEY_CURRENT_USER\\Software\\Orvane\\DEDA2\\Directories]\n", "RIZI3", PressEscape, IDCANCEL},
        {"RIZI3 without Directories", "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3]\n\"a\"=\"b\"\n"
                                      "[HKEY_CURRENT_USER\\Software\\Orvane\\DEDA2\\Directories]\n", "DEDA2", ClickClose, IDOK},
        {"neither", "", appName, PressEscape, IDCANCEL},
    };
    for (const StartCase& c : cases) {
        test::TempFolder folder;
        // The header line stands even when a case has no keys, so "neither" means a settings file
        // without entries, not a missing file.
        const std::string text = "REGEDIT4\n\n" + c.keys;
        folder.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
        ::setenv("VARNHOLD_REGISTRY", folder.File("registry.reg").c_str(), 1);

        std::string profileWhileRunning;
        std::string title;
        int result = 0;
        // Must be set up before InitInstance, which does not return until the dialog has ended.
        // The locals are captured by reference and outlive that call.
        test::WhenModalOpens(nullptr, [&](CWnd* dialog) {
            EXPECT_EQ(AfxGetApp()->m_pMainWnd, dialog);
            profileWhileRunning = AfxGetApp()->m_pszProfileName;
            CString caption;
            dialog->GetWindowText(caption);
            title = caption.str();
            c.closeWith(dialog);
            result = static_cast<CDialog*>(dialog)->GetEndDialogResult();
        });
        // In MFC, FALSE from InitInstance ends the program without entering the main message loop,
        // which suits a program whose whole life is one modal dialog.
        EXPECT_EQ(theApp.InitInstance(), FALSE) << c.name;
        EXPECT_STREQ(AfxGetApp()->m_pszRegistryKey, "Orvane");
        EXPECT_EQ(profileWhileRunning, c.profile) << c.name;
        EXPECT_EQ(title, "Portrait") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(ui_test::ActiveModalDialog(), nullptr) << c.name;
        // Nothing is written to the settings at start-up or at exit.
        const auto after = test::ReadAll(folder.File("registry.reg"));
        EXPECT_EQ(std::string(after.begin(), after.end()), text) << c.name;
        ::unsetenv("VARNHOLD_REGISTRY");
    }
}

}  // namespace
