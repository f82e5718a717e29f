/*
 * Checks the palette code from two sides: the search for the nearest entry, and the device calls
 * that make, read, select and delete palettes. The search is tested as a chain: a simple loop
 * written here vouches for the plain search, and the plain search is then the yardstick for the
 * fast lookup and for runs of pixels. Palettes with ties and repeated colours matter most, because
 * there only the rule that the lowest index wins fixes the answer. Random data comes from fixed
 * seeds, so a failing colour turns up again on the next run.
 */
#include <gtest/gtest.h>

#include <random>

#include "gdi_test_support.h"

using namespace gdi_test;

namespace {
// The generator starts afresh from the seed on each call, so the same count and seed give the same
// palette. A braced list is evaluated left to right, which also fixes which draw becomes red,
// green and blue.
std::vector<PALETTEENTRY> RandomEntries(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<PALETTEENTRY> entries(count);
    for (auto& e : entries) e = {static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), 0};
    return entries;
}

// Levels on a coarse grid: many colours lie exactly half-way between two or more entries.
std::vector<PALETTEENTRY> GridEntries(int step) {
    // A step of 64 gives the levels 0, 64, 128 and 192, so 4 x 4 x 4 = 64 entries; a step of 128
    // gives 8. Blue changes fastest, then green, then red. The step must be positive or the loops
    // would not end.
    std::vector<PALETTEENTRY> entries;
    for (int r = 0; r < 256; r += step)
        for (int g = 0; g < 256; g += step)
            for (int b = 0; b < 256; b += step)
                entries.push_back({static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), 0});
    return entries;
}

// Makes 256 entries, the most that byte indices can tell apart, with equal colours in both
// directions: the tail repeats entries from the first 200, and entry 5 repeats entry 150. A search
// that kept the last of several equal entries would fail on either.
std::vector<PALETTEENTRY> WithDuplicates() {
    std::vector<PALETTEENTRY> entries = RandomEntries(200, 7);
    // 37 and 200 have no common factor, so the 56 copies come from 56 different entries: 0, 37, 74
    // and so on, wrapping round at 200.
    for (int i = 0; i < 56; ++i) entries.push_back(entries[(i * 37) % 200]);  // later copies of earlier entries
    entries[5] = entries[150];                                               // an earlier copy of a later one
    return entries;
}

struct PaletteCase {
    const char* name;
    std::vector<PALETTEENTRY> entries;
};

// No palette here is empty, which Reference relies on: it would answer 0 for one, while the
// palette object answers CLR_INVALID. The last case has more entries than a byte can index, so it
// covers single lookups with wide answers.
std::vector<PaletteCase> PaletteCases() {
    return {
        {"single entry", {{10, 20, 30, 0}}},
        {"two entries", {{0, 0, 0, 0}, {255, 255, 255, 0}}},
        {"black twice", {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}}},
        {"sixteen random", RandomEntries(16, 1)},
        {"256 random", RandomEntries(256, 2)},
        {"duplicates", WithDuplicates()},
        {"grid with ties", GridEntries(64)},
        {"all in one corner", {{250, 250, 250, 0}, {252, 251, 250, 0}, {255, 255, 255, 0}}},
        {"1000 random (wide indices)", RandomEntries(1000, 3)},
    };
}

// The reference: the smallest squared distance, lowest index first.
UINT Reference(const std::vector<PALETTEENTRY>& entries, int r, int g, int b) {
    UINT best = 0;
    // Larger than any real distance, which is at most 3 x 255 x 255 = 195075, so the first entry
    // is always taken.
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int dr = entries[i].peRed - r, dg = entries[i].peGreen - g, db = entries[i].peBlue - b;
        // The strict comparison keeps the earlier entry on a tie; with <= the highest index would
        // win.
        if (dr * dr + dg * dg + db * db < bestDistance) {
            bestDistance = dr * dr + dg * dg + db * db;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}
}  // namespace

// Entries 0 and 2 are the same black, and the others differ from it only in red, so each expected
// index can be worked out by hand. For red 9, entry 1 (red 10) is 1 away and entry 4 (red 6) is 3
// away. Both searches must give the same answer.
TEST(NearestColour, PlainSearchIsTheSmallestDistanceWithTiesToTheLowestIndex) {
    const PaletteObject palette({{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}, {6, 0, 0, 0}});
    struct Case {
        COLORREF colour;
        UINT expected;
    } cases[] = {
        {RGB(0, 0, 0), 0},     // exact, and the first of two equal entries
        {RGB(5, 0, 0), 3},     // 4 and 6 are both 1 away: the lower index
        {RGB(9, 0, 0), 1},     // nearest
        {RGB(2, 0, 0), 0},     // 0 and 4 both 2 away: index 0 before index 3
        {RGB(6, 1, 0), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(palette.NearestIndexPlain(c.colour), c.expected) << std::hex << c.colour;
        EXPECT_EQ(palette.NearestIndex(c.colour), c.expected) << std::hex << c.colour;
    }
}

// One palette object serves all lookups of a case, so an answer spoilt by an earlier lookup would
// show up as well.
TEST(NearestColour, FastLookupEqualsPlainSearch) {
    std::mt19937 rng(12345);
    for (const PaletteCase& c : PaletteCases()) {
        SCOPED_TRACE(c.name);
        const PaletteObject palette(c.entries);
        // Every entry's own colour, and its neighbours one step away on each axis.
        for (const PALETTEENTRY& e : c.entries) {
            // Red and blue move in opposite directions and green stays: the entry 10, 20, 30 is
            // tried as 9, 20, 31, then as itself, then as 11, 20, 29. The clamp keeps 0 and 255
            // from wrapping round when cast to a byte.
            for (int d = -1; d <= 1; ++d) {
                const COLORREF colour = RGB(static_cast<BYTE>(std::clamp(e.peRed + d, 0, 255)), e.peGreen,
                                            static_cast<BYTE>(std::clamp(e.peBlue - d, 0, 255)));
                ASSERT_EQ(palette.NearestIndex(colour), palette.NearestIndexPlain(colour)) << std::hex << colour;
            }
        }
        for (int i = 0; i < 300000; ++i) {
            const COLORREF colour = rng() & 0xFFFFFF;
            ASSERT_EQ(palette.NearestIndex(colour), palette.NearestIndexPlain(colour)) << std::hex << colour;
        }
    }
}

// Without this the comparison of fast and plain search would prove only that the two agree, not
// that they are right. The palette of 1000 entries makes each answer a long loop, hence fewer
// colours than in the fast test.
TEST(NearestColour, PlainSearchAgreesWithAnIndependentReference) {
    std::mt19937 rng(99);
    for (const PaletteCase& c : PaletteCases()) {
        SCOPED_TRACE(c.name);
        const PaletteObject palette(c.entries);
        for (int i = 0; i < 20000; ++i) {
            const int r = rng() & 255, g = rng() & 255, b = rng() & 255;
            ASSERT_EQ(palette.NearestIndexPlain(RGB(r, g, b)), Reference(c.entries, r, g, b));
        }
    }
}

TEST(NearestColour, EveryColourOfATiePronePaletteMatchesThePlainSearch) {
    // Eight entries on the cube corners at 0 and 128 plus a duplicate: whole planes of colours are
    // exactly half-way. Checked for all 2^24 colours.
    std::vector<PALETTEENTRY> entries = GridEntries(128);
    // Entry 3 is 0, 128, 128, and its copy becomes entry 8, which must never be the answer.
    entries.push_back(entries[3]);
    const PaletteObject palette(entries);
    // A channel value of 64 is equally far from 0 and 128, so every colour with a 64 in it is a
    // tie. ASSERT stops at the first mismatch instead of reporting up to 16 million.
    for (COLORREF colour = 0; colour < (1u << 24); ++colour)
        ASSERT_EQ(palette.NearestIndex(colour), palette.NearestIndexPlain(colour)) << std::hex << colour;
}

TEST(NearestColour, ExactColoursMapToTheirOwnLowestEntry) {
    const std::vector<PALETTEENTRY> entries = WithDuplicates();
    const PaletteObject palette(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const COLORREF colour = RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
        const UINT index = palette.NearestIndex(colour);
        // Also guards the indexing below: CLR_INVALID would lie far outside the entries.
        ASSERT_LE(index, i);
        // Three bytes are compared, so the flags byte does not count as part of the colour.
        EXPECT_EQ(std::memcmp(&entries[index], &entries[i], 3), 0);
        // No earlier entry may hold the same colour. Entry 150, for instance, must not come back
        // as 150, since entry 5 equals it.
        for (UINT earlier = 0; earlier < index; ++earlier) EXPECT_NE(std::memcmp(&entries[earlier], &entries[i], 3), 0);
    }
}

TEST(NearestColour, PixelRunsGiveTheSameIndicesAsSingleLookups) {
    std::mt19937 rng(5);
    const PaletteObject palette(RandomEntries(256, 11));
    std::vector<DWORD> pixels(50000);
    for (DWORD& p : pixels) p = rng() & 0xFFFFFF;
    pixels[7] |= 0xFF000000;  // the unused byte of a surface pixel is not part of the colour
    std::vector<BYTE> indices(pixels.size());
    ASSERT_TRUE(palette.NearestIndicesOfPixels(pixels.data(), pixels.size(), indices.data()));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const DWORD p = pixels[i];
        // A pixel holds red in bits 16 to 23, while a COLORREF holds it in the lowest byte, so the
        // channels are taken apart and put together again: pixel 0x123456 becomes COLORREF
        // 0x563412.
        ASSERT_EQ(indices[i], palette.NearestIndexPlain(RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)))) << i;
    }
}

TEST(NearestColour, PixelRunsNeedAPaletteThatFitsInBytes) {
    // One entry more than bytes can index: the last index would be 256.
    const PaletteObject wide(RandomEntries(257, 1));
    const PaletteObject empty(std::vector<PALETTEENTRY>{});
    const DWORD pixel = 0x123456;
    // A marker that must survive both refused calls.
    BYTE index = 77;
    EXPECT_FALSE(wide.NearestIndicesOfPixels(&pixel, 1, &index));
    EXPECT_FALSE(empty.NearestIndicesOfPixels(&pixel, 1, &index));
    EXPECT_EQ(index, 77);
    EXPECT_EQ(empty.NearestIndex(RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(empty.NearestIndexPlain(RGB(1, 2, 3)), CLR_INVALID);
}

TEST(Palettes, CreatePaletteChecksItsInput) {
    const std::vector<PALETTEENTRY> entries = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    const std::vector<BYTE> wrongVersion = LogPalette(entries, 0x200);
    const std::vector<BYTE> noEntries = LogPalette({});
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
    EXPECT_EQ(CreatePalette(reinterpret_cast<const LOGPALETTE*>(wrongVersion.data())), nullptr);
    EXPECT_EQ(CreatePalette(reinterpret_cast<const LOGPALETTE*>(noEntries.data())), nullptr);

    HPALETTE palette = MakePalette(entries);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->entries().size(), 2u);
    EXPECT_EQ(palette->entries()[1].peGreen, 5);
    EXPECT_TRUE(DeleteObject(palette));
}

TEST(Palettes, GetPaletteEntriesCopiesWhatIsThere) {
    HPALETTE palette = MakePalette({{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 4}});
    struct Case {
        UINT start, count, copied;
    } cases[] = {{0, 4, 4}, {0, 10, 4}, {1, 2, 2}, {3, 5, 1}, {4, 1, 0}, {9, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        PALETTEENTRY out[8];
        // The filling shows where copying stopped. At most 4 entries are copied into 8, so the
        // entry after the last copy can always be checked.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(GetPaletteEntries(palette, c.start, c.count, out), c.copied) << c.start << " " << c.count;
        for (UINT i = 0; i < c.copied; ++i) EXPECT_EQ(out[i].peRed, c.start + i + 1);
        EXPECT_EQ(out[c.copied].peRed, 0xEE) << "wrote past the copied entries";
    }
    EXPECT_EQ(GetPaletteEntries(palette, 0, 4, nullptr), 4u);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 4, nullptr), 0u);
    DeleteObject(palette);
}

TEST(Palettes, GetObjectGivesTheEntryCount) {
    HPALETTE palette = MakePalette(RandomEntries(300, 4));
    WORD count = 0;
    // The result is the number of bytes written, the size of a WORD. The count 300 would not
    // survive being cut to a byte.
    EXPECT_EQ(GetObjectA(palette, sizeof count, &count), 2);
    EXPECT_EQ(count, 300);
    BYTE tooSmall = 0;
    EXPECT_EQ(GetObjectA(palette, 1, &tooSmall), 0);
    EXPECT_EQ(GetObjectA(nullptr, sizeof count, &count), 0);
    DeleteObject(palette);
}

TEST(Palettes, GetNearestPaletteIndexUsesTheFastLookup) {
    HPALETTE palette = MakePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}});
    // Red is 55 x 55 + 2 x 10 x 10 = 3225 away, black 40200.
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(200, 10, 10)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(10, 10, 200)), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(1, 2, 3)), CLR_INVALID);
    DeleteObject(palette);
}

TEST(Palettes, StockPaletteHoldsTheTwentyStaticColours) {
    HPALETTE stock = GetStockDefaultPalette();
    ASSERT_EQ(stock->entries().size(), 20u);
    struct Case {
        int index;
        BYTE r, g, b;
    } cases[] = {{0, 0, 0, 0},       {1, 128, 0, 0},    {7, 192, 192, 192}, {8, 192, 220, 192},
                 {9, 166, 202, 240}, {10, 255, 251, 240}, {11, 160, 160, 164}, {12, 128, 128, 128},
                 {13, 255, 0, 0},    {16, 0, 0, 255},   {19, 255, 255, 255}};
    for (const Case& c : cases) {
        const PALETTEENTRY& e = stock->entries()[c.index];
        EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), RGB(c.r, c.g, c.b)) << c.index;
    }
    // The stock palette is shared, so deleting it is refused and its entries must still be there
    // afterwards.
    EXPECT_FALSE(DeleteObject(stock));
    EXPECT_EQ(GetStockDefaultPalette()->entries().size(), 20u);
}

TEST(Palettes, SelectPaletteReturnsThePreviousOneAndRealizeChangesNothing) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE first = MakePalette({{1, 2, 3, 0}});
    HPALETTE second = MakePalette({{4, 5, 6, 0}});
    EXPECT_EQ(SelectPalette(dc, first, FALSE), GetStockDefaultPalette());
    EXPECT_EQ(SelectPalette(dc, second, TRUE), first);
    EXPECT_EQ(dc->palette, second);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(second->entries()[0].peRed, 4);
    EXPECT_EQ(SelectPalette(dc, nullptr, FALSE), nullptr);
    EXPECT_EQ(SelectPalette(nullptr, first, FALSE), nullptr);
    // This also shows that selecting null above left the second palette selected.
    EXPECT_FALSE(DeleteObject(second)) << "a palette still selected is kept";
    // Putting the stock palette back releases the second one; only then can it be deleted.
    SelectPalette(dc, GetStockDefaultPalette(), FALSE);
    EXPECT_TRUE(DeleteObject(second));
    EXPECT_TRUE(DeleteObject(first));
    DeleteDC(dc);
}
