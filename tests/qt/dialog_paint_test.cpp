// Painting: the dialog's client surface holds what OnPaint drew, the background where an
// invalidation erased, and its old pixels elsewhere; the surface is what the window shows.
#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"
#include "tests/qt/test_dialog.h"

namespace {

// Single pixels of the dialog's surface are compared with the frame colour or the background after
// various invalidations. A test sets dialog.frame, which OnPaint draws, and invalidates; reading
// the surface or a pixel then carries out the pending paint, so no explicit update is needed.
// PaintFrameAt wraps these steps for the usual starting picture. CIconicDialog replaces OnPaint
// while minimised, to check the icon's place and pixels.
constexpr DWORD kBlue = 0x000000FF;  // kFrameColour as a surface pixel (0x00RRGGBB)

class PaintTest : public DialogTest {
protected:
    DWORD Pixel(int x, int y) { return ui_test::PaintedPixel(&dialog, x, y); }
    DWORD Background() { return ui_test::BackgroundColour(&dialog); }
    // Draws the frame at `rect` with a whole-window repaint that erases.
    void PaintFrameAt(const CRect& rect) {
        dialog.frame = rect;
        dialog.Invalidate(TRUE);
        // The result is dropped; asking for the surface is what makes the paint happen now, before
        // the test changes the frame again.
        ui_test::PaintedSurface(&dialog);
    }
};

TEST_F(PaintTest, TheSurfaceStartsAsTheBackground) {
    EXPECT_GE(ui_test::PaintCount(&dialog), 1);
    const BitmapObject* surface = ui_test::PaintedSurface(&dialog);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->width, 536);
    ASSERT_EQ(surface->height, 452);
    for (DWORD pixel : surface->pixels) ASSERT_EQ(pixel, Background());
    // If the two colours were equal, the other pixel checks could not tell a drawn frame from an
    // erased one.
    EXPECT_NE(Background(), kBlue);
}

TEST_F(PaintTest, HoldsWhatOnPaintDrew) {
    PaintFrameAt(CRect(12, 115, 136, 240));
    // The right and bottom of a CRect lie outside it: for (12, 115, 136, 240) the last column is
    // 135 and the last row 239. The frame is one pixel thick, so (13, 116) is background already.
    const struct {
        int x, y;
        bool onFrame;
    } cases[] = {
        {12, 115, true}, {135, 115, true}, {12, 239, true}, {135, 239, true}, {70, 115, true},
        {136, 115, false}, {12, 240, false}, {13, 116, false}, {11, 114, false}, {70, 177, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.onFrame ? kBlue : Background()) << c.x << "," << c.y;
}

TEST_F(PaintTest, WithoutErasingTheOldPixelsStay) {
    PaintFrameAt(CRect(12, 115, 136, 240));
    dialog.frame = CRect(40, 150, 100, 200);
    dialog.Invalidate(FALSE);
    // (12, 115) lies outside the new frame, so nothing has drawn over it and the old blue shows
    // through.
    EXPECT_EQ(Pixel(12, 115), kBlue) << "the old frame was not erased";
    EXPECT_EQ(Pixel(40, 150), kBlue);

    // Erasing clears both frames, and the paint that follows draws the current one again.
    dialog.Invalidate(TRUE);
    EXPECT_EQ(Pixel(12, 115), Background());
    EXPECT_EQ(Pixel(40, 150), kBlue);
}

TEST_F(PaintTest, ARectangleInvalidationErasesOnlyThatRectangle) {
    PaintFrameAt(CRect(12, 115, 136, 240));
    dialog.frame = CRect(300, 300, 310, 310);
    // Covers x from 0 to 79, so the old frame's left edge at 12 is erased and its right edge at
    // 135 is not.
    CRect part(0, 100, 80, 260);  // covers the old frame's left part only
    dialog.InvalidateRect(part, TRUE);
    EXPECT_EQ(Pixel(12, 115), Background()) << "inside the rectangle: erased";
    EXPECT_EQ(Pixel(135, 115), kBlue) << "outside: kept";
    // Unlike a Windows paint DC, which clips to the invalid area, this one lets the frame at (300,
    // 300) through although it lies outside the rectangle.
    EXPECT_EQ(Pixel(300, 300), kBlue) << "the paint draws wherever OnPaint draws";
}

TEST_F(PaintTest, NothingIsPaintedWhenNothingIsInvalid) {
    const int before = ui_test::PaintCount(&dialog);
    ui_test::PaintedSurface(&dialog);
    dialog.UpdateWindow();
    EXPECT_EQ(ui_test::PaintCount(&dialog), before);
    dialog.Invalidate(FALSE);
    dialog.UpdateWindow();
    EXPECT_EQ(ui_test::PaintCount(&dialog), before + 1) << "UpdateWindow paints at once";
    // RedrawWindow with its default arguments invalidates and paints in one call, so the count
    // rises without an Invalidate before it.
    dialog.RedrawWindow();
    EXPECT_EQ(ui_test::PaintCount(&dialog), before + 2);
}

TEST_F(PaintTest, TheWindowShowsTheSurfaceUnderItsControls) {
    PaintFrameAt(CRect(12, 115, 136, 240));
    ui_test::ProcessEvents();
    EXPECT_EQ(ui_test::ShownPixel(&dialog, 12, 115), kBlue);
    EXPECT_EQ(ui_test::ShownPixel(&dialog, 70, 177), Background());
    // Surface pixels have the form 0x00RRGGBB, so a value with its top byte set cannot be mistaken
    // for a colour.
    EXPECT_EQ(ui_test::ShownPixel(&dialog, 600, 0), 0xFFFFFFFFu) << "outside the client area";
}

TEST_F(PaintTest, EraseIconBackgroundFillsTheSurfaceWithTheBackground) {
    PaintFrameAt(CRect(12, 115, 136, 240));
    CDC* dc = dialog.GetDC();
    EXPECT_EQ(dialog.SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc->m_hDC)), 1);
    dialog.ReleaseDC(dc);
    // Nothing was invalidated after the fill, so this read triggers no repaint that would bring
    // the frame back.
    EXPECT_EQ(Pixel(12, 115), Background());
}

TEST_F(PaintTest, GrowingTheWindowKeepsThePixelsAndErasesTheNewPart) {
    PaintFrameAt(CRect(12, 115, 136, 240));
    // With an empty frame, blue found afterwards can only be an old pixel that was kept.
    dialog.frame = CRect();  // the next paints draw nothing
    CRect outer;
    dialog.GetWindowRect(outer);
    outer.right += 100;
    dialog.MoveWindow(outer, FALSE);
    EXPECT_EQ(ui_test::PaintedSurface(&dialog)->width, 636);
    EXPECT_EQ(Pixel(12, 115), kBlue) << "not repainted: kept";
    // The client area grows from 536 to 636 pixels, so x = 600 lies in the new strip.
    EXPECT_EQ(Pixel(600, 10), Background());
}

// Paints the minimised window the way the program does: the icon centred in the client area.
class CIconicDialog : public CTestDialog {
public:
    HICON icon = nullptr;

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

// Naming CTestDialog as the base lets messages without an entry here go on to its map.
BEGIN_MESSAGE_MAP(CIconicDialog, CTestDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CIconicDialog::OnPaint() {
    // The choice is made before a CPaintDC exists, because its constructor begins the paint and
    // validates the window, which would leave the base handler nothing to paint.
    if (!IsIconic()) {
        CTestDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(client);
    // The added 1 rounds an odd remainder up: a width of 537 with a 32 pixel icon gives 506 / 2 =
    // 253, where plain halving would give 252.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    // The message above has filled the background, so the paint structure is marked as having no
    // erase left to do.
    dc.m_ps.fErase = FALSE;
    ::DrawIcon(dc, x, y, icon);
}

TEST(MinimisedDialog, IsIconicAndPaintsItsIconCentred) {
    CIconicDialog dialog;
    dialog.icon = AfxGetApp()->LoadIcon(128);
    dialog.frame = CRect(12, 115, 136, 240);
    ASSERT_TRUE(dialog.Create(102));
    ui_test::ProcessEvents();
    EXPECT_FALSE(dialog.IsIconic());
    dialog.ShowWindow(SW_MINIMIZE);
    EXPECT_TRUE(dialog.IsIconic());
    dialog.RedrawWindow();
    // 505 / 2 = 252 and, for the top, 421 / 2 = 210 after integer division.
    const int left = (536 - 32 + 1) / 2;
    const int top = (452 - 32 + 1) / 2;
    const DWORD background = ui_test::BackgroundColour(&dialog);
    EXPECT_EQ(ui_test::PaintedPixel(&dialog, 12, 115), background) << "only the icon is drawn";
    int iconPixels = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x);
            // A non-zero mask entry marks a transparent pixel; the icon's colour is not drawn
            // there, so there is nothing to compare.
            if (dialog.icon->mask[at] != 0) continue;
            ++iconPixels;
            ASSERT_EQ(ui_test::PaintedPixel(&dialog, left + x, top + y), dialog.icon->colours[at]) << x << "," << y;
        }
    // Guards against a fully transparent icon, for which the loop would pass without a single
    // comparison.
    EXPECT_GT(iconPixels, 0);
    dialog.ShowWindow(SW_RESTORE);
    EXPECT_FALSE(dialog.IsIconic());
    dialog.DestroyWindow();
}

}  // namespace
