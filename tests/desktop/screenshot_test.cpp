// The screenshot the build takes: the real main window with the scene's picture opened, pixel for pixel
// what the window paints; and SaveWindowPicture's own failures.
#include <gtest/gtest.h>

#include "app/bitmap_utility_dlg.h"
#include "platform/qt/test_driver/ui_test_driver.h"
#include "platform/qt/window_picture.h"
#include "tests/desktop/png_pixels.h"
#include "tools/window_screenshot_scene.h"

namespace {

class ScreenshotScene : public ::testing::Test {
protected:
    void SetUp() override {
        picture = WriteScreenshotPicture(folder.path());
        ASSERT_FALSE(picture.empty());
        ASSERT_TRUE(ShowScreenshotScene(dialog, picture));
        ui_test::ProcessEvents();
    }
    void TearDown() override {
        if (dialog.GetSafeHwnd() != nullptr) dialog.DestroyWindow();
        ui_test::ProcessEvents();
    }
    test::TempFolder folder;
    test::ScopedEnv settings{"VARNHOLD_REGISTRY", (folder.path() / "settings.reg").c_str()};
    std::string picture;
    CBitmapUtilityDlg dialog;
};

// What the window paints, the picture and the controls, is what the saved picture holds, at the
// window's size.
TEST_F(ScreenshotScene, TheSavedPictureIsTheWindowAsPainted) {
    const auto path = folder.path() / "window.png";
    ASSERT_TRUE(SaveWindowPicture(&dialog, path.string()));
    const auto png = test::ReadPng(path);
    ASSERT_TRUE(png.has_value());
    const CSize client = ui_test::ClientSize(&dialog);
    EXPECT_EQ(png->width, client.cx);
    EXPECT_EQ(png->height, client.cy);
    // The opened picture (not a template) is in the window: its name and size are on the line.
    CString title;
    dialog.GetWindowText(title);
    EXPECT_EQ(title, picture.c_str());
    int compared = 0, differing = 0;
    const CPoint origin = CBitmapUtilityDlg::kImageOrigin;
    for (int y = origin.y; y < std::min<int>(png->height, origin.y + 270); y += 7)
        for (int x = origin.x; x < std::min<int>(png->width, origin.x + 360); x += 11) {
            ++compared;
            if ((png->Argb(x, y) & 0xFFFFFF) != ui_test::PaintedPixel(&dialog, x, y)) ++differing;
        }
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels of the picture";
    EXPECT_GT(png->DistinctColours(), 50u) << "the picture, the logo and the controls, not a blank window";
}

// The build's screenshot is this same window: the metadata's screenshot shows the program as it is.
TEST_F(ScreenshotScene, TheBuildsScreenshotIsThisWindow) {
    const auto built = test::ReadPng(VARNHOLD_SCREENSHOT_FILE);
    ASSERT_TRUE(built.has_value()) << VARNHOLD_SCREENSHOT_FILE;
    const auto path = folder.path() / "window.png";
    ASSERT_TRUE(SaveWindowPicture(&dialog, path.string()));
    const auto now = test::ReadPng(path);
    ASSERT_TRUE(now.has_value());
    ASSERT_EQ(built->width, now->width);
    ASSERT_EQ(built->height, now->height);
    EXPECT_TRUE(built->rgba == now->rgba);
}

// An existing file is replaced whole, and nothing is left beside it.
TEST_F(ScreenshotScene, ReplacesAnExistingFileLeavingNothingElse) {
    const auto path = folder.path() / "shots" / "window.png";
    test::WriteFile(path, "an older picture");
    ASSERT_TRUE(SaveWindowPicture(&dialog, path.string()));
    EXPECT_TRUE(test::ReadPng(path).has_value());
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(ScreenshotScene, FailsWithoutAWindowOrAWritableFolder) {
    EXPECT_FALSE(SaveWindowPicture(nullptr, (folder.path() / "none.png").string()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.png"));
    CBitmapUtilityDlg neverCreated;
    EXPECT_FALSE(SaveWindowPicture(&neverCreated, (folder.path() / "none.png").string()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.png"));
    EXPECT_FALSE(SaveWindowPicture(&dialog, (folder.path() / "missing" / "window.png").string()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
