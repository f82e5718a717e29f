// Real photos in the window: a large picture fits the screen, the frame is sized with the wheel, the keys
// and its corners, Convert always works from the opened picture, Undo goes back to it, and pictures come
// in by dropping, pasting and the command line. All through the window system's real input events.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/frame_region.h"
#include "app/image_steps.h"
#include "dialog_fixture.h"
#include "platform/framework/cwinapp.h"

namespace {

using test::kOrigin;
using test::Held;
using test::WritePicture;

class PhotoTest : public test::CommandsFixture {
protected:
    std::string LineText() { return ui_test::ShownText(Item(IDC_FRAME_LINE)); }
    std::string ScaleText() { return ui_test::ShownText(Item(IDC_VIEW_SCALE)); }
    CRect Frame() { return Held::FrameInPicture(*dialog); }
    const PictureView& View() { return Held::View(*dialog); }
    CPoint OnScreen(CPoint picturePoint) { return View().ToClient(picturePoint); }
    // A click on the picture outside the frame: the picture takes the keyboard.
    void ClickPicture() {
        const CPoint where = OnScreen(CPoint(Frame().right + 20, Frame().bottom + 20));
        ui_test::MousePress(dialog.get(), where.x, where.y);
        ui_test::MouseRelease(dialog.get(), where.x, where.y);
    }
    // The opened picture converted as the window's Convert does, independently of the window.
    std::vector<BYTE> ExpectedConversion(const CRect& region, CSize kind) {
        CDIB copy;
        EXPECT_TRUE(copy.CopyFrom(*Held::OpenedImage(*dialog)));
        EXPECT_FALSE(CutRegionToKind(&copy, region, kind, ColoursOf(*Palette())).failed());
        return std::vector<BYTE>(copy.Bits(), copy.Bits() + copy.BitsSize());
    }
    std::vector<BYTE> ShownBytes() { return std::vector<BYTE>(Image()->Bits(), Image()->Bits() + Image()->BitsSize()); }
};

TEST_F(PhotoTest, APictureLargerThanTheScreenOpensInsideItWholeAndScaled) {
    const CRect work = ui_test::ScreenWorkArea();
    ASSERT_FALSE(work.IsRectEmpty());
    const int width = work.Width() * 3, height = work.Height() * 2;
    Open(WritePicture(pictures, "photo.bmp", width, height, 24));
    ASSERT_EQ(Image()->GetWidth(), width);

    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    // The whole picture is inside the window, scaled in its proportions.
    const CRect shown = View().ShownRect();
    const CSize client = ui_test::ClientSize(dialog.get());
    EXPECT_TRUE(View().Scaled());
    EXPECT_LE(shown.right, client.cx);
    EXPECT_LE(shown.bottom, client.cy);
    EXPECT_NEAR(double(shown.Width()) / shown.Height(), double(width) / height, 0.02);
    EXPECT_EQ(ScaleText(), std::to_string(View().Percent()) + "%");
    EXPECT_LT(View().Percent(), 100);
    // What is painted there is the picture's view, its pixels on the program palette.
    const DWORD background = ui_test::BackgroundColour(dialog.get());
    EXPECT_NE(Pixel(shown.left + shown.Width() / 2, shown.top + shown.Height() / 2), background);
    EXPECT_NE(Pixel(shown.right - 3, shown.bottom - 3), background);
    // Beside the picture the window's own background, then the mark of the keyboard's focus, which the
    // picture has once opened.
    EXPECT_EQ(Pixel(shown.right + 1, shown.top + 5), background);
    EXPECT_EQ(Pixel(shown.right + 2, shown.top + 5), test::kFocusMark);
    // The first frame on a picture shown scaled down is the largest of the kind's proportions, centred.
    const CRect fill = FillRegion(CSize(width, height), CSize(124, 125));
    EXPECT_EQ(LineText(), "Frame " + std::to_string(fill.Width()) + " x " + std::to_string(fill.Height()) + " at (" +
                              std::to_string(fill.left) + ", " + std::to_string(fill.top) + ") of " + std::to_string(width) +
                              " x " + std::to_string(height) + " -> 124 x 125");

    // A picture that fits is shown at 1:1 again.
    Open(WritePicture(pictures, "small.bmp", 200, 150, 24));
    EXPECT_FALSE(View().Scaled());
    EXPECT_EQ(ScaleText(), "100%");
}

TEST_F(PhotoTest, APictureOfSeveralDeviceBandsIsMatchedPixelForPixelAndKeptAsRead) {
    // Taller than one band of the depth conversion (2^22 pixels), the last band a short one; every row
    // has colours of its own, so that a band put in the wrong place shows.
    const int width = 2100, height = 2100;
    const std::size_t stride = 3 * width;
    std::vector<BYTE> rows(stride * height);
    auto colourAt = [](int x, int y) { return RGB((x * 7 + y * 3) & 255, y & 255, (x + y / 256 * 40) & 255); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colourAt(x, y);
            BYTE* p = rows.data() + (height - 1 - y) * stride + 3 * x;
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    test::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 24;
    file.pixels = rows;
    Open(pictures.Write("bands.bmp", file.Bytes()));

    CDIB* read = Held::OpenedColours(*dialog);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->Header()->biBitCount, 24);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), read->Bits())) << "kept as read, for Perceptual and Dithered";

    CDIB* shown = Held::OpenedImage(*dialog);
    ASSERT_EQ(shown->Header()->biBitCount, 8);
    ASSERT_EQ(shown->GetHeight(), height);
    const std::size_t shownStride = static_cast<std::size_t>(shown->GetBytesPerLine());
    std::vector<int> checkedRows{0, 1, 1995, 1996, 1997, 1998, height - 2, height - 1};
    for (int y = 50; y < height; y += 97) checkedRows.push_back(y);
    int wrong = 0;
    for (int y : checkedRows)
        for (int x = 0; x < width; ++x) {
            PALETTEENTRY nearest{};
            Palette()->GetPaletteEntries(Palette()->GetNearestPaletteIndex(colourAt(x, y)), 1, &nearest);
            const RGBQUAD got = shown->Colors()[shown->Bits()[(height - 1 - y) * shownStride + x]];
            if (got.rgbRed != nearest.peRed || got.rgbGreen != nearest.peGreen || got.rgbBlue != nearest.peBlue)
                ADD_FAILURE_AT(__FILE__, __LINE__) << "pixel (" << x << ", " << y << ")", ++wrong;
            if (wrong > 5) return;
        }

    // The view is drawn straight from the picture: what a copy of it resampled gives.
    ASSERT_TRUE(View().Scaled());
    CDIB expected;
    ASSERT_TRUE(expected.CopyFrom(*shown));
    ASSERT_FALSE(expected.Resample(View().Shown().cx, View().Shown().cy, dialog.get(), Palette()).failed());
    CDIB* view = Held::ViewImage(*dialog);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->BitsSize(), expected.BitsSize());
    EXPECT_TRUE(std::equal(expected.Bits(), expected.Bits() + expected.BitsSize(), view->Bits()));
}

TEST_F(PhotoTest, ARepaintOfPartOfThePictureDrawsThatPartAsTheWholePaintDid) {
    const CRect work = ui_test::ScreenWorkArea();
    struct Case {
        const char* name;
        int width, height;
    };
    // One picture that has to be scaled and one shown at 1:1, as the two may be drawn in different
    // ways.
    for (const Case c : {Case{"scaled.bmp", work.Width() * 2, work.Height() * 2}, Case{"small.bmp", 300, 200}}) {
        SCOPED_TRACE(c.name);
        Open(WritePicture(pictures, c.name, c.width, c.height, 24));
        // Asking for the surface also carries out a paint that is due, which the count below
        // relies on. The pixels are copied because the next paint writes to the same surface.
        auto surfaceNow = [&] {
            const SurfacePixels& pixels = ui_test::PaintedSurface(dialog.get())->pixels;
            return std::vector<DWORD>(pixels.data(), pixels.data() + pixels.size());
        };
        const std::vector<DWORD> whole = surfaceNow();
        const CRect shown = View().ShownRect();
        // Across the picture's left edge, its bottom-right corner, one pixel inside, one outside it.
        for (const CRect part : {CRect(shown.left - 5, shown.top + 10, shown.left + 40, shown.top + 33),
                                 CRect(shown.right - 17, shown.bottom - 9, shown.right + 3, shown.bottom + 2),
                                 CRect(shown.left + 101, shown.top + 57, shown.left + 102, shown.top + 58),
                                 CRect(shown.right + 2, shown.top, shown.right + 6, shown.top + 4)}) {
            // TRUE has the part erased first, so what is compared afterwards was really drawn
            // again.
            dialog->InvalidateRect(&part, TRUE);
            // Read after the invalidation and before the surface is fetched, so exactly one paint
            // must lie between the two counts.
            const int paints = ui_test::PaintCount(dialog.get());
            const std::vector<DWORD> again = surfaceNow();
            EXPECT_EQ(ui_test::PaintCount(dialog.get()), paints + 1);
            // Compared inside EXPECT_TRUE so that a failure prints the rectangle and not two whole
            // windows of pixels.
            EXPECT_TRUE(again == whole) << "after a repaint of " << part.left << "," << part.top << " "
                                        << part.Width() << " x " << part.Height();
        }
    }
}

TEST_F(PhotoTest, TheWheelGrowsTheFrameAroundThePointerAndConvertResamplesIt) {
    const CRect work = ui_test::ScreenWorkArea();
    Open(WritePicture(pictures, "photo.bmp", work.Width() * 2, work.Height() * 2, 24));
    ui_test::Click(Item(IDC_MONSTER));
    Held::PutFrameInPicture(*dialog, CRect(400, 300, 700, 600));
    ASSERT_EQ(Frame(), CRect(400, 300, 700, 600));
    // Two notches up over the frame's middle: 300 -> 330 -> 363, the middle staying put.
    const CPoint middle = OnScreen(CPoint(550, 450));
    const CPoint around = View().ToPicture(middle);
    ui_test::TurnWheel(dialog.get(), middle.x, middle.y, 2);
    EXPECT_EQ(Frame().Size(), CSize(363, 363));
    EXPECT_NEAR(Frame().left + (around.x - 400) * 363.0 / 300, around.x, 2.0);
    EXPECT_EQ(LineText(), "Frame 363 x 363 at (" + std::to_string(Frame().left) + ", " + std::to_string(Frame().top) +
                              ") of " + std::to_string(work.Width() * 2) + " x " + std::to_string(work.Height() * 2) +
                              " -> 300 x 300");
    ui_test::TurnWheel(dialog.get(), middle.x, middle.y, -1);
    EXPECT_EQ(Frame().Size(), CSize(330, 330));
    // The wheel outside the picture leaves the frame alone.
    ui_test::TurnWheel(dialog.get(), 5, 5, 3);
    EXPECT_EQ(Frame().Size(), CSize(330, 330));

    const CRect framed = Frame();
    ui_test::Click(Item(IDC_CONVERT));
    ASSERT_EQ(Image()->GetWidth(), 300);
    ASSERT_EQ(Image()->GetHeight(), 300);
    EXPECT_EQ(ShownBytes(), ExpectedConversion(framed, CSize(300, 300)));
}

TEST_F(PhotoTest, KeysNudgeResizeAndFitTheFrameWhileThePictureHasTheKeyboard) {
    Open(WritePicture(pictures, "wide.bmp", 600, 300, 8));
    PutFrameAt(kOrigin + CSize(100, 50));
    // The arrow and letter keys reach the frame only while no control holds the keyboard, so the
    // focus is moved to the picture first.
    ClickPicture();
    EXPECT_TRUE(ui_test::HasFocus(dialog.get()));
    struct Step {
        ui_test::Key key;
        ui_test::Modifiers modifiers;
        CRect after;
    };
    using ui_test::Key;
    using ui_test::Modifiers;
    // Each step starts from the frame the one before it left, so the order matters. An arrow moves
    // by 1 pixel, or by 10 with Shift. Plus makes the width 124 * 1.1 = 136 and derives 137 from
    // it, and whole-pixel centring explains why Minus comes back to top 60 and not 59. F is
    // limited by the height: 300 * 124 / 125 = 298 wide, centred at (600 - 298) / 2 = 151.
    for (const Step& step : {
             Step{Key::Right, Modifiers::None, {101, 50, 225, 175}},
             Step{Key::Down, Modifiers::Shift, {101, 60, 225, 185}},
             Step{Key::Left, Modifiers::Shift, {91, 60, 215, 185}},
             Step{Key::Up, Modifiers::None, {91, 59, 215, 184}},
             Step{Key::Plus, Modifiers::None, {85, 54, 221, 191}},   // 136 x 137 around the middle
             Step{Key::Minus, Modifiers::None, {91, 60, 215, 185}},  // back down to 124 x 125
             Step{Key::KeypadPlus, Modifiers::None, {85, 55, 221, 192}},
             Step{Key::LetterF, Modifiers::None, {151, 0, 449, 300}},  // 298 x 300, centred
             Step{Key::Right, Modifiers::Shift, {161, 0, 459, 300}},
         }) {
        ui_test::PressKey(dialog.get(), step.key, step.modifiers);
        EXPECT_EQ(Frame(), step.after) << static_cast<int>(step.key);
    }
    EXPECT_EQ(LineText(), "Frame 298 x 300 at (161, 0) of 600 x 300 -> 124 x 125");
    // With a radio button holding the keyboard, the arrows are the buttons' own again.
    ui_test::Click(Item(IDC_PORTRAIT));
    const CRect before = Frame();
    // The key goes to the button and not to the dialog, as it would with the focus there.
    ui_test::PressKey(Item(IDC_PORTRAIT), Key::Right);
    EXPECT_TRUE(ui_test::IsChecked(Item(IDC_MONSTER))) << "the arrow moved to the next kind";
    // The new kind keeps the frame's middle; nothing moved it right by a pixel.
    EXPECT_EQ(Frame().left, before.left);
    // A frame that was resized by hand keeps its width of 298 and only takes the new kind's square
    // shape; it does not jump to the 300 x 300 of the kind.
    EXPECT_EQ(Frame().Size(), CSize(298, 298));
}

TEST_F(PhotoTest, ACornerDragResizesTheFrameInTheKindsProportions) {
    Open(WritePicture(pictures, "wide.bmp", 600, 400, 8));
    PutFrameAt(kOrigin + CSize(100, 100));
    // The frame starts at (100, 100) and is 124 x 125, so this is its bottom-right corner, just
    // past the last pixel; the grip has to answer there too.
    const CPoint corner = OnScreen(CPoint(224, 225));
    ui_test::MouseMove(dialog.get(), corner.x, corner.y);
    EXPECT_EQ(ui_test::PointerShape(dialog.get()), IDC_SIZENWSE);
    ui_test::MousePress(dialog.get(), corner.x, corner.y);
    // The two distances disagree on purpose: 124 to the right asks for a width of 248, while 40
    // down asks for a height of only 165. The larger growth decides, and the height follows as 248
    // * 125 / 124 = 250, with the opposite corner fixed at (100, 100).
    ui_test::MouseMove(dialog.get(), corner.x + 124, corner.y + 40, true);
    ui_test::MouseRelease(dialog.get(), corner.x + 124, corner.y + 40);
    EXPECT_EQ(Frame(), CRect(100, 100, 348, 350)) << "248 wide, the height in proportion";
    const CPoint topRight = OnScreen(CPoint(348, 100));
    ui_test::MouseMove(dialog.get(), topRight.x, topRight.y);
    // The top-right corner needs the other diagonal pointer, so the corner itself is recognised
    // and not just the inside of the frame.
    EXPECT_EQ(ui_test::PointerShape(dialog.get()), IDC_SIZENESW);
}

TEST_F(PhotoTest, ConvertAlwaysWorksFromTheOpenedPictureAndUndoGoesBackToIt) {
    const std::string path = WritePicture(pictures, "photo.bmp", 640, 480, 24);
    Open(path);
    PutFrameAt(kOrigin + CSize(200, 100));
    // Remembered for two uses: as the region of the expected conversion now, and as the frame that
    // the second Undo has to bring back.
    const CRect portraitFrame = Frame();
    ui_test::Click(Item(IDC_CONVERT));
    ASSERT_EQ(Image()->GetWidth(), 124);
    EXPECT_EQ(ShownBytes(), ExpectedConversion(portraitFrame, CSize(124, 125)));
    EXPECT_EQ(Held::OpenedImage(*dialog)->GetWidth(), 640) << "the opened picture is kept";

    // Monster, Convert: the 300 x 300 picture of the opened one, at the new kind's frame.
    ui_test::Click(Item(IDC_MONSTER));
    // No Undo in between: the second Convert has to start from the 640 x 480 picture although a
    // 124 x 125 result is being shown.
    ui_test::Click(Item(IDC_CONVERT));
    ASSERT_EQ(Image()->GetWidth(), 300);
    ASSERT_EQ(Image()->GetHeight(), 300);
    EXPECT_EQ(ShownBytes(), ExpectedConversion(CRect(0, 0, 300, 300), CSize(300, 300)));
    // Counts bytes with palette index 0, black. A 124 x 125 result padded to 300 x 300 would fill
    // only 15,500 of 90,000 pixels, leaving about 83 percent black, well over the half allowed
    // here.
    const std::size_t black = std::count(Image()->Bits(), Image()->Bits() + Image()->BitsSize(), BYTE{0});
    EXPECT_LT(black, Image()->BitsSize() / 2) << "not the corner of a 124 x 125 picture padded with black";

    // Undo: the opened picture with its frame, Save As off, from the keys and from the menu.
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    EXPECT_EQ(Image()->GetWidth(), 640);
    // The result must be gone and not merely out of sight, since Save As depends on there being
    // one.
    EXPECT_EQ(Held::Result(*dialog), nullptr);
    // Undo returns to the frame of the Convert it undoes, the Monster one, and not to the earlier
    // portrait frame.
    EXPECT_EQ(Frame(), CRect(0, 0, 300, 300));
    EXPECT_FALSE(Item(IDC_SAVE_AS)->IsWindowEnabled());
    EXPECT_EQ(LineText(), "Frame 300 x 300 at (0, 0) of 640 x 480 -> 300 x 300");

    ui_test::Click(Item(IDC_PORTRAIT));
    PutFrameAt(kOrigin + CSize(200, 100));
    ui_test::Click(Item(IDC_CONVERT));
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(dialog.get(), IDM_UNDO_CONVERT));
    ui_test::ProcessEvents();
    EXPECT_EQ(Image()->GetWidth(), 640);
    EXPECT_EQ(Frame(), portraitFrame) << "the frame where it was";
    // Nothing left to undo: the menu entry is off and Ctrl+Z does nothing.
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    EXPECT_EQ(Image()->GetWidth(), 640);
}

TEST_F(PhotoTest, TheLineSaysWhatWasSavedWhere) {
    Open(WritePicture(pictures, "hero.bmp", 200, 200, 8));
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(LineText(), "Converted frame 124 x 125 at (0, 0) -> 124 x 125 (Ctrl+Z undoes it)");
    const std::string saved = pictures.File("portrait1.bmp");
    // The answer is queued before the click because the file dialog asks for it while the click is
    // still being handled.
    dialogs.answers.push_back(saved);
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_EQ(LineText(), "Saved portrait1.bmp in " + pictures.path.string());
}

TEST_F(PhotoTest, OpenStartsInTheLastPicturesFolderKeptApartFromTheGamesFolders) {
    // A game folder is already recorded, so the test can show that opening pictures elsewhere
    // leaves it unchanged.
    SetProfile("\"root\"=\"/games/varnhold/\"\n");
    std::filesystem::create_directory(pictures.path / "holiday");
    Open(WritePicture(pictures, "holiday/beach.bmp", 50, 40, 24));
    ASSERT_EQ(Image()->GetWidth(), 50);
    // An empty answer stands for a cancelled dialog: only the folder it was asked to start in is
    // of interest.
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_OPEN));
    // The first request came from Open() above, so the click just made is the second, at index 1.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].initialDirectory, (pictures.path / "holiday").string());
    const std::string profile = Profile();
    EXPECT_NE(profile.find("\"root\"=\"/games/varnhold/\""), std::string::npos) << profile;
    // The picture folder must not be written under the game's own setting for user bitmaps.
    EXPECT_EQ(profile.find("UserBMP"), std::string::npos) << profile;
    // A folder that has gone since is not offered.
    std::filesystem::remove_all(pictures.path / "holiday");
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_OPEN));
    EXPECT_EQ(dialogs.requests[2].initialDirectory, "");
}

TEST_F(PhotoTest, ADroppedFileIsOpenedAsOpenOpensItAndABadOneKeepsThePicture) {
    const std::string path = WritePicture(pictures, "dropped.bmp", 90, 70, 8);
    // Only the first of several dropped files is opened. The second name has no file behind it,
    // and the single message expected further down shows that it was not even tried.
    ASSERT_TRUE(ui_test::DropFiles(dialog.get(), 200, 250, {path, pictures.File("second.bmp")}));
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetWidth(), 90);
    EXPECT_EQ(Title(), path.c_str());
    EXPECT_TRUE(Item(IDC_CONVERT)->IsWindowEnabled());

    const std::string notAPicture = pictures.File("notes.bmp");
    // Five bytes of text under a .bmp name: the content decides, not the extension.
    pictures.Write("notes.bmp", std::vector<BYTE>{'h', 'e', 'l', 'l', 'o'});
    ASSERT_TRUE(ui_test::DropFiles(dialog.get(), 200, 250, {notAPicture}));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("notes.bmp"), std::string::npos) << messages.texts[0];
    EXPECT_EQ(Image()->GetWidth(), 90) << "the picture stays";
    EXPECT_EQ(Title(), path.c_str());
}

TEST_F(PhotoTest, APastedPictureOpensUnderItsOwnTitle) {
    // 3 x 2, rows top first; the transparent pixel comes out black.
    ui_test::PutPictureOnClipboard(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0x00FFFFFF, 0xFF000000});
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterV, ui_test::Modifiers::Control);
    ASSERT_NE(Image(), nullptr);
    ASSERT_EQ(Image()->GetWidth(), 3);
    ASSERT_EQ(Image()->GetHeight(), 2);
    EXPECT_EQ(Title(), "Pasted picture");
    EXPECT_EQ(Image()->Header()->biBitCount, 8);
    const RGBQUAD* colours = Image()->Colors();
    auto colourAt = [&](int x, int y) {
        // Rows are stored bottom up, so y = 0 is row 1 of the two, and 3 one-byte pixels are
        // padded to a row of 4 bytes.
        const RGBQUAD& c = colours[Image()->Bits()[static_cast<std::size_t>(1 - y) * 4 + x]];
        return (DWORD{c.rgbRed} << 16) | (DWORD{c.rgbGreen} << 8) | c.rgbBlue;
    };
    // Pasted colours are matched to the program palette, which need not hold pure red, so the test
    // asks for much red and little blue instead of exact values.
    EXPECT_GT((colourAt(0, 0) >> 16) & 0xFF, 0xC0u) << "red at the top left";
    EXPECT_LT(colourAt(0, 0) & 0xFF, 0x40u);
    EXPECT_LT(colourAt(1, 1), 0x202020u) << "transparent over black";
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(Image()->GetWidth(), 124);

    // Text on the clipboard is no picture: the message says so and the picture stays.
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    ui_test::PutTextOnClipboard("not a picture");
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterV, ui_test::Modifiers::Control);
    // Exactly one message also shows that the paste, Convert and Undo before it reported nothing.
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("Pasted picture"), std::string::npos) << messages.texts[0];
    // The width is 3 because Ctrl+Z took back the conversion first; without that step the kept
    // picture would be 124 wide.
    EXPECT_EQ(Image()->GetWidth(), 3);

    // Files a file manager copied: the first is opened.
    const std::string path = WritePicture(pictures, "copied.bmp", 40, 30, 24);
    ui_test::PutFilesOnClipboard({path});
    // Chosen from the menu this time, so both ways to paste are covered.
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(dialog.get(), IDM_PASTE_PICTURE));
    ui_test::ProcessEvents();
    EXPECT_EQ(Image()->GetWidth(), 40);
    EXPECT_EQ(Title(), path.c_str());
    // The clipboard outlives the dialog, so the file list is removed before other tests run.
    ui_test::ClearClipboard();
}

TEST_F(PhotoTest, ResizingTheWindowRefitsTheViewButNotBelowTheControls) {
    Open(WritePicture(pictures, "picture.bmp", 900, 600, 24));
    const CSize smallest = ui_test::MinimumClientSize(dialog.get());
    EXPECT_GE(smallest.cx, ui_test::ControlRect(Item(IDC_OPTIONS_GROUP)).right);
    EXPECT_GE(smallest.cy, ui_test::ControlRect(Item(IDC_FRAME_LINE)).bottom);
    ui_test::ResizeWindow(dialog.get(), 700, 500);
    EXPECT_TRUE(View().Scaled());
    EXPECT_LE(View().ShownRect().right, 700);
    EXPECT_LE(View().ShownRect().bottom, 500);
    const int smaller = View().Percent();
    ui_test::ResizeWindow(dialog.get(), 100, 100);
    EXPECT_EQ(ui_test::ClientSize(dialog.get()), smallest);
    EXPECT_LT(View().Percent(), smaller);
    EXPECT_EQ(ScaleText(), std::to_string(View().Percent()) + "%");
    // The frame and the figures stay in the picture's pixels at any scale.
    const CRect fill = FillRegion(CSize(900, 600), CSize(124, 125));
    EXPECT_EQ(LineText(), "Frame " + std::to_string(fill.Width()) + " x 600 at (" + std::to_string(fill.left) +
                              ", 0) of 900 x 600 -> 124 x 125");
}

// Pictures in the other formats open as a BMP does, told by their content: a JPEG, and a PNG dropped
// under a .bmp name; a damaged one says why and the picture stays.
TEST_F(PhotoTest, PicturesInOtherFormatsOpenAsBmpFilesDo) {
    const std::string make = "cd '" + pictures.path.string() +
                             "' && (convert -size 300x200 -seed 3 plasma: -quality 90 photo.jpg && "
                             "convert -size 90x70 gradient:red-blue png.bmp && head -c 400 photo.jpg > cut.jpg)";
    if (std::system((make + " > /dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Open(pictures.File("photo.jpg"));
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetWidth(), 300);
    EXPECT_EQ(Image()->Header()->biBitCount, 8) << "brought to the program palette";
    EXPECT_EQ(LineText(), "Frame 124 x 125 at (0, 0) of 300 x 200 -> 124 x 125");
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(Image()->GetWidth(), 124);

    // Over the unsaved conversion the drop asks first.
    messages.answers = {IDYES};
    ASSERT_TRUE(ui_test::DropFiles(dialog.get(), 200, 250, {pictures.File("png.bmp")}));
    EXPECT_EQ(Image()->GetWidth(), 90);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Open another picture without saving the converted picture?"}));

    Open(pictures.File("cut.jpg"));
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_NE(messages.texts[1].find("cut.jpg"), std::string::npos) << messages.texts[1];
    EXPECT_NE(messages.texts[1].find("JPEG"), std::string::npos) << messages.texts[1];
    EXPECT_EQ(Image()->GetWidth(), 90) << "the picture stays";
}

// The dialog made for a test of the command line, with the picture to open at start.
TEST(PhotoStart, APictureNamedOnTheCommandLineIsOpenedOnceTheWindowShows) {
    // Declared before the dialog and so destroyed after it: the folder holds the registry file and
    // the picture for as long as the dialog lives.
    test::TempFolder folder;
    ::setenv("VARNHOLD_REGISTRY", folder.File("registry.reg").c_str(), 1);
    const std::string path = WritePicture(folder, "start.bmp", 80, 60, 24);
    CBitmapUtilityDlg dialog;
    // Only names the picture; it has to be set before Create, and the opening itself waits until
    // the window is shown.
    dialog.OpenAtStart(path.c_str());
    ASSERT_TRUE(dialog.Create(IDD_BITMAPUTILITY_DIALOG));
    // The picture is opened while events are handled, so without this call there would be no image
    // to check yet.
    ui_test::ProcessEvents();
    ASSERT_NE(Held::Image(dialog), nullptr);
    EXPECT_EQ(Held::Image(dialog)->GetWidth(), 80);
    CString title;
    dialog.GetWindowText(title);
    EXPECT_EQ(title, path.c_str());
    // The window is taken down, and its remaining events are handled, before the registry variable
    // is removed, so closing still works with the test's own file.
    dialog.DestroyWindow();
    ui_test::ProcessEvents();
    ::unsetenv("VARNHOLD_REGISTRY");
}

}  // namespace
