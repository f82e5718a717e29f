// The Colours choice: how Convert brings the picture to the palette, chosen in the options with real
// input, remembered in the settings, and giving what the converter gives for the same part.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_job.h"
#include "app/image_steps.h"
#include "dialog_fixture.h"
#include "platform/framework/cwinapp.h"

namespace {

using test::Held;
using test::kOrigin;
using test::WritePicture;

// Compares the Colours box with the settings, and the bytes that Convert leaves in the window with
// those of a direct MakeFramePicture call. Converted makes the expected bytes from the file on
// disk and a FrameJob that carries size, corner, shrink flag and colour matching. The comparison
// proves that the window agrees with the converter for the same job, not that the colours are well
// chosen. Rounds depend on each other: Ctrl+Z has to take back one conversion before the next way
// is tried.
class ColoursTest : public test::CommandsFixture {
protected:
    CWnd* Colours() { return Item(IDC_COLOURS); }
    std::string LineText() { return ui_test::ShownText(Item(IDC_FRAME_LINE)); }
    // Reads the header without a check, so the image must already hold a picture; Converted tests
    // made.Header() for that reason.
    std::vector<BYTE> BytesOf(const CDIB& image) {
        return std::vector<BYTE>(image.Bits(), image.Bits() + image.Header()->biSizeImage);
    }
    // The converter's picture of the same file and part.
    std::vector<BYTE> Converted(const std::string& path, FrameJob job) {
        // Uses the dialog's own palette, so that equal indexes mean equal colours. A failed
        // conversion is recorded as a test failure, and if it left no header the empty result
        // matches no real picture.
        CDIB made;
        EXPECT_TRUE(MakeFramePicture(path.c_str(), job, *Palette(), &made, nullptr));
        return made.Header() ? BytesOf(made) : std::vector<BYTE>{};
    }
};

// A player who has chosen nothing yet: the window's own default.
class DefaultColoursTest : public ColoursTest {
protected:
    DefaultColoursTest() { startWithNearestColours = false; }
};

TEST_F(DefaultColoursTest, TheChoiceListsTheThreeWaysAndIsRememberedInTheSettings) {
    EXPECT_EQ(ui_test::ComboBoxItems(Colours()), (std::vector<std::string>{"Nearest", "Perceptual", "Dithered"}));
    EXPECT_EQ(ui_test::ComboBoxSelection(Colours()), 2) << "Dithered until the player chooses";
    EXPECT_EQ(ui_test::ShownText(Item(IDC_COLOURS_LABEL)), "Colours:");

    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Colours(), 0));
    EXPECT_NE(Profile().find("\"Colours\"=\"Nearest\""), std::string::npos) << Profile();
    // The keyboard reaches it: Alt+L gives it the focus, Down goes to Perceptual.
    ui_test::PressAltLetter(dialog.get(), 'l');
    EXPECT_TRUE(ui_test::HasFocus(Colours()));
    ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Down);
    EXPECT_EQ(ui_test::ComboBoxSelection(Colours()), 1);
    EXPECT_NE(Profile().find("\"Colours\"=\"Perceptual\""), std::string::npos) << Profile();

    // A window opened later starts with the remembered choice, Nearest too; with none, or a value it does
    // not know, it is Dithered.
    const auto reopened = [&] {
        auto again = std::make_unique<CBitmapUtilityDlg>();
        EXPECT_TRUE(again->Create(IDD_BITMAPUTILITY_DIALOG));
        ui_test::ProcessEvents();
        const int chosen = ui_test::ComboBoxSelection(again->GetDlgItem(IDC_COLOURS));
        again->DestroyWindow();
        ui_test::ProcessEvents();
        return chosen;
    };
    EXPECT_EQ(reopened(), 1);
    SetProfile("\"Colours\"=\"Nearest\"\n");
    EXPECT_EQ(reopened(), 0);
    SetProfile("\"Colours\"=\"Sepia\"\n");
    EXPECT_EQ(reopened(), 2);
    SetProfile("");
    EXPECT_EQ(reopened(), 2);
}

// With no stored choice the window's Shrink gives what the converter's --shrink --colours dithered
// gives, and the picture is framed in its own colours, as the line says.
TEST_F(DefaultColoursTest, ShrinkWithNoStoredChoiceIsTheConvertersDitheredShrink) {
    const std::string path = WritePicture(pictures, "photo.bmp", 640, 480, 24);
    Open(path);
    EXPECT_EQ(LineText(), "Frame 124 x 125 at (0, 0) of 640 x 480 -> 124 x 125; shown in its own colours");
    // The picture as read is what is painted, not its palette copy.
    CDIB& read = *Held::OpenedColours(*dialog);
    ASSERT_EQ(read.Header()->biBitCount, 24);
    const auto readPixel = [&](int x, int y) {
        const BYTE* p = read.Bits() + static_cast<std::size_t>(read.GetHeight() - 1 - y) * ((640 * 3 + 3) & ~3) + 3 * x;
        return (DWORD{p[2]} << 16) | (DWORD{p[1]} << 8) | p[0];
    };
    for (const CPoint at : {CPoint(130, 5), CPoint(300, 200), CPoint(639, 479)})
        EXPECT_EQ(Pixel(kOrigin.x + at.x, kOrigin.y + at.y), readPixel(at.x, at.y)) << at.x << "," << at.y;

    ui_test::Click(Item(IDC_SHRINK));
    ui_test::Click(Item(IDC_CONVERT));
    FrameJob shrink{CSize(124, 125), {}, true};
    shrink.colours = pixels::ColourMatching::Dithered;
    EXPECT_EQ(BytesOf(*Image()), Converted(path, shrink));

    // Nearest chosen: framed on the palette again, and the line says nothing of colours.
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    ui_test::Click(Item(IDC_SHRINK));
    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Colours(), 0));
    EXPECT_EQ(LineText(), "Frame 124 x 125 at (0, 0) of 640 x 480 -> 124 x 125");
    CDIB& onPalette = *Held::OpenedImage(*dialog);
    const BYTE index = onPalette.Bits()[static_cast<std::size_t>(479 - 200) * 640 + 300];
    const RGBQUAD entry = reinterpret_cast<const RGBQUAD*>(onPalette.Header() + 1)[index];
    EXPECT_EQ(Pixel(kOrigin.x + 300, kOrigin.y + 200),
              (DWORD{entry.rgbRed} << 16) | (DWORD{entry.rgbGreen} << 8) | entry.rgbBlue);
}

TEST_F(ColoursTest, ConvertMatchesByTheChoiceFromThePictureInItsOwnColours) {
    const std::string path = WritePicture(pictures, "photo.bmp", 640, 480, 24);
    Open(path);
    // Kept from before any conversion, to show later that choosing a way does not change the
    // picture used for framing.
    const std::vector<BYTE> view = BytesOf(*Held::OpenedImage(*dialog));
    PutFrameAt(kOrigin + CSize(200, 100));
    // Read before Convert, which puts the frame back at the origin; the expected jobs and the
    // status line need the corner the cut was made from.
    const CRect frame = Held::FrameInPicture(*dialog);

    ui_test::Click(Item(IDC_CONVERT));
    const std::vector<BYTE> nearest = BytesOf(*Image());
    // The job's colours field is left at its default, which therefore has to mean Nearest.
    FrameJob cut{CSize(124, 125), frame.TopLeft(), false};
    EXPECT_EQ(nearest, Converted(path, cut)) << "Nearest: today's conversion";

    struct Case {
        int item;
        pixels::ColourMatching colours;
        const char* said;
    };
    for (const Case c : {Case{1, pixels::ColourMatching::Perceptual, "Perceptual"},
                         Case{2, pixels::ColourMatching::Dithered, "Dithered"}}) {
        SCOPED_TRACE(c.said);
        // The undo has to bring back the frame's place as well as the picture: nothing moves the
        // frame before the next Convert, yet the cut is expected from the same corner.
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
        ASSERT_TRUE(ui_test::ChooseComboBoxItem(Colours(), c.item));
        EXPECT_EQ(BytesOf(*Held::OpenedImage(*dialog)), view) << "framing shows the picture as before";
        ui_test::Click(Item(IDC_CONVERT));
        ASSERT_EQ(Image()->GetWidth(), 124);
        FrameJob job = cut;
        job.colours = c.colours;
        EXPECT_EQ(BytesOf(*Image()), Converted(path, job));
        // Guards against a converter that ignores job.colours, in which case both sides of the
        // check above would agree for the wrong reason.
        EXPECT_NE(BytesOf(*Image()), nearest);
        EXPECT_EQ(LineText(), "Converted frame " + std::to_string(frame.Width()) + " x " +
                                  std::to_string(frame.Height()) + " at (" + std::to_string(frame.left) + ", " +
                                  std::to_string(frame.top) + ") -> 124 x 125, " + c.said + " (Ctrl+Z undoes it)");

        // Shrink: the whole picture resampled in its own colours, then matched.
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
        ui_test::Click(Item(IDC_SHRINK));
        ui_test::Click(Item(IDC_CONVERT));
        // With the shrink flag set the corner stays at zero, because the whole picture is used and
        // not the part under the frame.
        FrameJob shrink{CSize(124, 125), {}, true};
        shrink.colours = c.colours;
        EXPECT_EQ(BytesOf(*Image()), Converted(path, shrink));
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
        ui_test::Click(Item(IDC_SHRINK));
        // The next round again expects the cut from this corner, so the frame is put there once
        // Shrink is off.
        PutFrameAt(kOrigin + CSize(200, 100));
    }
}

}  // namespace

namespace {

// A large JPEG is shrunk as the converter shrinks it (decoded at a smaller scale), in every colour
// method; a file changed since it was opened is shrunk from the picture the window holds.
TEST_F(DefaultColoursTest, AJpegIsShrunkAsTheConverterShrinksIt) {
    const std::string path = pictures.File("photo.jpg");
    const std::string make = "convert -size 1000x1050 -seed 7 plasma: -quality 90 '" + path + "' > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Open(path);
    ASSERT_EQ(Held::OpenedImage(*dialog)->GetWidth(), 1000);
    ui_test::Click(Item(IDC_SHRINK));
    for (const int item : {2, 0, 1}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(ui_test::ChooseComboBoxItem(Colours(), item));
        ui_test::Click(Item(IDC_CONVERT));
        FrameJob shrink{CSize(124, 125), {}, true};
        shrink.colours = kColourChoices[item].matching;
        EXPECT_EQ(BytesOf(*Image()), Converted(path, shrink));
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    }

    // Another picture under the same name: the window shrinks what it shows, not the new file.
    ASSERT_TRUE(ui_test::ChooseComboBoxItem(Colours(), 0));
    CDIB held;
    ASSERT_TRUE(held.CopyFrom(*Held::OpenedImage(*dialog)));
    ASSERT_FALSE(CutOrShrinkToFrame(&held, CSize(124, 125), CPoint(0, 0), true, ColoursOf(*Palette())).failed());
    ASSERT_EQ(std::system(("convert -size 1000x1050 -seed 8 plasma: -quality 80 '" + path + "' > /dev/null 2>&1").c_str()), 0);
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(BytesOf(*Image()), BytesOf(held));
}

}  // namespace
