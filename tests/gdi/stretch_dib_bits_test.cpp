/*
 * Checks StretchDIBits by drawing small computed pictures onto in-memory surfaces and comparing
 * the resulting pixels with values worked out separately. A typical test builds a DIB from a
 * function of x and y, makes a surface with a known fill, sets a stretch mode where it matters,
 * draws, and reads the pixels back. PictureAt supplies raw pixel values together with the colours
 * they should become, and DrawLine reduces a scaling test to a list of grey levels along one axis.
 * Reference draws replace hand-worked numbers where clipping and large drawings are tested. The
 * return value is checked too: the source height for an accepted draw, even one that touches no
 * pixel, and 0 for a refused one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "gdi_test_support.h"

using namespace gdi_test;

namespace {
// Copies the top three of the five bits into the low end, so 0 stays 0 and 31 becomes 255. This is
// not quite rounding: 3 gives 24, while 3 * 255 / 31 rounds to 25. The argument must be below 32.
BYTE Expand5(DWORD v) { return static_cast<BYTE>((v << 3) | (v >> 2)); }

// A picture at a depth, as raw values and the colour each should show.
struct Picture {
    // Stays empty above 8 bits, where pixels carry their own colour.
    std::vector<RGBQUAD> colours;
    // Raw value to store at (x, y), with y counted from the top as shown. At 8 bits or less it is
    // an index into colours.
    std::function<DWORD(int, int)> value;
    // Expected surface pixel at the same (x, y), in the form Pixel builds.
    std::function<DWORD(int, int)> shown;
};

// Builds value first and derives shown from it, so the stored picture and the expected one can't
// drift apart.
Picture PictureAt(int depth) {
    Picture p;
    if (depth <= 8) {
        // A full table, so no index the picture produces is without a colour.
        const int count = 1 << depth;
        // Red differs for each index, so a wrong index always shows up. Green wraps past a byte
        // from index 37 on (259 becomes 3), which does no harm for that reason.
        for (int i = 0; i < count; ++i)
            p.colours.push_back(Quad(static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), static_cast<BYTE>(i ^ 0x5A)));
        // The remainder keeps the index inside the table. At 4 bits, (2, 1) gives 6 + 5 + 2 = 13,
        // whose colour is red 242, green 91, blue 87.
        p.value = [count](int x, int y) { return static_cast<DWORD>((x * 3 + y * 5 + x * y) % count); };
        // The closures hold their own copies of the table and of value, because they go on being
        // called after this function's p is gone.
        const std::vector<RGBQUAD> colours = p.colours;
        p.shown = [colours, v = p.value](int x, int y) {
            const RGBQUAD& q = colours[v(x, y)];
            return Pixel(q.rgbRed, q.rgbGreen, q.rgbBlue);
        };
    } else if (depth == 16) {
        // Five bits each for red, green and blue, top bit clear. Pixel (1, 1) holds 5, 9 and 2,
        // that is 0x1522, and should show as 41, 74 and 16.
        p.value = [](int x, int y) { return static_cast<DWORD>(((x * 5) % 32) << 10 | ((y * 9) % 32) << 5 | ((x + y) % 32)); };
        p.shown = [v = p.value](int x, int y) {
            const DWORD w = v(x, y);
            return Pixel(Expand5((w >> 10) & 31), Expand5((w >> 5) & 31), Expand5(w & 31));
        };
    } else {
        // Products above 255 wrap in the casts: x = 12 gives red 480, kept as 224. Blue starts at
        // 1, so even the top-left pixel isn't black.
        p.value = [](int x, int y) { return Pixel(static_cast<BYTE>(x * 40), static_cast<BYTE>(y * 70), static_cast<BYTE>(x * y * 13 + 1)); };
        // A raw 24 or 32-bit value has its channels in the same places as a surface pixel, so no
        // conversion is needed.
        p.shown = p.value;
    }
    return p;
}

// Draws with the canvas's current mode and returns the drawn row (or column) as grey levels (red).
std::vector<int> DrawLine(const std::vector<BYTE>& levels, int destLength, bool vertical, int mode) {
    const int n = static_cast<int>(levels.size());
    // The column is stored bottom-up, so a draw that mixed up the row order would return the
    // levels reversed.
    const Dib dib = vertical ? MakeDib(1, n, 24, false, {}, [&](int, int y) { return Pixel(levels[y], levels[y], levels[y]); })
                             : GreyRow(levels);
    // Exactly as large as the destination, so each pixel read back below belongs to the draw.
    Canvas canvas(vertical ? 1 : destLength, vertical ? destLength : 1);
    SetStretchBltMode(canvas.dc, mode);
    const int w = vertical ? 1 : n, h = vertical ? n : 1;
    // The result counts source rows, not drawn ones: four levels drawn as a column of two give 4,
    // and any horizontal line gives 1.
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, vertical ? 1 : destLength, vertical ? destLength : 1, 0, 0, w, h,
                            dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY),
              h);
    std::vector<int> out;
    for (int i = 0; i < destLength; ++i) {
        const DWORD p = vertical ? canvas.bitmap->pixel(0, i) : canvas.bitmap->pixel(i, 0);
        // Blue is compared with red, since the list returned holds red alone and would hide a
        // channel that was scaled differently.
        EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF) << "grey stays grey";
        out.push_back(static_cast<int>((p >> 16) & 0xFF));
    }
    return out;
}
}  // namespace

TEST(StretchDIBits, OneToOneCopiesEveryDepthExactly) {
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        const Picture picture = PictureAt(depth);
        for (bool topDown : {false, true}) {
            // DIB rows are padded to a multiple of four bytes, and these widths leave a remainder
            // in different ways. Five pixels take 15 of 16 bytes at 24 bits; at 4 bits they end in
            // the middle of a byte.
            for (int width : {1, 3, 5, 7, 13}) {
                SCOPED_TRACE(testing::Message() << depth << " bits, " << (topDown ? "top-down" : "bottom-up") << ", width " << width);
                const int height = 4;
                const Dib dib = MakeDib(width, height, depth, topDown, picture.colours, picture.value);
                // The fill is not black because the 16-bit picture has a black top-left pixel, and
                // a draw that missed it would otherwise pass.
                Canvas canvas(width, height, 0xDEAD);
                ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, width, height, 0, 0, width, height, dib.bits.data(), dib.Info(),
                                        DIB_RGB_COLORS, SRCCOPY),
                          height);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) ASSERT_EQ(canvas.bitmap->pixel(x, y), picture.shown(x, y)) << x << "," << y;
            }
        }
    }
}

// The same five bits go into all three channels, so each case should come out as a grey. A bare
// shift by three would turn 31 into 248 and white into light grey.
TEST(StretchDIBits, FiveBitChannelsSpreadOverTheFullRange) {
    struct Case {
        DWORD fiveBits;
        BYTE eightBits;
    } cases[] = {{0, 0}, {1, 8}, {16, 132}, {30, 247}, {31, 255}};
    for (const Case& c : cases) {
        // For 16 this packs 0x4210, and each channel should read 128 + 4 = 132.
        const Dib dib = MakeDib(1, 1, 16, false, {}, [&](int, int) { return (c.fiveBits << 10) | (c.fiveBits << 5) | c.fiveBits; });
        Canvas canvas(1, 1);
        StretchDIBits(canvas.dc, 0, 0, 1, 1, 0, 0, 1, 1, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
        EXPECT_EQ(canvas.bitmap->pixel(0, 0), Pixel(c.eightBits, c.eightBits, c.eightBits)) << c.fiveBits;
    }
}

// At equal sizes there is nothing to drop, average or interpolate, so the mode must make no
// difference, not even by one level of rounding.
TEST(StretchDIBits, OneToOneIsExactInEveryMode) {
    const Picture picture = PictureAt(24);
    const Dib dib = MakeDib(6, 5, 24, false, {}, picture.value);
    for (int mode : {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR, HALFTONE}) {
        Canvas canvas(6, 5);
        SetStretchBltMode(canvas.dc, mode);
        StretchDIBits(canvas.dc, 0, 0, 6, 5, 0, 0, 6, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(canvas.bitmap->pixel(x, y), picture.shown(x, y)) << mode;
    }
}

TEST(StretchDIBits, ValuesPastTheColourTableShowBlack) {
    // Two colours declared; the pixel values 2 and 255 have none.
    const Dib dib = MakeDib(4, 1, 8, false, {Quad(10, 20, 30), Quad(40, 50, 60)}, [](int x, int) {
        // The first two have colours; 2 is the first index past the table and 255 the last a byte
        // can hold.
        const DWORD values[] = {0, 1, 2, 255};
        return values[x];
    });
    // A white start proves that the black pixels were drawn and not just left alone.
    Canvas canvas(4, 1, 0xFFFFFF);
    StretchDIBits(canvas.dc, 0, 0, 4, 1, 0, 0, 4, 1, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(canvas.bitmap->pixel(0, 0), Pixel(10, 20, 30));
    EXPECT_EQ(canvas.bitmap->pixel(1, 0), Pixel(40, 50, 60));
    EXPECT_EQ(canvas.bitmap->pixel(2, 0), 0u);
    EXPECT_EQ(canvas.bitmap->pixel(3, 0), 0u);
}

TEST(StretchDIBits, PaletteIndicesPickEntriesOfTheSelectedPalette) {
    // A 4-bit picture whose index table points into a five-entry palette, once past its end.
    const WORD indexTable[16] = {4, 0, 2, 9, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The values run 0 to 5 in the top row and 3, 4, 5, 0, 1, 2 in the second, so the six leading
    // table entries are used in both rows at different columns.
    Dib dib = MakeDib(6, 2, 4, true, {}, [](int x, int y) { return static_cast<DWORD>((x + 3 * y) % 6); });
    // With DIB_PAL_COLORS the header is followed by 16-bit palette indices in place of RGBQUADs,
    // so the block becomes 40 + 32 = 72 bytes. The resize must come before the copy, which writes
    // up to its very end.
    dib.info.resize(sizeof(BITMAPINFOHEADER) + sizeof indexTable);
    std::memcpy(dib.info.data() + sizeof(BITMAPINFOHEADER), indexTable, sizeof indexTable);
    dib.Header().biClrUsed = 0;  // a full table of 16 indices
    const std::vector<PALETTEENTRY> entries = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}};
    HPALETTE palette = MakePalette(entries);
    Canvas canvas(6, 2, 0xFFFFFF);
    // The indices are looked up in the palette selected into the context, so this has to precede
    // the draw.
    SelectPalette(canvas.dc, palette, FALSE);
    ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 6, 2, 0, 0, 6, 2, dib.bits.data(), dib.Info(), DIB_PAL_COLORS, SRCCOPY), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Two lookups: pixel value to index, then index to palette entry. Value 0 leads to
            // index 4 and colour (5, 5, 5); value 3 leads to index 9, past the five entries, and
            // must show black.
            const WORD index = indexTable[(x + 3 * y) % 6];
            const DWORD expected = index < entries.size() ? Pixel(entries[index].peRed, entries[index].peGreen, entries[index].peBlue) : 0;
            EXPECT_EQ(canvas.bitmap->pixel(x, y), expected) << x << "," << y;
        }
    }
    // GDI does not let go of a palette that is still selected, so another one takes its place
    // before the delete.
    SelectPalette(canvas.dc, GetStockDefaultPalette(), FALSE);
    DeleteObject(palette);
}

// No mode is set, so this also pins down that a new Canvas averages when shrinking; picking single
// pixels would give pure black or white.
TEST(StretchDIBits, ACheckerboardShrinksToMidGrey) {
    for (int size : {2, 4, 8}) {
        const Dib dib = MakeDib(size, size, 1, false, {Quad(0, 0, 0), Quad(255, 255, 255)}, [](int x, int y) { return (x + y) % 2; });
        const int half = size / 2;
        Canvas canvas(half, half);
        StretchDIBits(canvas.dc, 0, 0, half, half, 0, 0, size, size, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
        // Two black and two white pixels average to 127.5, so either neighbour is accepted, but
        // all three channels must agree on it.
        if (size == 2) {
            const DWORD p = canvas.bitmap->pixel(0, 0);
            EXPECT_TRUE(p == Pixel(128, 128, 128) || p == Pixel(127, 127, 127)) << std::hex << p;
        }
        const DWORD first = canvas.bitmap->pixel(0, 0);
        EXPECT_NEAR(static_cast<int>(first & 0xFF), 128, 1);
        // Each 2 x 2 block holds the same mix, so the result must be flat, whichever way the half
        // was rounded.
        for (DWORD p : canvas.bitmap->pixels) EXPECT_EQ(p, first) << size;
    }
}

TEST(StretchDIBits, ScalingAlongEachAxis) {
    // The area rows weigh source pixels by how much of them a destination pixel covers. Three into
    // two covers 1.5 each: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150. Four into three
    // covers 1.33, so the last pixel is 255 / 1.33, about 191.
    struct Case {
        const char* what;
        // HALFTONE averages when shrinking and interpolates when enlarging; COLORONCOLOR takes a
        // single source pixel both ways.
        int mode;
        // Linear positions go from pixel centre to pixel centre. Two into four puts the centres at
        // -0.25, 0.25, 0.75 and 1.25; the outer two are held at the ends, giving 0, 64, 191 and
        // 255 for black to white.
        std::vector<BYTE> source;
        // Nearest takes the source pixel under the destination centre. Four into two has centres
        // at 1 and 3, hence 20 and 40; three into two has them at 0.75 and 2.25, hence 10 and 30.
        int destLength;
        std::vector<int> expected;  // within 1, for fixed-point weights
    } cases[] = {
        {"area: two thirds and a third", HALFTONE, {0, 90, 180}, 2, {30, 150}},
        {"area: pairs", HALFTONE, {10, 20, 30, 40}, 2, {15, 35}},
        {"area: four into three", HALFTONE, {0, 0, 0, 255}, 3, {0, 0, 191}},
        {"area: everything into one", HALFTONE, {0, 50, 100, 150, 200}, 1, {100}},
        {"linear: the middle between black and white", HALFTONE, {0, 255}, 3, {0, 128, 255}},
        {"linear: quarters", HALFTONE, {0, 255}, 4, {0, 64, 191, 255}},
        {"linear: a single pixel repeated", HALFTONE, {77}, 3, {77, 77, 77}},
        {"nearest: shrinking picks", COLORONCOLOR, {10, 20, 30, 40}, 2, {20, 40}},
        {"nearest: enlarging repeats", COLORONCOLOR, {10, 20}, 4, {10, 10, 20, 20}},
        {"nearest: three into two", COLORONCOLOR, {10, 20, 30}, 2, {10, 30}},
    };
    for (const Case& c : cases) {
        // The same numbers must come out along both axes, so rows and columns have to follow one
        // rule.
        for (bool vertical : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (vertical ? ", vertical" : ", horizontal"));
            const std::vector<int> drawn = DrawLine(c.source, c.destLength, vertical, c.mode);
            // Must stop the test on a mismatch, because the loop below indexes expected by the
            // drawn length.
            ASSERT_EQ(drawn.size(), c.expected.size());
            for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_NEAR(drawn[i], c.expected[i], 1) << i;
        }
    }
}

// Stricter at the ends than the table of scaling cases, whose tolerance would let 1 or 254 pass:
// the outer pixels must keep the source levels exactly, while the middle need only lie strictly
// between them.
TEST(StretchDIBits, EnlargingInterpolatesBetweenNeighbours) {
    const std::vector<int> drawn = DrawLine({0, 255}, 3, false, HALFTONE);
    EXPECT_EQ(drawn[0], 0);
    EXPECT_GT(drawn[1], 0);
    EXPECT_LT(drawn[1], 255);
    EXPECT_EQ(drawn[2], 255);
}

TEST(StretchDIBits, BothAxesScaleTogether) {
    // 4 x 2 of columns 0, 60, 120, 180 over rows that add 0 and 40: halved across, doubled down.
    const Dib dib = MakeDib(4, 2, 24, false, {}, [](int x, int y) {
        // The largest value is 180 + 40 = 220, so nothing wraps in the byte.
        const BYTE v = static_cast<BYTE>(60 * x + 40 * y);
        return Pixel(v, v, v);
    });
    Canvas canvas(2, 4);
    StretchDIBits(canvas.dc, 0, 0, 2, 4, 0, 0, 4, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
    // Across, pairs average to 30 and 150. Down, the four rows take 0, 1/4, 3/4 and all of the
    // second source row, which adds 0, 10, 30 and 40.
    const int expected[4][2] = {{30, 150}, {40, 160}, {60, 180}, {70, 190}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_NEAR(static_cast<int>(canvas.bitmap->pixel(x, y) & 0xFF), expected[y][x], 1) << x << "," << y;
}

// A 2 x 3 piece is taken from (2, 1) of a 5 x 4 picture. Counted from the top it covers rows 1 to
// 3, counted from the bottom rows 0 to 2, so the wrong reading can't pass for either row order.
TEST(StretchDIBits, TheSourceRectangleCountsFromTheTopLeftAsShown) {
    const Picture picture = PictureAt(24);
    for (bool topDown : {false, true}) {
        const Dib dib = MakeDib(5, 4, 24, topDown, {}, picture.value);
        Canvas canvas(2, 3);
        ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 3, 2, 1, 2, 3, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(canvas.bitmap->pixel(x, y), picture.shown(x + 2, y + 1)) << topDown;
    }
}

// Clipping must not move the sampling: when a stretched picture starts at -2, surface pixel 0
// still has to show the picture's third destination pixel, not a fresh start of the scale.
TEST(StretchDIBits, ClippingKeepsWhatAnUnclippedDrawShows) {
    // The same draw on a surface big enough for all of it is the reference for each clipped draw.
    const Picture picture = PictureAt(24);
    const Dib dib = MakeDib(9, 7, 24, false, {}, picture.value);
    struct Case {
        int x, y, width, height;  // destination rectangle
        // Context origin, added to the destination position by the draw.
        LONG originX, originY;
    } cases[] = {
        {-3, -2, 9, 7, 0, 0},  {4, 3, 9, 7, 0, 0},   {-5, 2, 9, 7, 0, 0},   {-2, -2, 14, 11, 0, 0},  // 1:1 and enlarged
        {-1, -3, 5, 4, 0, 0},  {3, 4, 4, 3, 0, 0},   {0, 0, 9, 7, 2, 1},    {-4, -3, 9, 7, 2, 1},    // shrunk; origins
        {1, 1, 20, 3, 3, -1},  {-30, 0, 9, 7, 0, 0}, {0, 40, 9, 7, 0, 0},   {2, 2, 3, 12, -4, -6},
    };
    // The margin is wide enough to hold each case whole. The farthest left starts at 64 - 30 = 34,
    // and the lowest ends at 64 + 40 + 7 = 111 on a surface 133 rows high.
    constexpr int kWidth = 6, kHeight = 5, kMargin = 64;
    for (int mode : {HALFTONE, COLORONCOLOR}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", rect " << c.x << "," << c.y << " " << c.width << "x"
                                            << c.height << ", origin " << c.originX << "," << c.originY);
            // Both surfaces share one fill, so pixels outside the destination rectangle compare
            // equal as well.
            Canvas reference(kWidth + 2 * kMargin, kHeight + 2 * kMargin, 0xABCDEF);
            SetStretchBltMode(reference.dc, mode);
            // The origin is folded into the coordinates here, while the clipped canvas carries it
            // in its context; equal results show that the two mean the same.
            StretchDIBits(reference.dc, kMargin + c.x + c.originX, kMargin + c.y + c.originY, c.width, c.height, 0, 0, 9, 7,
                          dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
            Canvas canvas(kWidth, kHeight, 0xABCDEF);
            canvas.dc->originX = c.originX;
            canvas.dc->originY = c.originY;
            SetStretchBltMode(canvas.dc, mode);
            // Clipping doesn't reduce the result: all 7 source rows are reported even for the
            // cases that lie wholly off the surface.
            ASSERT_EQ(StretchDIBits(canvas.dc, c.x, c.y, c.width, c.height, 0, 0, 9, 7, dib.bits.data(), dib.Info(),
                                    DIB_RGB_COLORS, SRCCOPY),
                      7);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(canvas.bitmap->pixel(x, y), reference.bitmap->pixel(x + kMargin, y + kMargin)) << x << "," << y;
        }
    }
}

// A large drawing is done in bands of rows at the same time; each row must be what a drawing of that
// row alone gives (a one-row surface, with the picture placed so that only that row shows).
TEST(StretchDIBits, ALargeDrawingInBandsGivesEveryRowAsAloneFromTheSource) {
    constexpr int kSourceWidth = 900, kSourceHeight = 700;
    // Neighbouring pixels and rows get unrelated colours, so a row taken from the wrong place
    // shows. The products are unsigned and may wrap freely; the mask keeps the 24 bits a pixel can
    // hold.
    const Dib dib = MakeDib(kSourceWidth, kSourceHeight, 24, false, {}, [](int x, int y) {
        const DWORD mixed = static_cast<DWORD>(x * 2654435761u) ^ static_cast<DWORD>((y + 1) * 40503u);
        return (mixed ^ (mixed >> 13)) & 0xFFFFFF;
    });
    // Covers the plain copy, averaging, interpolation and nearest picking. The last case shrinks
    // across and grows down in one draw.
    struct Case {
        const char* what;
        int mode, width, height;
    } cases[] = {
        {"copied", HALFTONE, kSourceWidth, kSourceHeight},
        {"shrunk", HALFTONE, 401, 263},
        {"enlarged", HALFTONE, 1000, 811},
        {"picked", COLORONCOLOR, 650, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas whole(c.width, c.height);
        SetStretchBltMode(whole.dc, c.mode);
        ASSERT_EQ(StretchDIBits(whole.dc, 0, 0, c.width, c.height, 0, 0, kSourceWidth, kSourceHeight, dib.bits.data(),
                                dib.Info(), DIB_RGB_COLORS, SRCCOPY),
                  kSourceHeight);
        // Reused for each row, which works because every draw covers its full width and leaves
        // nothing of the row before.
        Canvas row(c.width, 1);
        SetStretchBltMode(row.dc, c.mode);
        for (int y = 0; y < c.height; y += 7) {
            // Moving the picture up by y brings its row y onto the surface's single row; for y =
            // 14 the destination starts at -14.
            ASSERT_EQ(StretchDIBits(row.dc, 0, -y, c.width, c.height, 0, 0, kSourceWidth, kSourceHeight, dib.bits.data(),
                                    dib.Info(), DIB_RGB_COLORS, SRCCOPY),
                      kSourceHeight);
            for (int x = 0; x < c.width; ++x) ASSERT_EQ(whole.bitmap->pixel(x, y), row.bitmap->pixel(x, 0)) << x << "," << y;
        }
    }
}

TEST(StretchDIBits, DrawsThroughAClientContextOrigin) {
    // A context onto part of a bigger surface, as a window's client area is.
    BitmapObject surface;
    // Width times height must match the 48 pixels assigned below.
    surface.width = 8;
    surface.height = 6;
    surface.pixels.assign(48, 0x111111);
    DeviceContext client;
    client.bitmap = &surface;
    // The draw at (1, 1) lands at (4, 3) on the surface once this origin is added.
    client.originX = 3;
    client.originY = 2;
    client.isMemory = false;
    // Blue is 7 throughout, so no picture pixel can be mistaken for the 0x111111 around it.
    const Dib dib = MakeDib(2, 2, 24, false, {}, [](int x, int y) { return Pixel(static_cast<BYTE>(x * 100), static_cast<BYTE>(y * 100), 7); });
    ASSERT_EQ(StretchDIBits(&client, 1, 1, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 2);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The whole surface is checked, which also catches a draw that ignores the origin or
            // spills over its 2 x 2 rectangle.
            const bool inside = x >= 4 && x < 6 && y >= 3 && y < 5;
            const DWORD expected = inside ? Pixel(static_cast<BYTE>((x - 4) * 100), static_cast<BYTE>((y - 3) * 100), 7) : 0x111111;
            EXPECT_EQ(surface.pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(StretchDIBits, RefusesWhatItCannotDraw) {
    const Dib good = MakeDib(4, 3, 8, false, {Quad(1, 2, 3)}, [](int, int) { return 0; });
    // Copies the good picture and alters one header. The bits stay those of a 4 x 3 picture, so
    // the refusal has to come from the header before rows of the claimed size are read.
    auto with = [&](auto change) {
        Dib dib = good;
        change(dib.Header());
        return dib;
    };
    const Dib twoBits = with([](BITMAPINFOHEADER& h) { h.biBitCount = 2; });
    const Dib rle = with([](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; });
    const Dib fields = with([](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; });
    const Dib noWidth = with([](BITMAPINFOHEADER& h) { h.biWidth = 0; });
    const Dib noHeight = with([](BITMAPINFOHEADER& h) { h.biHeight = 0; });
    const Dib coreSize = with([](BITMAPINFOHEADER& h) { h.biSize = 12; });
    // Both sides fit the header, but the product is 2 to the 40th, which a 32-bit multiplication
    // would wrap to 0. The source rectangle stays 4 x 3, so the size of the picture alone must
    // cause the refusal.
    const Dib huge = with([](BITMAPINFOHEADER& h) { h.biWidth = 1 << 20; h.biHeight = 1 << 20; });
    // One canvas serves all the cases, so the single check at the end covers each refusal.
    Canvas canvas(4, 3, 0x424242);
    struct Case {
        const char* what;
        HDC dc;
        const Dib* dib;
        bool noBits;
        int x, y, w, h;  // source rectangle
        int dw, dh;      // destination size
        // DIB_RGB_COLORS and DIB_PAL_COLORS are the accepted uses; the table tries 2 as an unknown
        // one.
        UINT usage;
        DWORD rop;
    } cases[] = {
        {"no context", nullptr, &good, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"no bits", canvas.dc, &good, true, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"two bits per pixel", canvas.dc, &twoBits, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"run-length rows", canvas.dc, &rle, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"bit fields", canvas.dc, &fields, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"zero width picture", canvas.dc, &noWidth, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"zero height picture", canvas.dc, &noHeight, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"core header size", canvas.dc, &coreSize, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"too many pixels", canvas.dc, &huge, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"zero source width", canvas.dc, &good, false, 0, 0, 0, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"zero destination height", canvas.dc, &good, false, 0, 0, 4, 3, 4, 0, DIB_RGB_COLORS, SRCCOPY},
        {"negative destination width", canvas.dc, &good, false, 0, 0, 4, 3, -4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"negative source height", canvas.dc, &good, false, 0, 0, 4, -3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"source past the right edge", canvas.dc, &good, false, 1, 0, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"source past the bottom", canvas.dc, &good, false, 0, 1, 4, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"source left of the picture", canvas.dc, &good, false, -1, 0, 2, 3, 4, 3, DIB_RGB_COLORS, SRCCOPY},
        {"unknown colour use", canvas.dc, &good, false, 0, 0, 4, 3, 4, 3, 2, SRCCOPY},
        {"other raster operation", canvas.dc, &good, false, 0, 0, 4, 3, 4, 3, DIB_RGB_COLORS, 0x00EE0086},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, c.dw, c.dh, c.x, c.y, c.w, c.h, c.noBits ? nullptr : c.dib->bits.data(),
                                c.dib->Info(), c.usage, c.rop),
                  0)
            << c.what;
    }
    // Kept apart from the table because each case there takes its header from a Dib and so can't
    // pass a null one.
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 3, 0, 0, 4, 3, good.bits.data(), nullptr, DIB_RGB_COLORS, SRCCOPY), 0);
    for (DWORD p : canvas.bitmap->pixels) EXPECT_EQ(p, 0x424242u) << "a refused draw changes nothing";
}

// The section is given no pixels here, so the draw has to be turned down from the bitmap's kind,
// before it writes anything.
TEST(StretchDIBits, DrawsOnlyOnDeviceBitmaps) {
    BitmapObject section;
    section.isDibSection = true;
    section.width = 2;
    section.height = 2;
    DeviceContext onSection;
    onSection.bitmap = &section;
    const Dib dib = MakeDib(2, 2, 24, false, {}, [](int, int) { return 0xFFFFFFu; });
    EXPECT_EQ(StretchDIBits(&onSection, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(StretchDIBits, ADrawEntirelyOffTheSurfaceSucceedsAndChangesNothing) {
    const Dib dib = MakeDib(2, 2, 24, false, {}, [](int, int) { return 0xFFFFFFu; });
    Canvas canvas(3, 3, 0x123456);
    // Column 3 is the first one past a surface 3 wide, and in the next call a 2 x 2 picture at
    // (-2, -2) ends just before pixel 0. Both touch the edge without crossing it, and both return
    // the source height, which sets them apart from a refusal's 0.
    EXPECT_EQ(StretchDIBits(canvas.dc, 3, 0, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(StretchDIBits(canvas.dc, -2, -2, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 2);
    for (DWORD p : canvas.bitmap->pixels) EXPECT_EQ(p, 0x123456u);
}
