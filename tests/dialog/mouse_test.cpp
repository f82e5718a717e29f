// Dragging the crop frame, the pointer shapes, and the click on the logo.
#include "dialog_fixture.h"
#include "platform/gdi/icon.h"
#include "platform/shell/shell.h"

namespace {

using test::kOrigin;
using test::Held;

using test::DialogTest;

// Records what the program asks the desktop to open, and opens nothing.
struct OpenedAddresses : ShellBackend {
    std::vector<std::pair<std::string, int>> opened;
    OpenedAddresses() { SetShellBackend(this); }
    ~OpenedAddresses() override { SetShellBackend(nullptr); }
    INT_PTR OpenDocument(const std::string& file, int nShowCmd) override {
        opened.emplace_back(file, nShowCmd);
        return 42;
    }
    UINT StartCommandLine(const std::string&, int) override { return 33; }
};

class MouseTest : public DialogTest {
protected:
    void Drag(int fromX, int fromY, std::initializer_list<std::pair<int, int>> path) {
        ui_test::MousePress(dialog.get(), fromX, fromY);
        for (auto [x, y] : path) ui_test::MouseMove(dialog.get(), x, y, true);
    }
    int Pointer() { return ui_test::PointerShape(dialog.get()); }
    // As the user sets it: a click on the Shrink box.
    void SetShrink(bool on) {
        if (ShrinkSet() != on) ui_test::Click(Item(IDC_SHRINK));
        ASSERT_EQ(ShrinkSet(), on);
    }
    OpenedAddresses shell;
};

TEST_F(MouseTest, AnImageOfTheFramesSizeDragsButCannotMove) {
    ShowUserImage(124, 125, "exact.bmp");
    ui_test::MouseMove(dialog.get(), 60, 180);
    EXPECT_EQ(Pointer(), IDC_ARROW) << "the image is not larger than the frame";
    ui_test::MousePress(dialog.get(), 60, 180);
    EXPECT_TRUE(Dragging());
    EXPECT_EQ(Pointer(), IDC_SIZEALL);
    ui_test::MouseMove(dialog.get(), 90, 220, true);
    EXPECT_EQ(FrameAt(), kOrigin);
    ui_test::MouseRelease(dialog.get(), 90, 220);
    EXPECT_FALSE(Dragging());
    EXPECT_EQ(Pointer(), IDC_ARROW);
}

TEST_F(MouseTest, AWideLowImageMovesTheFrameOnlySideways) {
    ShowUserImage(500, 100, "wide.bmp");
    ui_test::MouseMove(dialog.get(), 30, 150);
    EXPECT_EQ(Pointer(), IDC_SIZENWSE);
    Drag(30, 150, {{80, 220}});
    EXPECT_EQ(FrameAt(), CPoint(62, kOrigin.y));
    // The frame is taller than the image: the strip below the image is erased, not left with old frames.
    const DWORD background = ui_test::BackgroundColour(dialog.get());
    EXPECT_EQ(Pixel(20, 250), background);
    EXPECT_EQ(Pixel(62, 259), test::kBlue);
    ui_test::MouseRelease(dialog.get(), 80, 220);
}

TEST_F(MouseTest, TheFrameIsHeldOnTheImageAtAllFourEdges) {
    ShowUserImage(400, 300, "big.bmp");  // frame 124 x 125: X in 12..288, Y in 135..310
    Drag(50, 170, {{530, 445}});
    EXPECT_EQ(FrameAt(), kOrigin + CSize(400 - 124, 300 - 125)) << "right and bottom";
    ui_test::MouseMove(dialog.get(), 1, 1, true);
    EXPECT_EQ(FrameAt(), kOrigin) << "left and top";
    ui_test::MouseRelease(dialog.get(), 20, 140);
}

TEST_F(MouseTest, AMoveBackAfterTheClampMovesTheFrameAtOnce) {
    ShowUserImage(400, 300, "big.bmp");
    // From x 100 the frame stops at the right edge after 276 pixels; 30 further are taken back.
    Drag(100, 170, {{100 + 276, 170}, {100 + 276 + 30, 170}});
    EXPECT_EQ(FrameAt().x, 288);
    ui_test::MouseMove(dialog.get(), 100 + 276 + 20, 170, true);
    EXPECT_EQ(FrameAt().x, 278);
    ui_test::MouseRelease(dialog.get(), 100 + 276 + 20, 170);
}

TEST_F(MouseTest, PressesThatStartNoDrag) {
    struct Case {
        const char* name;
        int width, height;
        bool shrink;
        int x, y;
    };
    for (const Case c : {Case{"outside the frame", 400, 300, false, 300, 320},
                         Case{"with Shrink set", 400, 300, true, 50, 170},
                         Case{"image smaller than the frame both ways", 100, 100, false, 50, 170},
                         Case{"on the frame's right edge (outside)", 400, 300, false, 136, 170}}) {
        ShowUserImage(c.width, c.height, "picture.bmp");
        SetShrink(c.shrink);
        ui_test::MousePress(dialog.get(), c.x, c.y);
        EXPECT_FALSE(Dragging()) << c.name;
        ui_test::MouseMove(dialog.get(), c.x + 40, c.y + 40, true);
        EXPECT_EQ(FrameAt(), kOrigin) << c.name;
        ui_test::MouseRelease(dialog.get(), c.x + 40, c.y + 40);
    }
}

TEST_F(MouseTest, APressAndReleaseWithoutMoveEndsTheDrag) {
    ShowUserImage(400, 300, "big.bmp");
    ui_test::MousePress(dialog.get(), 50, 170);
    ASSERT_TRUE(Dragging());
    ui_test::MouseRelease(dialog.get(), 50, 170);
    EXPECT_FALSE(Dragging());
    EXPECT_EQ(Pointer(), IDC_SIZEWE) << "the image is larger than the frame and the release is in it";
    EXPECT_EQ(Held::CursorSet(*dialog), ::LoadCursor(nullptr, IDC_SIZEWE));
}

TEST_F(MouseTest, PointerShapesOverTheLogoAndTheFrame) {
    ShowUserImage(400, 300, "big.bmp");
    struct Case {
        int x, y;
        int shape;
    };
    for (const Case c : {Case{0, 0, IDC_HAND_POINTER}, Case{321, 76, IDC_HAND_POINTER}, Case{322, 40, IDC_ARROW},
                         Case{100, 77, IDC_ARROW}, Case{50, 170, IDC_SIZENWSE}, Case{300, 320, IDC_ARROW}}) {
        ui_test::MouseMove(dialog.get(), c.x, c.y);
        EXPECT_EQ(Pointer(), c.shape) << c.x << "," << c.y;
    }
    SetShrink(true);
    ui_test::MouseMove(dialog.get(), 50, 170);
    EXPECT_EQ(Pointer(), IDC_ARROW) << "with Shrink set the frame shows the arrow";
}

TEST_F(MouseTest, AReleaseOverTheLogoOpensTheWebSiteUnlessItEndsADrag) {
    ui_test::MousePress(dialog.get(), 300, 320);  // no drag: the template is not larger than the frame
    ui_test::MouseRelease(dialog.get(), 100, 40);
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0].second, SW_SHOWMAXIMIZED);
    EXPECT_EQ(shell.opened[0].first.rfind("https://", 0), 0u) << shell.opened[0].first;

    ShowUserImage(400, 300, "big.bmp");
    ui_test::MousePress(dialog.get(), 50, 170);
    ASSERT_TRUE(Dragging());
    // The pointer leaves through the top: the dialog still sees the release over the logo.
    ui_test::MouseMove(dialog.get(), 50, 60, true);
    ui_test::MouseRelease(dialog.get(), 50, 60);
    EXPECT_EQ(shell.opened.size(), 1u) << "a release that ends a drag opens nothing";
}

// Opens nothing: no opener, and no program registered for web pages can be started.
struct NothingOpens : ShellBackend {
    int attempts = 0;
    NothingOpens() { SetShellBackend(this); }
    ~NothingOpens() override { SetShellBackend(nullptr); }
    INT_PTR OpenDocument(const std::string&, int) override {
        ++attempts;
        return SE_ERR_NOASSOC;
    }
    UINT StartCommandLine(const std::string&, int) override {
        ++attempts;
        return 0;
    }
};

TEST_F(MouseTest, AWebLinkThatCannotBeOpenedSaysSoAndShowsTheAddress) {
    test::CapturedMessages messages;
    NothingOpens nothing;
    ui_test::MousePress(dialog.get(), 100, 40);
    ui_test::MouseRelease(dialog.get(), 100, 40);
    EXPECT_GE(nothing.attempts, 1);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("could not be opened"), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find("https://www.orvane.example/varnhold/"), std::string::npos) << messages.texts[0];
    EXPECT_EQ(dialog->GetEndDialogResult(), -1);

    // When it opens, nothing is said.
    messages.texts.clear();
    SetShellBackend(&shell);
    ui_test::MousePress(dialog.get(), 100, 40);
    ui_test::MouseRelease(dialog.get(), 100, 40);
    EXPECT_EQ(shell.opened.size(), 1u);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(MouseTest, AReleaseOutsideTheClientAreaEndsTheDrag) {
    ShowUserImage(400, 300, "big.bmp");
    for (auto [x, y] : {std::pair{5000, 170}, {-40, 170}, {100, -30}, {100, 2000}}) {
        PutFrameAt(kOrigin);
        ui_test::MousePress(dialog.get(), 50, 170);
        ui_test::MouseMove(dialog.get(), 60, 170, true);
        ASSERT_EQ(FrameAt().x, 22);
        ui_test::MouseRelease(dialog.get(), x, y);
        EXPECT_FALSE(Dragging()) << x << "," << y;
        EXPECT_EQ(Pointer(), IDC_ARROW) << "released away from the frame";
        const CPoint frameAtRelease = FrameAt();
        // Back over the client area without a button: the frame stays where the drag left it.
        ui_test::MouseMove(dialog.get(), 200, 220, false);
        EXPECT_EQ(FrameAt(), frameAtRelease) << x << "," << y;
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(MouseTest, HeldOutsideTheWindowTheFrameFollowsToThePicturesEdge) {
    // Larger than the screen: shown scaled down, and the pointer leaves the window during the drag.
    ShowUserImage(1200, 900, "huge.bmp");
    const PictureView& view = Held::View(*dialog);
    ASSERT_TRUE(view.Scaled());
    auto frameAt = [&] { return Held::FrameInPicture(*dialog).TopLeft(); };
    const CPoint press = view.ToClient(CPoint(40, 40));
    Drag(press.x, press.y, {{300, 320}, {5000, 5000}});
    EXPECT_EQ(frameAt(), CPoint(1200 - 124, 900 - 125)) << "right and bottom";
    ui_test::MouseMove(dialog.get(), -800, -800, true);
    EXPECT_EQ(frameAt(), CPoint(0, 0)) << "left and top";
    // Still outside, back by (300, 200) window pixels: the frame comes back by as many picture pixels.
    ui_test::MouseMove(dialog.get(), -800 + 300, -800 + 200, true);
    const CPoint back = CPoint(0, 0) + (view.ToPicture(CPoint(-500, -600)) - view.ToPicture(CPoint(-800, -800)));
    EXPECT_GT(back.x, 300) << "more picture pixels than window pixels";
    EXPECT_EQ(frameAt(), back);
    ui_test::MouseRelease(dialog.get(), -500, -600);
    EXPECT_FALSE(Dragging());
    ui_test::MouseMove(dialog.get(), 100, 120, false);
    EXPECT_EQ(frameAt(), back) << "the release ended it";
}

TEST_F(MouseTest, AMoveWithoutTheButtonEndsADragWhoseReleaseWasMissed) {
    ShowUserImage(400, 300, "big.bmp");
    ui_test::MousePress(dialog.get(), 50, 170);
    ASSERT_TRUE(Dragging());
    ReleaseCapture();  // taken away, as another program's grab would
    ui_test::MouseRelease(dialog.get(), 5000, 170);  // not seen
    ui_test::MouseMove(dialog.get(), 100, 170, false);
    EXPECT_FALSE(Dragging());
    EXPECT_EQ(FrameAt(), kOrigin) << "a move without the button moves nothing";
}

TEST_F(MouseTest, TheMovingFrameLeavesNoTrailOfItsOutline) {
    struct Case {
        const char* name;
        int width, height;
        CPoint from, to;
        CPoint oldOutline;  // a pixel of the outline before the move
    };
    // The outline of a frame at the picture's top-left lies outside the picture, on the background.
    for (const Case c : {Case{"inside the picture", 400, 300, {60, 190}, {90, 210}, {59, 189}},
                         Case{"from the picture's corner", 400, 300, kOrigin, {52, 175}, {11, 134}}}) {
        ShowUserImage(c.width, c.height, "night.bmp");  // black
        PutFrameAt(c.from);
        dialog->Invalidate(TRUE);
        ASSERT_EQ(Pixel(c.oldOutline.x, c.oldOutline.y), test::kFrameOutline) << c.name;
        const CPoint press(c.from.x + 20, c.from.y + 20);
        Drag(press.x, press.y, {{press.x + (c.to.x - c.from.x), press.y + (c.to.y - c.from.y)}});
        ui_test::MouseRelease(dialog.get(), press.x + (c.to.x - c.from.x), press.y + (c.to.y - c.from.y));
        ASSERT_EQ(FrameAt(), c.to) << c.name;
        const bool onPicture = c.oldOutline.x >= kOrigin.x && c.oldOutline.y >= kOrigin.y;
        EXPECT_EQ(Pixel(c.oldOutline.x, c.oldOutline.y), onPicture ? 0x000000u : ui_test::BackgroundColour(dialog.get()))
            << c.name;
        EXPECT_EQ(Pixel(c.to.x - 1, c.to.y - 1), test::kFrameOutline) << c.name;
        EXPECT_EQ(Pixel(c.to.x, c.to.y), test::kBlue) << c.name;
    }
}

}  // namespace
