/*
 * Checks the life of memory contexts and of the bitmaps, palettes and brushes that go into them:
 * creation, selection, description and deletion. A new context starts on shared stock objects, and
 * SelectObject hands back what it replaced, so a test can put the stock object back before it
 * deletes its own. That order matters for bitmaps, because DeleteObject refuses one that is still
 * selected. Tables of cases cover refused sizes and modes, where the calls return null, 0 or
 * FALSE.
 */
#include <gtest/gtest.h>

#include "gdi_test_support.h"

using namespace gdi_test;

TEST(DeviceContexts, NewMemoryContextHasTheStockSelection) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(dc->isMemory);
    ASSERT_NE(dc->bitmap, nullptr);
    EXPECT_EQ(dc->bitmap->width, 1);
    EXPECT_EQ(dc->bitmap->height, 1);
    EXPECT_TRUE(dc->bitmap->stock);
    EXPECT_EQ(dc->palette, GetStockDefaultPalette());
    EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);
    HDC second = CreateCompatibleDC(dc);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, dc);
    EXPECT_EQ(second->bitmap, dc->bitmap);  // both on the one stock bitmap
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(DeviceContexts, DeleteDCOnlyFreesContextsItMade) {
    // This context lives on the stack and did not come from CreateCompatibleDC, so DeleteDC has to
    // return FALSE and leave its memory alone.
    DeviceContext notMade;
    EXPECT_FALSE(DeleteDC(&notMade));
    EXPECT_FALSE(DeleteDC(nullptr));
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(DeviceContexts, StretchModeIsSetAndKept) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The rows share one context and depend on their order: each result is the mode the row before
    // left behind. The first row replaces the initial HALFTONE, and the refused modes 0, 5 and -1
    // return 0 without changing anything.
    struct Case {
        int mode;
        int result;  // the previous mode, or 0 for a refused mode
        int after;
    } cases[] = {{COLORONCOLOR, HALFTONE, COLORONCOLOR}, {HALFTONE, COLORONCOLOR, HALFTONE},
                 {0, 0, HALFTONE},  {5, 0, HALFTONE},  {BLACKONWHITE, HALFTONE, BLACKONWHITE},
                 {-1, 0, BLACKONWHITE}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetStretchBltMode(dc, c.mode), c.result) << c.mode;
        EXPECT_EQ(GetStretchBltMode(dc), c.after) << c.mode;
    }
    EXPECT_EQ(SetStretchBltMode(nullptr, HALFTONE), 0);
    EXPECT_EQ(GetStretchBltMode(nullptr), 0);
    DeleteDC(dc);
}

TEST(Bitmaps, CreateCompatibleBitmapChecksTheSize) {
    // The large sizes guard the size arithmetic. 1 << 15 by 1 << 14 is 2^29 pixels, or 2^31 bytes
    // at four bytes each, one more than a signed 32-bit int holds. 0x7FFFFFFF squared wraps to 1
    // in 32 bits, so a product taken in that width would pass for a tiny bitmap.
    struct Case {
        int cx, cy;
        bool made;
    } cases[] = {{1, 1, true},          {7, 3, true},           {1000, 1, true},        {0, 5, false},
                 {5, 0, false},         {-2, 5, false},         {5, -2, false},         {1 << 15, 1 << 14, false},
                 {(1 << 28) + 1, 1, false}, {1, (1 << 28) + 1, false}, {0x7FFFFFFF, 0x7FFFFFFF, false}};
    for (const Case& c : cases) {
        HBITMAP bitmap = CreateCompatibleBitmap(nullptr, c.cx, c.cy);
        EXPECT_EQ(bitmap != nullptr, c.made) << c.cx << " x " << c.cy;
        if (!bitmap) continue;
        EXPECT_EQ(bitmap->width, c.cx);
        EXPECT_EQ(bitmap->height, c.cy);
        EXPECT_FALSE(bitmap->isDibSection);
        // Only the small bitmaps are checked pixel by pixel: 7 x 3 has 21 pixels and is read, 1000
        // x 1 is skipped.
        if (bitmap->pixels.size() < 100) {
            for (DWORD p : bitmap->pixels) EXPECT_EQ(p, 0u);
        }
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST(Bitmaps, CreateDIBitmapWithoutInitialBitsIsBlankAtTheHeaderSize) {
    // A negative height means a top-down header, so -3 still gives three rows, while a negative
    // width is refused. The last row uses the lowest LONG, whose negation does not fit in a LONG.
    struct Case {
        LONG width, height;
        bool made;
        LONG rows;
    } cases[] = {{5, 3, true, 3}, {5, -3, true, 3}, {0, 3, false, 0}, {5, 0, false, 0}, {-5, 3, false, 0},
                 {0x7FFFFFFF, -0x7FFFFFFF - 1, false, 0}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), c.width, c.height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        HBITMAP bitmap = CreateDIBitmap(nullptr, &header, 0, nullptr, nullptr, DIB_RGB_COLORS);
        EXPECT_EQ(bitmap != nullptr, c.made) << c.width << " x " << c.height;
        if (!bitmap) continue;
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.rows);
        for (DWORD p : bitmap->pixels) EXPECT_EQ(p, 0u);
        DeleteObject(bitmap);
    }
    EXPECT_EQ(CreateDIBitmap(nullptr, nullptr, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
}

TEST(Bitmaps, CreateDIBitmapWithInitialBitsDrawsThemOneToOne) {
    // The checkerboard also catches a flipped picture: with two rows, drawing them upside down
    // would swap the colour of each pixel.
    const Dib dib = MakeDib(3, 2, 8, false, {Quad(10, 20, 30), Quad(40, 50, 60)}, [](int x, int y) { return (x + y) % 2; });
    HBITMAP bitmap = CreateDIBitmap(nullptr, &dib.Info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.Info(), DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap->pixel(x, y), (x + y) % 2 ? Pixel(40, 50, 60) : Pixel(10, 20, 30)) << x << "," << y;
    DeleteObject(bitmap);
    // With CBM_INIT both the bits and the header block that describes them are required; without
    // either one no bitmap is made.
    EXPECT_EQ(CreateDIBitmap(nullptr, &dib.Info()->bmiHeader, CBM_INIT, nullptr, dib.Info(), DIB_RGB_COLORS), nullptr);
    EXPECT_EQ(CreateDIBitmap(nullptr, &dib.Info()->bmiHeader, CBM_INIT, dib.bits.data(), nullptr, DIB_RGB_COLORS), nullptr);
}

TEST(Bitmaps, CreateDIBitmapWithPaletteIndicesUsesTheContextsPalette) {
    Dib dib = MakeDib(2, 1, 8, false, {}, [](int x, int) { return x; });
    // MakeDib got no colours, so the block ends after the header. Four more bytes make room for
    // two 16-bit palette indices in place of a colour table.
    dib.info.resize(sizeof(BITMAPINFOHEADER) + 4);
    // The indices are crossed so that skipping the lookup would show: the left pixel holds 0,
    // indices[0] is 1, and palette entry 1 is (200, 100, 50).
    const WORD indices[2] = {1, 0};
    std::memcpy(dib.info.data() + sizeof(BITMAPINFOHEADER), indices, sizeof indices);
    // A count of 0 would stand for a full table of 256 at 8 bits, far more than the two indices
    // stored here.
    dib.Header().biClrUsed = 2;
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE palette = MakePalette({{9, 9, 9, 0}, {200, 100, 50, 0}});
    SelectPalette(dc, palette, FALSE);
    HBITMAP bitmap = CreateDIBitmap(dc, &dib.Info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.Info(), DIB_PAL_COLORS);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->pixel(0, 0), Pixel(200, 100, 50));
    EXPECT_EQ(bitmap->pixel(1, 0), Pixel(9, 9, 9));
    DeleteObject(bitmap);
    // The stock palette goes back first so that the context does not keep a handle to a deleted
    // palette.
    SelectPalette(dc, GetStockDefaultPalette(), FALSE);
    DeleteObject(palette);
    DeleteDC(dc);
}

TEST(Objects, SelectObjectSwapsBitmapsAndRefusesPalettes) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP stock = dc->bitmap;
    HBITMAP first = CreateCompatibleBitmap(dc, 2, 2);
    HBITMAP second = CreateCompatibleBitmap(dc, 3, 3);
    EXPECT_EQ(SelectObject(dc, first), stock);
    EXPECT_EQ(SelectObject(dc, second), first);
    EXPECT_EQ(dc->bitmap, second);
    HPALETTE palette = MakePalette({{1, 1, 1, 0}});
    // A palette goes in through SelectPalette instead; here the call returns null and the
    // context's palette stays as it was.
    EXPECT_EQ(SelectObject(dc, palette), nullptr);
    EXPECT_EQ(dc->palette, GetStockDefaultPalette());
    EXPECT_EQ(SelectObject(nullptr, first), nullptr);
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    // Putting the stock bitmap back releases the second bitmap, which could not be deleted below
    // while selected.
    EXPECT_EQ(SelectObject(dc, stock), second);
    DeleteObject(palette);
    DeleteObject(first);
    DeleteObject(second);
    DeleteDC(dc);
}

TEST(Objects, ABitmapGoesIntoOneContextAtATime) {
    HDC one = CreateCompatibleDC(nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(one, 2, 2);
    HBITMAP stock = static_cast<HBITMAP>(SelectObject(one, bitmap));
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    // The refused call leaves the other context on the stock bitmap. That is the same object the
    // first context gave back, so the stock bitmap is exempt from the rule of one context at a
    // time.
    EXPECT_EQ(other->bitmap, stock);
    EXPECT_FALSE(DeleteObject(bitmap)) << "still selected";
    SelectObject(one, stock);
    EXPECT_NE(SelectObject(other, bitmap), nullptr);
    SelectObject(other, stock);
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(one);
    DeleteDC(other);
}

TEST(Objects, DeleteObjectKeepsStockAndForeignObjects) {
    HDC dc = CreateCompatibleDC(nullptr);
    // An object on the stack that no create function made; DeleteObject must tell it from its own
    // objects and refuse it.
    BitmapObject foreign;
    EXPECT_FALSE(DeleteObject(dc->bitmap));
    EXPECT_FALSE(DeleteObject(GetStockDefaultPalette()));
    EXPECT_FALSE(DeleteObject(dc->brush));
    EXPECT_FALSE(DeleteObject(&foreign));
    EXPECT_FALSE(DeleteObject(nullptr));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(brush));
    DeleteDC(dc);
}

TEST(Objects, SelectObjectRecordsBrushes) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH stock = dc->brush;
    ASSERT_NE(stock, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7));
    EXPECT_EQ(SelectObject(dc, brush), stock);
    EXPECT_EQ(SelectObject(dc, stock), brush);
    DeleteObject(brush);
    DeleteDC(dc);
}

TEST(Objects, GetObjectDescribesBitmaps) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 7, 5);
    BITMAP description{};
    EXPECT_EQ(GetObjectA(bitmap, sizeof description, &description), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(description.bmWidth, 7);
    EXPECT_EQ(description.bmHeight, 5);
    EXPECT_EQ(description.bmBitsPixel, 32);
    // Surface pixels take four bytes each, so a row of 7 is 28 bytes.
    EXPECT_EQ(description.bmWidthBytes, 28);
    // A buffer one byte too small yields 0, whereas a null buffer asks for the size needed.
    EXPECT_EQ(GetObjectA(bitmap, sizeof description - 1, &description), 0);
    EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    DeleteObject(bitmap);

    // The section is filled in by hand and lives on the stack, so it is not passed to
    // DeleteObject. In its header 16 is the image size and 3 the number of colours used.
    BitmapObject section;
    section.isDibSection = true;
    section.width = 5;
    section.height = 2;
    section.sectionHeader = {sizeof(BITMAPINFOHEADER), 5, 2, 1, 8, BI_RGB, 16, 0, 0, 3, 0};
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectA(&section, sizeof ds, &ds), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(ds.dsBmih.biClrUsed, 3u);
    // Five pixels at 8 bits are 40 bits, rounded up to 64, so the row takes 8 bytes; two such rows
    // make the 16 in the header.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    // A buffer with room for just a BITMAP gets that part of the section's description, and the
    // return value is the smaller size.
    BITMAP only{};
    EXPECT_EQ(GetObjectA(&section, sizeof only, &only), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(only.bmWidth, 5);
    // A buffer of 84 bytes, the size of the structure on 32-bit systems, still receives dsBmih.
    std::vector<BYTE> buffer(sizeof(DIBSECTION), 0xEE);
    // With 8-byte pointers BITMAP takes 32 bytes and the header 40, so dsBmih ends at byte 72,
    // within the 84. The return value is the number of bytes given, not the full size.
    EXPECT_EQ(GetObjectA(&section, 84, buffer.data()), 84);
    DIBSECTION partial;
    std::memcpy(&partial, buffer.data(), sizeof partial);
    EXPECT_EQ(partial.dsBmih.biWidth, 5);
    EXPECT_EQ(partial.dsBmih.biClrUsed, 3u);
    // The first byte past the stated size still has its filler, so the call kept to the length it
    // was given.
    EXPECT_EQ(buffer[84], 0xEE);
    EXPECT_EQ(GetObjectA(&section, 0, nullptr), static_cast<int>(sizeof(DIBSECTION)));
}
