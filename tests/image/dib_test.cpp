// The image object: construction, geometry rules, resources, run-time class and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "image/dib.h"
#include "platform/resources/resource.h"
#include "test_helpers.h"

namespace {

TEST(DibConstruction, NewImageIsSixteenBySixteenGreyBlankAtDepthEight) {
    CDIB dib;
    EXPECT_EQ(dib.GetWidth(), 16);
    EXPECT_EQ(dib.GetHeight(), 16);
    EXPECT_EQ(dib.Header()->biBitCount, 8);
    EXPECT_EQ(dib.Header()->biSize, 40u);
    EXPECT_EQ(dib.Header()->biPlanes, 1);
    EXPECT_EQ(dib.GetColorCount(), 256u);
    EXPECT_EQ(dib.GetBytesPerLine(), 16);
    // A blank image leaves the header's size field at zero, so the length of the buffer has to
    // come from BitsSize: 16 bytes per line times 16 rows is 256.
    EXPECT_EQ(dib.Header()->biSizeImage, 0u);
    EXPECT_FALSE(dib.IndexInfo());
    // An entry well above zero is checked because a table left zeroed would still look right at
    // entry 0.
    const RGBQUAD entry200 = dib.Colors()[200];
    EXPECT_EQ(entry200.rgbBlue, 200);
    EXPECT_EQ(entry200.rgbGreen, 200);
    EXPECT_EQ(entry200.rgbRed, 200);
    EXPECT_EQ(entry200.rgbReserved, 0);
    ASSERT_EQ(dib.BitsSize(), 256u);
    for (std::size_t i = 0; i < dib.BitsSize(); ++i) ASSERT_EQ(dib.Bits()[i], 0) << i;
}

TEST(DibConstruction, BlankColourTableFollowsTheDepth) {
    struct Case {
        int depth;
        DWORD colors;
        int lastLevel;  // the grey of the last entry
    };
    // Depth 24 has no table, so its -1 is never compared: the check on c.colors skips it.
    for (const Case c : {Case{8, 256, 255}, Case{4, 16, 15}, Case{1, 2, 1}, Case{24, 0, -1}}) {
        CDIB dib;
        ASSERT_TRUE(dib.Picture::CreateBlank(16, 16, c.depth)) << c.depth;
        ASSERT_TRUE(dib.Header()) << c.depth;
        EXPECT_EQ(dib.Header()->biBitCount, c.depth);
        EXPECT_EQ(dib.GetColorCount(), c.colors) << c.depth;
        EXPECT_EQ(dib.ColorCapacity(), c.colors) << c.depth;
        if (c.colors) {
            // The grey level is the index itself, not spread over 0 to 255, so the last entry is
            // 15 at depth 4 and 1 at depth 1.
            EXPECT_EQ(dib.Colors()[c.colors - 1].rgbRed, c.lastLevel) << c.depth;
        }
        EXPECT_EQ(dib.BitsSize(), CDIB::GetImageSize(16, 16, c.depth)) << c.depth;
    }
}

TEST(DibGeometry, ColorCountRule) {
    struct Case {
        const char* name;
        WORD bitCount;
        DWORD clrUsed;
        DWORD expected;
    };
    // A nonzero used count wins at every depth listed, even 24. With a count of zero, depths 1, 4
    // and 8 give 2, 16 and 256, and the others give 0. The count is returned unchecked, so a
    // caller must compare it with the real size of the table before reading that many entries.
    const Case cases[] = {
        {"8 bits, no used count", 8, 0, 256}, {"8 bits, 20 used", 8, 20, 20},
        {"24 bits, no used count", 24, 0, 0}, {"24 bits, 5 used", 24, 5, 5},
        {"16 bits", 16, 0, 0},                {"2 bits", 2, 0, 0},
        {"1 bit", 1, 0, 2},                   {"4 bits", 4, 0, 16},
        {"used count has no upper bound", 8, 0x12341234, 0x12341234},
    };
    for (const Case& c : cases) {
        auto header = test::InfoHeader(10, 10, c.bitCount, c.clrUsed);
        EXPECT_EQ(CDIB::GetColorCount(header.data()), c.expected) << c.name;
    }
    // A 12-byte core header with bit count 4 gives 16, whatever bytes follow it.
    BYTE core[40];
    // The filler makes a wrong read visible: taking a used count from beyond the 12 bytes would
    // give 0xEEEEEEEE instead of 16.
    std::memset(core, 0xEE, sizeof(core));
    const BITMAPCOREHEADER coreHeader{12, 10, 10, 1, 4};
    std::memcpy(core, &coreHeader, sizeof(coreHeader));
    EXPECT_EQ(CDIB::GetColorCount(core), 16u);
    EXPECT_EQ(CDIB::GetColorCount(nullptr), 0u);
}

TEST(DibGeometry, BytesPerLineRoundsEachDepthUpToFourBytes) {
    struct Case {
        WORD bitCount;
        LONG width;
        int expected;
    };
    // Rows round up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 4 units or 16
    // bytes, and 33 pixels of 1 bit need 2 units or 8 bytes. Depth 2 gives 0 rather than the 28
    // bytes that 200 bits would round to.
    const Case cases[] = {{8, 322, 324}, {24, 5, 16}, {16, 3, 8},  {32, 3, 12}, {4, 7, 4},  {4, 9, 8},
                          {1, 17, 4},   {1, 33, 8},  {2, 100, 0}, {8, 124, 124}, {8, 65, 68}, {1, 8, 4}};
    for (const Case& c : cases) {
        auto dib = std::make_unique<CDIB>();
        // The line length depends on the header alone, so the 64-byte pixel block may be shorter
        // than a row, as it is for the 324-byte one.
        dib->Install(test::BlockFrom(test::InfoHeader(c.width, 1, c.bitCount, 0, 256)), HeapBlock::Allocate(64));
        EXPECT_EQ(dib->GetBytesPerLine(), c.expected) << c.bitCount << " bits, width " << c.width;
    }
}

TEST(DibGeometry, ImageSizeAndBytesPerPixel) {
    EXPECT_EQ(CDIB::GetImageSize(124, 125, 8), 15500u);
    // The padded row counts, not the width: 322 rounds up to 324, and 324 x 77 is 24948.
    EXPECT_EQ(CDIB::GetImageSize(322, 77, 8), 24948u);
    // Depth 0 is sized like depth 8, one byte per pixel.
    EXPECT_EQ(CDIB::GetImageSize(300, 300, 0), 90000u);
    EXPECT_EQ(CDIB::GetImageSize(10, 10, 2), 0u);
    EXPECT_EQ(CDIB::GetImageSize(5, 2, 24), 32u);

    CDIB dib;
    EXPECT_EQ(dib.GetBytesPerPixel(0), 1);
    // Depths below 8 bits give 0, so the result cannot serve as a step from pixel to pixel there.
    EXPECT_EQ(dib.GetBytesPerPixel(4), 0);
    EXPECT_EQ(dib.GetBytesPerPixel(1), 0);
    EXPECT_EQ(dib.GetBytesPerPixel(16), 2);
    EXPECT_EQ(dib.GetBytesPerPixel(24), 3);
    EXPECT_EQ(dib.GetBytesPerPixel(32), 4);
}

TEST(DibResource, FailedLoadsLeaveTheImageAsItWas) {
    for (UINT id : {0u, 999u, 104u /* a cursor, not a bitmap */}) {
        CDIB dib;
        // Addresses are kept, not contents, so that a failed load which swapped in an equal copy
        // would also be caught. Pointers a caller took before the failed load therefore still
        // hold.
        const BYTE* infoBefore = dib.m_pInfo.get();
        const BYTE* bitsBefore = dib.Bits();
        EXPECT_EQ(dib.LoadFromResource(id), FALSE) << id;
        EXPECT_EQ(dib.m_pInfo.get(), infoBefore) << id;
        EXPECT_EQ(dib.Bits(), bitsBefore) << id;
        EXPECT_EQ(dib.GetWidth(), 16) << id;
    }
}

TEST(DibResource, TemplatesLoadWithTheResourcePixels) {
    struct Case {
        UINT id;
        int width, height, stride;
    };
    for (const Case c : {Case{129, 322, 77, 324}, Case{130, 64, 64, 64}, Case{131, 124, 125, 124},
                         Case{132, 300, 300, 300}}) {
        CDIB dib;
        ASSERT_EQ(dib.LoadFromResource(c.id), TRUE) << c.id;
        EXPECT_EQ(dib.GetWidth(), c.width);
        EXPECT_EQ(dib.GetHeight(), c.height);
        EXPECT_EQ(dib.GetBytesPerLine(), c.stride);
        EXPECT_EQ(dib.Header()->biBitCount, 8);
        EXPECT_EQ(dib.GetColorCount(), 256u);
        EXPECT_EQ(dib.ColorCapacity(), 256u);
        const auto resource = FindResourceBytes(ResourceType::Bitmap, static_cast<int>(c.id));
        // The stride is used because row padding is part of the resource: the 322-wide picture has
        // 2 extra bytes in each row, and they are compared too.
        const std::size_t pixels = static_cast<std::size_t>(c.stride) * c.height;
        ASSERT_EQ(dib.BitsSize(), pixels);
        // A bitmap resource has no 14-byte file header: the 40-byte info header comes first, then
        // 256 entries of 4 bytes, then the rows. Both sizes are asserted before the comparisons so
        // that these stay inside their buffers.
        ASSERT_EQ(resource.size(), 40 + 1024 + pixels);
        EXPECT_EQ(std::memcmp(dib.Bits(), resource.data() + 40 + 1024, pixels), 0);
        EXPECT_EQ(std::memcmp(dib.Colors(), resource.data() + 40, 1024), 0);
    }
}

TEST(DibRuntimeClass, CreatedByItsClassName) {
    const CRuntimeClass* record = CRuntimeClass::FromName("CDIB");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->m_lpszClassName, "CDIB");
    EXPECT_EQ(record->m_pBaseClass, RUNTIME_CLASS(CObject));
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CDIB"));
    ASSERT_NE(object, nullptr);
    // This has to stop the test on failure, since the static_cast below does no check of its own.
    ASSERT_TRUE(object->IsKindOf(RUNTIME_CLASS(CDIB)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CObject)));
    auto* dib = static_cast<CDIB*>(object.get());
    EXPECT_EQ(dib->GetWidth(), 16);
    EXPECT_EQ(dib->GetHeight(), 16);
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
}

// ---- drawing --------------------------------------------------------------------------------------

// A 4 x 2 image whose own colours are red shades, while the palette shows entry i as blue i.
std::unique_ptr<CDIB> FourByTwo() {
    auto dib = test::Image8(4, 2);
    for (int i = 0; i < 256; ++i) dib->Colors()[i] = RGBQUAD{0, 0, static_cast<BYTE>(i), 0};
    // Rows are stored bottom-up, so the first four bytes are the bottom row. A width of 4 at depth
    // 8 needs no padding, which lets the eight bytes be copied in one go.
    const BYTE rows[8] = {1, 2, 3, 4, /* top row: */ 5, 6, 7, 8};
    std::memcpy(dib->Bits(), rows, sizeof(rows));
    return dib;
}

// Owns the palette from construction to destruction, so it must outlive the drawing calls that use
// it.
struct BlueRamp {
    HPALETTE palette;
    BlueRamp() {
        // LOGPALETTE already includes one entry, so the block has room for 257, one more than is
        // filled.
        std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = 256;
        // PALETTEENTRY runs red, green, blue, while RGBQUAD runs blue, green, red. The third value
        // is therefore blue here but red in FourByTwo.
        for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{0, 0, static_cast<BYTE>(i), 0};
        palette = CreatePalette(lp);
    }
    ~BlueRamp() { DeleteObject(palette); }
};

TEST(DibDraw, OwnColoursWithoutIndexTable) {
    auto dib = FourByTwo();
    test::Surface surface(10, 10);
    BlueRamp ramp;
    // The palette is selected only to show that it is ignored: without an index table the pixels
    // must come out in the image's own reds.
    SelectPalette(surface.dc, ramp.palette, FALSE);
    // With no size given the image is drawn at 4 x 2, covering x 3 to 6 and y 4 to 5; the two
    // checks at the end look just left and right of that.
    EXPECT_EQ(dib->Draw(surface.dc, 3, 4), 2);
    EXPECT_EQ(surface.At(3, 4), test::Rgb(5, 0, 0));  // top-left is the first pixel of the top row
    EXPECT_EQ(surface.At(6, 4), test::Rgb(8, 0, 0));
    EXPECT_EQ(surface.At(3, 5), test::Rgb(1, 0, 0));
    EXPECT_EQ(surface.At(2, 4), 0x00123456u);  // outside the destination nothing changes
    EXPECT_EQ(surface.At(7, 4), 0x00123456u);
}

TEST(DibDraw, IndexTableShowsTheSelectedPalette) {
    auto dib = FourByTwo();
    // Building the table before drawing makes pixel values index the palette selected in the
    // device context: value 5 now shows as blue 5, not red 5.
    ASSERT_EQ(dib->BuildPaletteIndexTable(), 1);
    test::Surface surface(10, 10);
    BlueRamp ramp;
    SelectPalette(surface.dc, ramp.palette, FALSE);
    CDC* cdc = CDC::FromHandle(surface.dc);
    EXPECT_EQ(dib->Draw(cdc, 0, 0, 4, 2), 2);
    EXPECT_EQ(surface.At(0, 0), test::Rgb(0, 0, 5));
    EXPECT_EQ(surface.At(3, 1), test::Rgb(0, 0, 4));
}

TEST(DibDraw, ScaledVariantsFillTheDestinationRectangle) {
    auto dib = FourByTwo();
    test::Surface surface(20, 20);
    // The result is 2, the rows of the source, although 4 rows are filled in the destination.
    EXPECT_EQ(dib->Draw(surface.dc, 0, 0, 8, 4), 2);
    EXPECT_NE(surface.At(7, 3), 0x00123456u);
    EXPECT_EQ(surface.At(8, 3), 0x00123456u);
    EXPECT_EQ(surface.At(7, 4), 0x00123456u);
    // The cast picks the CDC overload; a null context there draws nothing and returns 0.
    EXPECT_EQ(dib->Draw(static_cast<CDC*>(nullptr), 0, 0), 0);
    EXPECT_EQ(dib->Draw(static_cast<CDC*>(nullptr), 0, 0, 4, 2), 0);
}

TEST(DibDraw, RefusesBlocksThatDoNotHoldWhatTheHeaderDescribes) {
    test::Surface surface(10, 10);
    {
        // A pixel buffer shorter than the rows the header describes.
        auto dib = test::Image8(4, 4);
        // 4 x 4 pixels at depth 8 need 16 bytes, and the block holds 8.
        dib->Install(test::BlockFrom(test::InfoHeader(4, 4, 8, 0, 256)), HeapBlock::Allocate(8));
        EXPECT_EQ(dib->Draw(surface.dc, 0, 0), 0);
    }
    {
        // A used-colour count larger than the colour table block.
        auto dib = test::Image8(4, 2);
        // The 8 pixel bytes are exactly enough for 4 x 2, so the refusal can only come from 300
        // used colours against a table of 256.
        dib->Install(test::BlockFrom(test::InfoHeader(4, 2, 8, 300, 256)), HeapBlock::Allocate(8));
        EXPECT_EQ(dib->Draw(surface.dc, 0, 0), 0);
    }
    // Both refusals share this surface, so one scan shows that neither drew even part of its image
    // before returning 0.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(surface.At(x, y), 0x00123456u);
}

TEST(DibDraw, ImageWithoutHeaderDrawsNothing) {
    CDIB dib;
    // Empty blocks leave the image with no header at all, and each getter below must answer 0
    // instead of reading through it.
    dib.Install(HeapBlock(), HeapBlock());
    test::Surface surface(4, 4);
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetBytesPerLine(), 0);
    EXPECT_EQ(dib.GetColorCount(), 0u);
    EXPECT_EQ(dib.Draw(surface.dc, 0, 0), 0);
}

}  // namespace
