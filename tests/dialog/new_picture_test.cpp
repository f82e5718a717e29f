// A picture coming in as a player meets it: the frame it starts with, the question before an unsaved
// conversion is replaced, the keyboard on the picture, Shrink's frame, and a window the player sized.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame_region.h"
#include "app/image_steps.h"
#include "dialog_fixture.h"

namespace {

using test::Held;
using test::kOrigin;
using test::WritePicture;

class NewPictureTest : public test::CommandsFixture {
protected:
    std::string LineText() { return ui_test::ShownText(Item(IDC_FRAME_LINE)); }
    CRect Frame() { return Held::FrameInPicture(*dialog); }
    const PictureView& View() { return Held::View(*dialog); }
    CRect WindowRect() {
        CRect rect;
        dialog->GetWindowRect(&rect);
        return rect;
    }
    // Every row of the conversion holds some pixel that is not black (index 0 on the palette is black
    // only where a cut reaches past the picture; the test pictures have no black).
    bool HasBlackEdges() {
        CDIB* result = Held::Result(*dialog);
        if (result == nullptr) return false;
        const int width = result->GetWidth(), height = result->GetHeight();
        const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
        for (int y = 0; y < height; ++y)
            if (result->Bits()[y * stride + width - 1] == 0 || result->Bits()[y * stride] == 0) return true;
        for (int x = 0; x < width; ++x)
            if (result->Bits()[x] == 0 || result->Bits()[(height - 1) * stride + x] == 0) return true;
        return false;
    }
};

// The three ways a picture comes in besides the command line, each after a frame fitted to a larger one.
enum class WayIn { Open, Drop, PasteFile, PastePicture };

struct WayInCase {
    WayIn way;
    const char* name;
};
constexpr WayInCase kWaysIn[] = {
    {WayIn::Open, "Open"}, {WayIn::Drop, "drop"}, {WayIn::PasteFile, "paste of a file"}, {WayIn::PastePicture, "paste of a picture"}};

class WaysInTest : public NewPictureTest {
protected:
    void BringIn(WayIn way, const std::string& path, int width, int height) {
        switch (way) {
            case WayIn::Open: Open(path); break;
            case WayIn::Drop: ui_test::DropFiles(dialog.get(), 200, 250, {path}); break;
            case WayIn::PasteFile:
                ui_test::PutFilesOnClipboard({path});
                ui_test::PressKey(dialog.get(), ui_test::Key::LetterV, ui_test::Modifiers::Control);
                break;
            case WayIn::PastePicture:
                ui_test::PutPictureOnClipboard(width, height, std::vector<DWORD>(std::size_t(width) * height, 0xFF3080C0));
                ui_test::PressKey(dialog.get(), ui_test::Key::LetterV, ui_test::Modifiers::Control);
                break;
        }
        ui_test::ProcessEvents();
    }
    void TearDown() override {
        ui_test::ClearClipboard();
        NewPictureTest::TearDown();
    }
};

TEST_F(WaysInTest, EveryPictureThatComesInGetsAFrameThatLiesOnIt) {
    for (const WayInCase& c : kWaysIn) {
        SCOPED_TRACE(c.name);
        Open(WritePicture(pictures, "big.bmp", 2000, 2000, 24));
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterF);
        ASSERT_EQ(Frame().Size(), CSize(1984, 2000));
        BringIn(c.way, WritePicture(pictures, "smaller.bmp", 1600, 900, 24), 1600, 900);
        ASSERT_EQ(Held::OpenedImage(*dialog)->GetWidth(), 1600);
        EXPECT_TRUE(CRect(0, 0, 1600, 900).PtInRect(Frame().TopLeft()));
        EXPECT_LE(Frame().right, 1600);
        EXPECT_LE(Frame().bottom, 900);
        ui_test::Click(Item(IDC_CONVERT));
        EXPECT_FALSE(HasBlackEdges());
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    }
}

// A saved portrait opened again after the frame was enlarged is cut pixel for pixel: the same bytes.
TEST_F(NewPictureTest, ASavedPortraitOpenedAgainConvertsToItself) {
    Open(WritePicture(pictures, "photo.bmp", 640, 480, 24));
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterF);
    ui_test::Click(Item(IDC_CONVERT));
    const std::string saved = pictures.File("portrait.bmp");
    dialogs.answers.push_back(saved);
    ui_test::Click(Item(IDC_SAVE_AS));
    const std::vector<BYTE> portrait = test::ReadAll(saved);
    ASSERT_FALSE(portrait.empty());

    Open(saved);
    EXPECT_EQ(Frame(), CRect(0, 0, 124, 125));
    ui_test::Click(Item(IDC_CONVERT));
    CDIB* result = Held::Result(*dialog);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::vector<BYTE>(result->Bits(), result->Bits() + result->BitsSize()),
              std::vector<BYTE>(portrait.end() - static_cast<std::ptrdiff_t>(result->BitsSize()), portrait.end()));
}

// The first frame: the kind's size at the corner on a picture shown at 1:1 that holds it; F's frame on
// one shown scaled down or smaller than the kind in a direction, which the line says is enlarged.
TEST_F(NewPictureTest, TheFirstFrameSuitsThePictureAndItsScale) {
    const CRect work = ui_test::ScreenWorkArea();
    struct Case {
        const char* name;
        CSize picture;
        bool fitted;
    };
    for (const Case& c : {Case{"at 1:1", {300, 200}, false}, Case{"the kind's own size", {124, 125}, false},
                          Case{"shown scaled down", {work.Width() * 3, work.Height() * 2}, true},
                          Case{"smaller than the kind", {10, 10}, true}, Case{"lower than the kind", {500, 100}, true},
                          Case{"narrower than the kind", {100, 400}, true}}) {
        SCOPED_TRACE(c.name);
        Open(WritePicture(pictures, "picture.bmp", c.picture.cx, c.picture.cy, 24));
        ASSERT_EQ(Held::OpenedImage(*dialog)->GetWidth(), c.picture.cx);
        const CRect expected = c.fitted ? FillRegion(c.picture, CSize(124, 125)) : CRect(0, 0, 124, 125);
        EXPECT_EQ(Frame(), expected);
        const bool enlarged = expected.Width() < 124;
        const std::string line = LineText();
        EXPECT_EQ(line.find(", enlarged") != std::string::npos, enlarged) << line;
        ui_test::Click(Item(IDC_CONVERT));
        EXPECT_FALSE(HasBlackEdges());
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    }
    Open(WritePicture(pictures, "tiny.bmp", 10, 10, 24));
    EXPECT_EQ(LineText(), "Frame 10 x 10 at (0, 0) of 10 x 10 -> 124 x 125, enlarged");
}

// Anything that replaces an unsaved conversion asks first; No keeps it, and nothing is asked when
// nothing is unsaved.
TEST_F(WaysInTest, ANewPictureOverAnUnsavedConversionAsksFirst) {
    for (const WayInCase& c : kWaysIn) {
        SCOPED_TRACE(c.name);
        Open(WritePicture(pictures, "first.bmp", 300, 200, 24));
        messages.texts.clear();
        const std::string next = WritePicture(pictures, "next.bmp", 200, 150, 24);
        ui_test::Click(Item(IDC_CONVERT));
        const std::size_t dialogsBefore = dialogs.requests.size();

        messages.answers = {IDNO};
        dialogs.answers.push_back(next);  // taken only if the file dialog is shown
        BringIn(c.way, next, 200, 150);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], c.way == WayIn::Open || c.way == WayIn::Drop
                                         ? "Open another picture without saving the converted picture?"
                                         : "Paste a picture without saving the converted picture?");
        EXPECT_EQ(messages.types[0] & MB_DEFBUTTON2, UINT{MB_DEFBUTTON2}) << "No is the default";
        ASSERT_NE(Held::Result(*dialog), nullptr) << "the conversion stays";
        EXPECT_EQ(Held::OpenedImage(*dialog)->GetWidth(), 300);
        EXPECT_EQ(dialogs.requests.size(), dialogsBefore) << "asked before the file dialog";
        dialogs.answers.clear();

        messages.answers = {IDYES};
        BringIn(c.way, next, 200, 150);
        EXPECT_EQ(messages.texts.size(), 2u);
        EXPECT_EQ(Held::Result(*dialog), nullptr);
        EXPECT_EQ(Held::OpenedImage(*dialog)->GetWidth(), 200);

        // Nothing unsaved: nothing asked.
        BringIn(c.way, WritePicture(pictures, "third.bmp", 250, 150, 24), 250, 150);
        EXPECT_EQ(messages.texts.size(), 2u);
        EXPECT_EQ(Held::OpenedImage(*dialog)->GetWidth(), 250);
    }
}

// The keyboard on the picture: it has the focus once a picture is opened, shown by a mark round it, and
// is a stop of the Tab order; the arrows move the frame a screen pixel at any scale, Shift ten.
TEST_F(NewPictureTest, TheArrowsMoveTheFrameByScreenPixelsOnAPictureShownScaledDown) {
    const CRect work = ui_test::ScreenWorkArea();
    Open(WritePicture(pictures, "photo.bmp", work.Width() * 4, work.Height() * 2, 24));
    ASSERT_TRUE(View().Scaled());
    EXPECT_TRUE(ui_test::HasFocus(dialog.get()));
    const CRect shown = View().ShownRect();
    EXPECT_EQ(Pixel(shown.left + 10, shown.bottom + 2), test::kFocusMark);

    const double perScreenPixel = double(View().Picture().cx) / View().Shown().cx;
    ASSERT_GT(perScreenPixel, 2.0);
    const CRect start = Frame();
    const CPoint onScreen = View().ToClient(start.TopLeft());
    ui_test::PressKey(dialog.get(), ui_test::Key::Right);
    EXPECT_EQ(Frame().left - start.left, std::lround(perScreenPixel));
    ui_test::PressKey(dialog.get(), ui_test::Key::Left, ui_test::Modifiers::Shift);
    EXPECT_EQ(Frame().left - start.left, std::lround(perScreenPixel) - std::lround(10 * perScreenPixel));
    ui_test::PressKey(dialog.get(), ui_test::Key::Right, ui_test::Modifiers::Shift);
    for (int i = 0; i < 9; ++i) ui_test::PressKey(dialog.get(), ui_test::Key::Right);
    // Ten presses in all to the right of the start: ten screen pixels, give or take the rounding.
    EXPECT_NEAR(View().ToClient(Frame().TopLeft()).x - onScreen.x, 10, 1);

    // Elsewhere the focus mark goes.
    ui_test::Click(Item(IDC_PORTRAIT));
    EXPECT_FALSE(ui_test::HasFocus(dialog.get()));
    EXPECT_EQ(Pixel(shown.left + 10, shown.bottom + 2), ui_test::BackgroundColour(dialog.get()));

    // Tab comes back to the picture after the last control, and goes on from it to the first.
    int presses = 0;
    while (!ui_test::HasFocus(dialog.get()) && presses < 20) {
        ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Tab);
        ++presses;
    }
    ASSERT_TRUE(ui_test::HasFocus(dialog.get())) << "the picture is not in the Tab order";
    EXPECT_GT(presses, 1);
    EXPECT_EQ(Pixel(shown.left + 10, shown.bottom + 2), test::kFocusMark);
    const CRect before = Frame();
    ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Right);
    EXPECT_EQ(Frame().left - before.left, std::lround(perScreenPixel));
    EXPECT_TRUE(ui_test::IsChecked(Item(IDC_PORTRAIT))) << "the arrow moved the frame, not the kind";
    ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Tab);
    EXPECT_EQ(ui_test::FocusedControl(dialog.get()), Item(IDC_PORTRAIT));
    ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::BackTab);
    EXPECT_TRUE(ui_test::HasFocus(dialog.get()));
}

// While Shrink is ticked the frame is the whole picture; unticking brings the player's frame back.
TEST_F(NewPictureTest, ShrinksFrameIsTheWholePictureAndThePlayersFrameComesBack) {
    Open(WritePicture(pictures, "picture.bmp", 600, 400, 24));
    Held::PutFrameInPicture(*dialog, CRect(100, 80, 300, 282));
    const CRect players = Frame();
    ui_test::Click(Item(IDC_SHRINK));
    EXPECT_EQ(Held::FrameAt(*dialog), kOrigin);
    const CRect drawn(Held::FrameAt(*dialog), View().ToClient(CRect(0, 0, 600, 400)).Size());
    EXPECT_EQ(Pixel(drawn.right - 1, drawn.bottom - 1), test::kBlue);
    EXPECT_EQ(Pixel(drawn.left + 300, drawn.top), test::kBlue);
    EXPECT_EQ(LineText(), "Shrink the whole 600 x 400 picture -> 124 x 125");
    // Nothing moves it while ticked.
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterF);
    ui_test::Click(Item(IDC_SHRINK));
    EXPECT_EQ(Frame(), players);
    EXPECT_EQ(Pixel(kOrigin.x + 100, kOrigin.y + 80), test::kBlue);
    EXPECT_NE(Pixel(drawn.right - 1, drawn.bottom - 1), test::kBlue);
}

// The window fits itself to the picture until the player sizes it; from then on it keeps its size and
// place through Open, Convert and Undo, and the picture refits inside.
TEST_F(NewPictureTest, AWindowThePlayerSizedKeepsItsSizeAndPlace) {
    Open(WritePicture(pictures, "first.bmp", 300, 200, 24));
    ui_test::ResizeWindow(dialog.get(), 700, 550);
    const CRect sized = WindowRect();
    const CSize sizedClient = ui_test::ClientSize(dialog.get());
    ASSERT_EQ(sizedClient, CSize(700, 550));
    Open(WritePicture(pictures, "photo.bmp", 3000, 2000, 24));
    EXPECT_EQ(WindowRect(), sized);
    EXPECT_TRUE(View().Scaled());
    EXPECT_LE(View().ShownRect().right, ui_test::ClientSize(dialog.get()).cx);
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(WindowRect(), sized);
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    EXPECT_EQ(WindowRect(), sized);
    EXPECT_EQ(ui_test::ClientSize(dialog.get()), sizedClient);

    // Maximised, it stays so.
    ui_test::MaximiseWindow(dialog.get());
    const CRect maximised = WindowRect();
    Open(WritePicture(pictures, "small.bmp", 64, 64, 24));
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(WindowRect(), maximised);
}

// Until then it fits the picture as before: a Convert to a small kind brings it back to its first size.
TEST_F(NewPictureTest, AWindowNobodySizedFitsEachPicture) {
    const CRect first = Held::InitialWindow(*dialog);
    Open(WritePicture(pictures, "picture.bmp", 600, 350, 24));
    EXPECT_EQ(WindowRect().Size(), CSize(632, 525));
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(WindowRect().Size(), first.Size());
}

}  // namespace

namespace {

// A wider window gives the line under the buttons its width, the scale staying at its right end.
TEST_F(NewPictureTest, TheLineUnderTheButtonsTakesTheWindowsWidth) {
    const CRect line = ui_test::ControlRect(Item(IDC_FRAME_LINE));
    const CRect scale = ui_test::ControlRect(Item(IDC_VIEW_SCALE));
    const CSize smallest = ui_test::ClientSize(dialog.get());
    ui_test::ResizeWindow(dialog.get(), smallest.cx + 200, smallest.cy + 50);
    const LONG wider = ui_test::ClientSize(dialog.get()).cx - smallest.cx;
    ASSERT_GT(wider, 0);
    EXPECT_EQ(ui_test::ControlRect(Item(IDC_FRAME_LINE)), CRect(line.left, line.top, line.right + wider, line.bottom));
    EXPECT_EQ(ui_test::ControlRect(Item(IDC_VIEW_SCALE)), CRect(scale.left + wider, scale.top, scale.right + wider, scale.bottom));
    ui_test::ResizeWindow(dialog.get(), 100, 100);
    EXPECT_EQ(ui_test::ControlRect(Item(IDC_FRAME_LINE)), line);
}

}  // namespace
