// Size and depth transforms: cutting by bytes, and resampling and depth conversion through the device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "image/dib.h"
#include "image/image_palette.h"
#include "platform/framework/cwnd.h"
#include "platform/gdi/window_dc.h"
#include "test_helpers.h"

namespace {

// The pixel byte at column x of row y counted from the top of an image of 1 byte per pixel.
BYTE At(CDIB& dib, int x, int y) {
    // Rows are stored bottom first, so row y from the top sits at height - 1 - y: in a 30-row
    // image the top row is stored row 29.
    return dib.Bits()[static_cast<std::size_t>(dib.GetHeight() - 1 - y) * dib.GetBytesPerLine() + x];
}

// An 8-bit image whose pixel at (x, y from the top) is (x + 3y) mod 251 + 1, never 0.
std::unique_ptr<CDIB> Numbered(int width, int height) {
    auto dib = test::Image8(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib->Bits()[static_cast<std::size_t>(height - 1 - y) * dib->GetBytesPerLine() + x] =
                static_cast<BYTE>((x + 3 * y) % 251 + 1);
    for (int i = 0; i < 256; ++i) dib->Colors()[i] = RGBQUAD{static_cast<BYTE>(i), 1, 2, 0};
    dib->Header()->biClrUsed = 256;
    return dib;
}
// Must stay the same formula as in Numbered. Zero is kept out of the pattern so that a 0 after a
// crop means a pixel that was not copied. At (176, 75) it gives 401 mod 251 + 1 = 151.
BYTE NumberedAt(int x, int y) { return static_cast<BYTE>((x + 3 * y) % 251 + 1); }

std::unique_ptr<CImagePalette> ProgramPalette() {
    CDIB portrait;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_TRUE(portrait.LoadFromResource(131));
    auto palette = std::make_unique<CImagePalette>();
    EXPECT_TRUE(palette->CreatePaletteFromDIB(&portrait));
    return palette;
}

// Crop holds each offset between 0 and the image size minus the frame size. For 300 x 200 cut to
// 124 x 125 the limits are 176 and 75, so (500, 90) becomes (176, 75). Where the image is smaller
// than the frame the limit is 0, and the rest of the frame, to the right and below, is filled with
// zeros.
TEST(DibCrop, CutsAndExtendsByTheFrame) {
    struct Case {
        const char* name;
        int width, height;        // the image
        int newWidth, newHeight;  // the frame
        int xOffset, yOffset;
        int sourceX, sourceY;     // where the copied corner comes from, as the offsets are held
    };
    const Case cases[] = {
        {"own size at the origin", 40, 30, 40, 30, 0, 0, 0, 0},
        {"300 x 200 to 124 x 125 at (10, 20)", 300, 200, 124, 125, 10, 20, 10, 20},
        {"100 x 50 to 124 x 125", 100, 50, 124, 125, 0, 0, 0, 0},
        {"60 x 60 to 64 x 64", 60, 60, 64, 64, 0, 0, 0, 0},
        {"offsets past the right and bottom are held inside", 300, 200, 124, 125, 500, 90, 176, 75},
        {"negative offsets are held at the corner", 300, 200, 124, 125, -7, -3, 0, 0},
        {"wider than the frame, lower than it", 500, 100, 124, 125, 30, 10, 30, 0},
    };
    for (const Case& c : cases) {
        auto dib = Numbered(c.width, c.height);
        const std::vector<RGBQUAD> table(dib->Colors(), dib->Colors() + 256);
        dib->Crop(c.newWidth, c.newHeight, c.xOffset, c.yOffset);
        ASSERT_EQ(dib->GetWidth(), c.newWidth) << c.name;
        ASSERT_EQ(dib->GetHeight(), c.newHeight) << c.name;
        const int stride = (c.newWidth + 3) & ~3;
        EXPECT_EQ(dib->GetBytesPerLine(), stride) << c.name;
        EXPECT_EQ(dib->Header()->biSizeImage, static_cast<DWORD>(stride * c.newHeight)) << c.name;
        EXPECT_EQ(dib->BitsSize(), static_cast<std::size_t>(stride * c.newHeight)) << c.name;
        EXPECT_EQ(dib->Header()->biClrUsed, 256u) << c.name;
        EXPECT_EQ(std::memcmp(dib->Colors(), table.data(), 1024), 0) << c.name;
        // In the last case 124 of the 500 columns and all 100 rows are copied, which leaves 25
        // rows of zeros at the bottom.
        const int copiedWidth = std::min(c.newWidth, c.width), copiedHeight = std::min(c.newHeight, c.height);
        for (int y = 0; y < c.newHeight; ++y)
            for (int x = 0; x < c.newWidth; ++x) {
                const BYTE expected = x < copiedWidth && y < copiedHeight ? NumberedAt(c.sourceX + x, c.sourceY + y) : 0;
                ASSERT_EQ(At(*dib, x, y), expected) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(DibCrop, TrueColourOffsetCountsThreeBytesAPixel) {
    // The working depth matters here only while the constructor runs. It goes back to 8 at once
    // because the static is shared with other tests.
    CDIB::s_nWorkingDepth = 24;
    CDIB dib;
    CDIB::s_nWorkingDepth = 8;
    for (std::size_t i = 0; i < dib.BitsSize(); ++i) dib.Bits()[i] = static_cast<BYTE>(i);
    const int stride = dib.GetBytesPerLine();  // 48
    // Column 5 starts at byte 15, and 4 pixels fill 12 bytes, already a multiple of four, so the
    // new rows carry no fill. Byte values wrap at 256 in the pattern and in the expected value
    // alike.
    dib.Crop(4, 16, 5, 0);
    ASSERT_EQ(dib.GetBytesPerLine(), 12);
    for (int row = 0; row < 16; ++row)
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(dib.Bits()[row * 12 + i], static_cast<BYTE>(row * stride + 15 + i)) << row << "," << i;
}

// At 4 bits, x 4 is byte 2, and the top 4 of 8 rows are stored rows 4 to 7, so the copy starts at
// byte 4 * 12 + 2 = 50. At 1 bit, x 9 falls inside byte 1 and the copy starts with that whole
// byte, at pixel 8: the offset is rounded down and no bits are shifted.
TEST(DibCrop, PackedPathsCopyWholeBytes) {
    struct Case {
        int depth;
        int width, height, newWidth, newHeight, xOffset;
        std::size_t newStride;
        std::size_t firstSourceByte;  // of the bottom copied row
    };
    // 4 bits: 20 x 8, stride 12. Cut 6 x 4 at x 4 from the top rows: source rows 4..7 from the bottom.
    // 1 bit: 40 x 8, stride 8. Cut 16 x 8 at x 9: byte 1 of each row.
    for (const Case c : {Case{4, 20, 8, 6, 4, 4, 4, 4 * 12 + 2}, Case{1, 40, 8, 16, 8, 9, 4, 1}}) {
        CDIB::s_nWorkingDepth = c.depth;
        CDIB dib;
        CDIB::s_nWorkingDepth = 8;
        const int oldStride = static_cast<int>(CDIB::StrideFor(c.width, c.depth));
        dib.Install(test::BlockFrom(test::InfoHeader(c.width, c.height, static_cast<WORD>(c.depth), 0, 16)),
                    HeapBlock::Allocate(static_cast<std::size_t>(oldStride) * c.height));
        // Neither buffer is longer than 96 bytes, so i + 1 never wraps to 0 and a 0 in the result
        // is fill.
        for (std::size_t i = 0; i < dib.BitsSize(); ++i) dib.Bits()[i] = static_cast<BYTE>(i + 1);
        dib.Crop(c.newWidth, c.newHeight, c.xOffset, 0);
        ASSERT_EQ(dib.GetWidth(), c.newWidth) << c.depth;
        ASSERT_EQ(static_cast<std::size_t>(dib.GetBytesPerLine()), c.newStride) << c.depth;
        ASSERT_EQ(dib.Header()->biSizeImage, c.newStride * c.newHeight) << c.depth;
        // Rounded up to whole bytes: 6 pixels of 4 bits take 3 bytes, 16 pixels of 1 bit take 2.
        // What is left of each 4-byte row must be 0.
        const std::size_t copied = (c.newWidth * c.depth + 7) / 8;
        for (int row = 0; row < c.newHeight; ++row)
            for (std::size_t i = 0; i < c.newStride; ++i) {
                const BYTE expected = i < copied ? static_cast<BYTE>(c.firstSourceByte + row * oldStride + i + 1) : 0;
                ASSERT_EQ(dib.Bits()[row * c.newStride + i], expected) << c.depth << " row " << row << " byte " << i;
            }
    }
}

TEST(DibCrop, NonPositiveSizesChangeNothing) {
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-5, 10}, std::pair{10, -1}}) {
        auto dib = Numbered(20, 20);
        const BYTE* bits = dib->Bits();
        dib->Crop(w, h, 0, 0);
        EXPECT_EQ(dib->Bits(), bits);
        EXPECT_EQ(dib->GetWidth(), 20);
        EXPECT_EQ(dib->GetHeight(), 20);
    }
}

// ---- through the device -------------------------------------------------------------------------

TEST(DibResample, GivesTheNewSizeOnTheProgramPaletteInItsOrder) {
    auto palette = ProgramPalette();
    auto dib = Numbered(640, 480);
    dib->Resample(124, 125, CWnd::GetDesktopWindow(), palette.get());
    EXPECT_EQ(dib->GetWidth(), 124);
    EXPECT_EQ(dib->GetHeight(), 125);
    EXPECT_EQ(dib->Header()->biBitCount, 8);
    EXPECT_EQ(dib->Header()->biSizeImage, 15500u);
    EXPECT_EQ(dib->BitsSize(), 15500u);
    EXPECT_EQ(dib->Header()->biClrUsed, 256u);
    // The transform must not leave the shared working depth changed, since images made later take
    // their depth from it.
    EXPECT_EQ(CDIB::s_nWorkingDepth, 8);
    std::vector<PALETTEENTRY> entries(256);
    palette->GetPaletteEntries(0, 256, entries.data());
    // Entry i must match the palette's entry i, since the pixels now hold palette numbers and
    // would show wrong colours under another order.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(dib->Colors()[i].rgbRed, entries[i].peRed) << i;
        ASSERT_EQ(dib->Colors()[i].rgbGreen, entries[i].peGreen) << i;
        ASSERT_EQ(dib->Colors()[i].rgbBlue, entries[i].peBlue) << i;
    }
}

TEST(DibResample, ShrinkingAveragesTheSourcePixels) {
    auto palette = ProgramPalette();
    auto dib = test::Image8(2, 2);
    dib->Colors()[0] = RGBQUAD{0, 0, 0, 0};
    dib->Colors()[1] = RGBQUAD{255, 255, 255, 0};
    // Two black and two white pixels average to middle grey. Picking a single source pixel would
    // give black or white instead.
    const BYTE checkerboard[8] = {0, 1, 0, 0, 1, 0, 0, 0};  // rows of stride 4
    std::memcpy(dib->Bits(), checkerboard, 8);
    dib->Resample(1, 1, CWnd::GetDesktopWindow(), palette.get());
    ASSERT_EQ(dib->GetWidth(), 1);
    // the palette's nearest to middle grey: (128,128,128) is entry 248
    EXPECT_EQ(dib->Bits()[0], palette->GetNearestPaletteIndex(RGB(128, 128, 128)));
    EXPECT_NE(dib->Bits()[0], 0);
    EXPECT_NE(dib->Bits()[0], 255);
}

TEST(DibConvertDepth, TrueColourBecomesNearestProgramPaletteEntries) {
    auto palette = ProgramPalette();
    std::vector<PALETTEENTRY> entries(256);
    palette->GetPaletteEntries(0, 256, entries.data());
    CDIB dib;
    CDIB::s_nWorkingDepth = 24;
    // CreateBlank takes its depth from the static, so the image constructed at the old depth
    // becomes 24 bits here.
    ASSERT_TRUE(dib.CreateBlank(100, 10));
    CDIB::s_nWorkingDepth = 8;
    // Every palette colour exactly (first 256 pixels), then random colours.
    std::mt19937 random(3);
    std::vector<COLORREF> colours;
    for (int i = 0; i < 1000; ++i) {
        const PALETTEENTRY e = entries[i % 256];
        colours.push_back(i < 256 ? RGB(e.peRed, e.peGreen, e.peBlue)
                                  : RGB(random() & 0xFF, random() & 0xFF, random() & 0xFF));
    }
    const int stride = dib.GetBytesPerLine();
    for (int i = 0; i < 1000; ++i) {
        // Pixels are three bytes in the order blue, green, red, 100 to a row. Pixel 256 is column
        // 56 of stored row 2, at byte 2 * 300 + 168 = 768.
        BYTE* p = dib.Bits() + (i / 100) * stride + (i % 100) * 3;
        p[0] = GetBValue(colours[i]), p[1] = GetGValue(colours[i]), p[2] = GetRValue(colours[i]);
    }

    dib.ConvertDepth(8, CWnd::GetDesktopWindow(), palette.get());
    ASSERT_EQ(dib.Header()->biBitCount, 8);
    EXPECT_EQ(dib.GetWidth(), 100);
    EXPECT_EQ(dib.GetHeight(), 10);
    EXPECT_EQ(dib.Header()->biSizeImage, 1000u);
    EXPECT_EQ(dib.Header()->biClrUsed, 256u);
    for (int i = 0; i < 1000; ++i) {
        const BYTE index = dib.Bits()[(i / 100) * 100 + i % 100];
        if (i < 256) {
            // This can hold only as long as no two palette entries share a colour, because a
            // shared colour would come back under one number for both.
            ASSERT_EQ(index, i) << "an exact colour keeps its entry";
        } else {
            ASSERT_EQ(index, palette->GetSafeHandle()->NearestIndexPlain(colours[i])) << i;
        }
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dib.Colors()[i].rgbRed, entries[i].peRed);
}

TEST(DibDeviceTransforms, WithoutWindowOrBitmapNothingChanges) {
    auto palette = ProgramPalette();
    // A null window falls back to the foreground window, so the calls below do nothing only if
    // there is none. A window left set by another test would stop this one here.
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    auto dib = Numbered(30, 20);
    const BYTE* bits = dib->Bits();
    dib->Resample(10, 10, nullptr, palette.get());
    dib->ConvertDepth(8, nullptr, palette.get());
    EXPECT_EQ(dib->Bits(), bits);
    EXPECT_EQ(dib->GetWidth(), 30);

    HDC dc = CreateCompatibleDC(nullptr);
    // With no bitmap to read from, ReadBack returns 0 and keeps the old buffer and size.
    EXPECT_EQ(dib->ReadBack(nullptr, dc), 0);
    DeleteDC(dc);
    EXPECT_EQ(dib->Bits(), bits);
    EXPECT_EQ(dib->GetHeight(), 20);
}

TEST(DibDeviceTransforms, TheForegroundWindowIsUsedWhenNoneIsGiven) {
    auto palette = ProgramPalette();
    SetForegroundWindowObject(GetDesktopWindow());
    auto dib = Numbered(30, 20);
    dib->Resample(10, 5, nullptr, palette.get());
    // Cleared before the checks so that the foreground window, which is global, does not reach
    // other tests; the one above asserts that it is null.
    SetForegroundWindowObject(nullptr);
    EXPECT_EQ(dib->GetWidth(), 10);
    EXPECT_EQ(dib->GetHeight(), 5);
}

}  // namespace
