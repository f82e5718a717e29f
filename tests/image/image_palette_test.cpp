// The program palette, the palette-index table and re-indexing images to the palette.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "image/dib.h"
#include "image/image_palette.h"
#include "image/picture_palette.h"
#include "test_helpers.h"

namespace {

// Checks three image operations against the colour table of one resource image: making a palette
// from it, building a table of palette indices, and rewriting an image's pixels and colours to fit
// a palette. The mapping tests take their palette from ProgramPalette, and those that need its
// colours read them back with EntriesOf. Images come either from the resource or from
// test::Image8, whose header fields a test sets before the call. CDIB::s_nWorkingDepth is shared
// by every CDIB, so a test that changes it puts 8 back before going on.
constexpr UINT kPortrait = 131;

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failure is
// therefore recorded and the palette is still handed back. The image is destroyed on return, so
// the palette has to stand without it.
std::unique_ptr<CImagePalette> ProgramPalette() {
    CDIB portrait;
    EXPECT_TRUE(portrait.LoadFromResource(kPortrait));
    auto palette = std::make_unique<CImagePalette>();
    EXPECT_TRUE(palette->CreatePaletteFromDIB(&portrait));
    return palette;
}

std::vector<PALETTEENTRY> EntriesOf(const CPalette& palette) {
    std::vector<PALETTEENTRY> entries(256);
    // Shrinks the vector to the number of entries the palette really gave, so a short palette
    // shows up in the caller's size check and not as zeroed entries.
    entries.resize(palette.GetPaletteEntries(0, 256, entries.data()));
    return entries;
}

TEST(ProgramPalette, MadeFromThePortraitColourTable) {
    CDIB portrait;
    ASSERT_TRUE(portrait.LoadFromResource(kPortrait));
    CImagePalette palette;
    ASSERT_TRUE(palette.CreatePaletteFromDIB(&portrait));
    EXPECT_EQ(palette.GetPaletteSize(), 256);
    const auto entries = EntriesOf(palette);
    ASSERT_EQ(entries.size(), 256u);
    std::set<DWORD> distinct;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = portrait.Colors()[i];
        EXPECT_EQ(entries[i].peRed, c.rgbRed) << i;
        EXPECT_EQ(entries[i].peGreen, c.rgbGreen) << i;
        EXPECT_EQ(entries[i].peBlue, c.rgbBlue) << i;
        EXPECT_EQ(entries[i].peFlags, 0) << i;
        distinct.insert(RGB(c.rgbRed, c.rgbGreen, c.rgbBlue));
    }
    // With no colour listed twice, each palette colour has exactly one index at distance 0. The
    // tests that expect pixels to keep their values depend on this.
    EXPECT_EQ(distinct.size(), 256u);
    // The converter's plain program palette holds the same entries.
    const std::vector<pixels::Rgb> plain = ResourcePaletteColours(kPortrait);
    ASSERT_EQ(plain.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(plain[i].red == entries[i].peRed && plain[i].green == entries[i].peGreen && plain[i].blue == entries[i].peBlue) << i;
    // A palette object holds one palette: a second creation is refused.
    EXPECT_FALSE(palette.CreatePaletteFromDIB(&portrait));
}

TEST(ProgramPalette, NoPaletteFromAnImageWithoutColourTable) {
    // The depth is read when a CDIB is constructed, so it is 24 for this one object only and goes
    // back to 8 before anything else is made.
    CDIB::s_nWorkingDepth = 24;
    CDIB trueColour;
    CDIB::s_nWorkingDepth = 8;
    CImagePalette palette;
    EXPECT_FALSE(palette.CreatePaletteFromDIB(&trueColour));
    // A refused creation must leave the palette object empty, with neither entries nor a handle.
    EXPECT_EQ(palette.GetPaletteSize(), 0);
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);
}

TEST(PaletteIndexTable, PortraitTableIsTheIdentity) {
    CDIB portrait;
    ASSERT_TRUE(portrait.LoadFromResource(kPortrait));
    ASSERT_EQ(portrait.BuildPaletteIndexTable(), 1);
    const HeapBlock& table = portrait.IndexInfo();
    // 40 bytes of header and one WORD for each of 256 colours: 40 + 256 * 2 = 552.
    ASSERT_EQ(table.size(), 552u);
    BITMAPINFOHEADER header;
    std::memcpy(&header, table.get(), sizeof(header));
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biWidth, 124);
    EXPECT_EQ(header.biHeight, 125);
    EXPECT_EQ(header.biBitCount, 8);
    // The indices start right behind the 40-byte header, where a colour table would otherwise
    // stand.
    const auto* indices = reinterpret_cast<const WORD*>(table.get() + 40);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(indices[i], i);
}

TEST(PaletteIndexTable, RebuiltInPlaceAndGrownOnlyWhenTheColourCountOutgrowsIt) {
    auto dib = test::Image8(4, 4, 256, 16);
    ASSERT_EQ(dib->BuildPaletteIndexTable(), 1);
    // The header says 16 colours although the block has room for 256, and the table follows the
    // header: 16 WORDs are 32 bytes.
    EXPECT_EQ(dib->IndexInfo().size(), 40u + 32u);
    const BYTE* first = dib->IndexInfo().get();
    ASSERT_EQ(dib->BuildPaletteIndexTable(), 1);
    // The same address shows that the second build reused the block.
    EXPECT_EQ(dib->IndexInfo().get(), first);
    dib->Header()->biClrUsed = 0;  // now 256 colours: the old block would be too small
    ASSERT_EQ(dib->BuildPaletteIndexTable(), 1);
    ASSERT_EQ(dib->IndexInfo().size(), 40u + 512u);
    // Reads the last of the 256 indices, which lies far beyond the old 72-byte block.
    EXPECT_EQ(reinterpret_cast<const WORD*>(dib->IndexInfo().get() + 40)[255], 255);
}

TEST(MapToPalette, PortraitKeepsEveryPixelAndColour) {
    auto palette = ProgramPalette();
    CDIB portrait;
    ASSERT_TRUE(portrait.LoadFromResource(kPortrait));
    // Mapping changes the image in place, so a second load serves as the reference.
    CDIB original;
    ASSERT_TRUE(original.LoadFromResource(kPortrait));
    ASSERT_EQ(portrait.MapToPalette(palette.get()), TRUE);
    EXPECT_EQ(portrait.Header()->biClrUsed, 256u);
    EXPECT_EQ(std::memcmp(portrait.Bits(), original.Bits(), original.BitsSize()), 0);
    // 1024 bytes are 256 entries of 4 bytes, so the reserved byte of each entry is compared too.
    EXPECT_EQ(std::memcmp(portrait.Colors(), original.Colors(), 1024), 0);
}

TEST(MapToPalette, PixelsGoToTheNearestPaletteColourAndASecondMapChangesNothing) {
    auto palette = ProgramPalette();
    const auto entries = EntriesOf(*palette);
    // A fixed seed gives the same colours on every run, so a failure can be repeated.
    std::mt19937 random(7);
    auto dib = test::Image8(16, 16);
    for (int i = 0; i < 256; ++i)
        dib->Colors()[i] = RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()),
                                   static_cast<BYTE>(random()), 0};
    // 16 * 16 gives 256 bytes with no row padding, so each index occurs exactly once and pixel i
    // has the old colour i.
    for (std::size_t i = 0; i < dib->BitsSize(); ++i) dib->Bits()[i] = static_cast<BYTE>(i);
    // Copied first, because the mapping overwrites the table that the expected values are worked
    // out from.
    std::vector<RGBQUAD> oldColors(dib->Colors(), dib->Colors() + 256);

    ASSERT_TRUE(dib->MapToPalette(palette.get()));
    for (std::size_t i = 0; i < dib->BitsSize(); ++i) {
        const RGBQUAD old = oldColors[i];
        // the nearest by the plain search over every entry, ties to the lowest index
        int best = 0;
        // -1 means no entry has been measured yet; a real squared distance is never negative.
        long bestDistance = -1;
        for (int p = 0; p < 256; ++p) {
            const long dr = entries[p].peRed - old.rgbRed, dg = entries[p].peGreen - old.rgbGreen,
                       db = entries[p].peBlue - old.rgbBlue;
            const long d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the earlier entry on a tie, which gives the lowest
            // index.
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = p;
        }
        ASSERT_EQ(dib->Bits()[i], best) << "pixel " << i;
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(dib->Colors()[i].rgbRed, entries[i].peRed);
        EXPECT_EQ(dib->Colors()[i].rgbBlue, entries[i].peBlue);
    }

    // After the first map every pixel already names an exact palette colour, so mapping again
    // finds distance 0 at the same index.
    std::vector<BYTE> once(dib->Bits(), dib->Bits() + dib->BitsSize());
    ASSERT_TRUE(dib->MapToPalette(palette.get()));
    EXPECT_EQ(std::vector<BYTE>(dib->Bits(), dib->Bits() + dib->BitsSize()), once);
}

TEST(MapToPalette, ValuesBeyondTheColourCountBecomeBlack) {
    auto palette = ProgramPalette();
    auto dib = test::Image8(4, 1, 256, 2);  // two colours listed, room for 256
    dib->Colors()[0] = RGBQUAD{255, 255, 255, 0};
    dib->Colors()[1] = RGBQUAD{0, 0, 255, 0};
    // Values 0 and 1 are within the two listed colours, while 2 and 200 are beyond them and must
    // become index 0, even though the block has room for those entries.
    const BYTE pixels[4] = {0, 1, 2, 200};
    std::memcpy(dib->Bits(), pixels, 4);
    ASSERT_TRUE(dib->MapToPalette(palette.get()));
    EXPECT_EQ(dib->Bits()[0], 255);  // white
    EXPECT_EQ(dib->Bits()[1], 249);  // pure red
    EXPECT_EQ(dib->Bits()[2], 0);
    EXPECT_EQ(dib->Bits()[3], 0);
    EXPECT_EQ(dib->Header()->biClrUsed, 256u);
}

TEST(MapToPalette, PixelCountComesFromTheImageSizeBoundedByTheBuffer) {
    auto palette = ProgramPalette();
    struct Case {
        const char* name;
        DWORD sizeImage;
        std::size_t rewritten;
    };
    // The buffer holds 4 * 2 = 8 bytes. A size of 3 rewrites bytes 0 to 2 and leaves 3 to 7 alone,
    // and 1 << 30 is held to the 8 that exist.
    for (const Case c : {Case{"image size 0 rewrites nothing", 0, 0}, Case{"image size 3", 3, 3},
                         Case{"image size past the buffer stops at the buffer", 1u << 30, 8}}) {
        auto dib = test::Image8(4, 2);
        dib->Header()->biSizeImage = c.sizeImage;
        // RGBQUAD lists blue first, so the third value is red. With all entries alike, a rewritten
        // pixel becomes 249 whatever it held, and an untouched one still reads 7.
        for (int i = 0; i < 256; ++i) dib->Colors()[i] = RGBQUAD{0, 0, 255, 0};  // all pure red
        std::memset(dib->Bits(), 7, dib->BitsSize());
        ASSERT_TRUE(dib->MapToPalette(palette.get())) << c.name;
        for (std::size_t i = 0; i < dib->BitsSize(); ++i)
            EXPECT_EQ(dib->Bits()[i], i < c.rewritten ? 249 : 7) << c.name << " byte " << i;
        // the colour table is replaced in every case
        EXPECT_EQ(dib->Colors()[7].rgbRed, 192) << c.name;
    }
}

TEST(MapToPalette, ColourTableIsWrittenOnlyAsFarAsItsBlockHasRoom) {
    auto palette = ProgramPalette();
    CDIB::s_nWorkingDepth = 24;
    CDIB trueColour;  // no colour table at all
    CDIB::s_nWorkingDepth = 8;
    ASSERT_EQ(trueColour.ColorCapacity(), 0u);
    ASSERT_TRUE(trueColour.MapToPalette(palette.get()));
    // With room for no entries the call still succeeds, and the count stays 0.
    EXPECT_EQ(trueColour.Header()->biClrUsed, 0u);

    auto small = test::Image8(4, 1, 16, 16);  // a 16-entry block
    ASSERT_TRUE(small->MapToPalette(palette.get()));
    // The count follows the room in the block, 16, and not the palette's 256 entries; a larger
    // count would describe entries outside the block.
    EXPECT_EQ(small->Header()->biClrUsed, 16u);
}

TEST(MapToPalette, WithoutPaletteNothingChanges) {
    auto dib = test::Image8(4, 1);
    dib->Bits()[0] = 9;
    dib->Colors()[9] = RGBQUAD{1, 2, 3, 0};
    EXPECT_EQ(dib->MapToPalette(nullptr), FALSE);
    EXPECT_EQ(dib->Bits()[0], 9);
    // Red is the third field of RGBQUAD{1, 2, 3, 0}, hence 3.
    EXPECT_EQ(dib->Colors()[9].rgbRed, 3);
}

}  // namespace
