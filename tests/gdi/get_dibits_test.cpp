/*
 * Checks how GetDIBits turns a surface or a DIB section into rows, a colour table and header
 * fields at depths from 1 to 32 bits. A test fills a Canvas, or builds a section by hand, then
 * passes a ReadBack whose header states the wanted size and depth and compares what was written
 * there. ReadBack starts out full of 0xCC, which shows up writes beyond the table or the requested
 * rows. At indexed depths the palette selected into the context decides the table, so it must be
 * selected before the call and is swapped out before it is deleted.
 */
#include <gtest/gtest.h>

#include <random>

#include "gdi_test_support.h"

using namespace gdi_test;

namespace {
// A header block with room for a full colour table, for reading back at a depth.
struct ReadBack {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;

    // The table area always has 256 entries, whatever the depth, and starts as 0xCC like the bits,
    // so untouched bytes can be told from written zeros. A negative height asks for top-down rows,
    // hence the absolute value for the buffer size.
    ReadBack(int width, int height, int depth) : info(sizeof(BITMAPINFOHEADER) + 4 * 256, 0xCC) {
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), width, height, 1, static_cast<WORD>(depth), BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(info.data(), &header, sizeof header);
        bits.assign(static_cast<size_t>(StrideOf(width, depth)) * static_cast<size_t>(std::abs(height)), 0xCC);
    }
    BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(info.data()); }
    BITMAPINFOHEADER& Header() { return Info()->bmiHeader; }
    RGBQUAD Colour(int i) const {
        RGBQUAD q;
        std::memcpy(&q, info.data() + sizeof(BITMAPINFOHEADER) + 4 * i, 4);
        return q;
    }
    int Stride() { return StrideOf(Header().biWidth, Header().biBitCount); }
    // The raw value of pixel x in row `row` of the buffer (row 0 first in memory).
    DWORD Value(int x, int row) {
        const BYTE* r = bits.data() + static_cast<size_t>(row) * Stride();
        switch (Header().biBitCount) {
        case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
        // The left pixel of each pair sits in the high four bits.
        case 4: return (r[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        case 8: return r[x];
        case 16: return r[2 * x] | (DWORD{r[2 * x + 1]} << 8);
        case 24: return Pixel(r[3 * x + 2], r[3 * x + 1], r[3 * x]);
        // The fourth byte of a 32-bit pixel is kept in the top eight bits, so comparing with a
        // plain colour also demands that this byte is 0.
        default: return Pixel(r[4 * x + 2], r[4 * x + 1], r[4 * x]) | (DWORD{r[4 * x + 3]} << 24);
        }
    }
};

std::vector<PALETTEENTRY> SomeEntries(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<PALETTEENTRY> entries(count);
    // The seed fixes the sequence, so the colours are the same on each run.
    for (auto& e : entries) e = {static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), 0};
    return entries;
}

void FillSurface(BitmapObject& bitmap, unsigned seed) {
    std::mt19937 rng(seed);
    // Surface pixels are 0x00RRGGBB; the mask keeps the top byte clear.
    for (DWORD& p : bitmap.pixels) p = rng() & 0xFFFFFF;
}
}  // namespace

TEST(GetDIBits, IndexedDepthsTakeTheTableFromTheSelectedPaletteAndMapToTheNearestEntry) {
    // The palettes are larger than, equal to and smaller than the table. With {4, 256} only the
    // first 16 entries count; with {8, 40} the remaining 216 table entries must be black.
    struct Case {
        int depth;
        int paletteSize;  // the table is the first 2^depth entries, padded with black
    } cases[] = {{8, 256}, {8, 300}, {8, 40}, {4, 16}, {4, 256}, {4, 5}, {1, 2}, {1, 256}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits from a palette of " << c.paletteSize);
        const std::vector<PALETTEENTRY> entries = SomeEntries(c.paletteSize, 17 + c.paletteSize);
        HPALETTE palette = MakePalette(entries);
        const int width = 13, height = 9;
        Canvas canvas(width, height);
        FillSurface(*canvas.bitmap, 3);
        // A few pixels show palette colours exactly.
        for (int i = 0; i < 6 && i < c.paletteSize; ++i)
            canvas.bitmap->pixels[i * 7] = Pixel(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
        SelectPalette(canvas.dc, palette, FALSE);
        ReadBack out(width, height, c.depth);
        ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, height, out.bits.data(), out.Info(), DIB_RGB_COLORS), height);

        const int tableSize = 1 << c.depth;
        EXPECT_EQ(out.Header().biClrUsed, static_cast<DWORD>(tableSize));
        // The call fills in the image size. At 8 bits a row of 13 pixels takes 16 bytes, so nine
        // rows give 144.
        EXPECT_EQ(out.Header().biSizeImage, static_cast<DWORD>(out.Stride() * height));
        std::vector<PALETTEENTRY> table;
        for (int i = 0; i < tableSize; ++i) {
            const RGBQUAD q = out.Colour(i);
            const PALETTEENTRY expected = i < c.paletteSize ? entries[i] : PALETTEENTRY{0, 0, 0, 0};
            EXPECT_EQ(Pixel(q.rgbRed, q.rgbGreen, q.rgbBlue), Pixel(expected.peRed, expected.peGreen, expected.peBlue)) << i;
            table.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        }
        // A full table of 256 reaches the end of the block, so only the smaller ones have a
        // following entry that can show an overrun.
        if (tableSize < 256) {
            EXPECT_EQ(out.Colour(tableSize).rgbRed, 0xCC) << "wrote past the table";
        }
        // The reference is built from the table that came back, not from the selected palette,
        // because the indices must refer to the entries written, black padding included.
        const PaletteObject written(table);
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                // The header has a positive height, so the first row in memory is the bottom row
                // of the surface.
                const DWORD p = canvas.bitmap->pixel(x, height - 1 - row);
                // A surface pixel has blue in its low byte and a COLORREF has red there, so the
                // channels are taken apart and put together again.
                const COLORREF colour = RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
                ASSERT_EQ(out.Value(x, row), written.NearestIndexPlain(colour)) << x << "," << row;
            }
        }
        // Finds the planted palette colours again from their position: i = 5 is pixel 35, which at
        // width 13 is row 2, column 9. Entries beyond the table are skipped because they cannot be
        // chosen.
        for (int i = 0; i < 6 && i < c.paletteSize && i < tableSize; ++i) {
            const int y = (i * 7) / width, x = (i * 7) % width;
            EXPECT_EQ(out.Value(x, height - 1 - y), written.NearestIndexPlain(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue)));
        }
        SelectPalette(canvas.dc, GetStockDefaultPalette(), FALSE);
        DeleteObject(palette);
    }
}

TEST(GetDIBits, ExactColoursKeepTheirEntry) {
    const std::vector<PALETTEENTRY> entries = SomeEntries(256, 8);
    HPALETTE palette = MakePalette(entries);
    Canvas canvas(16, 16);
    for (int i = 0; i < 256; ++i) {
        // 91 is odd and so shares no factor with 256, which means the 256 steps visit each entry
        // exactly once, in scattered order.
        const PALETTEENTRY& e = entries[(i * 91) % 256];
        canvas.bitmap->pixels[i] = Pixel(e.peRed, e.peGreen, e.peBlue);
    }
    SelectPalette(canvas.dc, palette, FALSE);
    ReadBack out(16, 16, 8);
    ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 16, out.bits.data(), out.Info(), DIB_RGB_COLORS), 16);
    // Worked through for i = 20: the pixel is at row 1, column 4, so it is in buffer row 14, and
    // 20 * 91 = 1820 leaves 28 modulo 256. The check relies on the entries having distinct
    // colours, since alike ones could map to another index.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(out.Value(i % 16, 15 - i / 16), static_cast<DWORD>((i * 91) % 256)) << i;
    SelectPalette(canvas.dc, GetStockDefaultPalette(), FALSE);
    DeleteObject(palette);
}

TEST(GetDIBits, DirectDepthsWriteTheColours) {
    const int width = 5, height = 3;
    Canvas canvas(width, height);
    FillSurface(*canvas.bitmap, 21);
    canvas.bitmap->pixels[0] = Pixel(255, 0, 8);
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        ReadBack out(width, height, depth);
        ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, height, out.bits.data(), out.Info(), DIB_RGB_COLORS), height);
        EXPECT_EQ(out.Header().biClrUsed, 0u);
        EXPECT_EQ(out.Header().biSizeImage, static_cast<DWORD>(out.Stride() * height));
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                const DWORD p = canvas.bitmap->pixel(x, height - 1 - row);
                DWORD expected = p;
                // At 16 bits each channel keeps its top five bits, red highest, with no rounding.
                if (depth == 16) expected = ((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31);
                EXPECT_EQ(out.Value(x, row), expected) << x << "," << row;
            }
            // Five pixels take 15 of 16 bytes at 24 bits and 10 of 12 at 16 bits; at 32 bits there
            // is no padding and the loop does not run. The buffer began as 0xCC, so a 0 here means
            // the padding was really written.
            const BYTE* padding = out.bits.data() + row * out.Stride() + width * depth / 8;
            for (const BYTE* b = padding; b < out.bits.data() + (row + 1) * out.Stride(); ++b) EXPECT_EQ(*b, 0) << "padding";
        }
    }
    ReadBack out(width, height, 16);
    GetDIBits(canvas.dc, canvas.bitmap, 0, height, out.bits.data(), out.Info(), DIB_RGB_COLORS);
    // Pixel (255, 0, 8) becomes 255 >> 3 = 31 for red and 8 >> 3 = 1 for blue. It is in the top
    // row of the surface, which is last in the buffer.
    EXPECT_EQ(out.Value(0, height - 1), (31u << 10) | 1u);
}

TEST(GetDIBits, ADrawnPictureComesBackAsItWas) {
    // 1:1 draw then read-back at the picture's depth, with the picture's colours as the palette.
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        std::vector<RGBQUAD> colours;
        std::vector<PALETTEENTRY> entries;
        if (depth <= 8) {
            for (int i = 0; i < (1 << depth); ++i) {
                // Red equals the index, so no two colours are alike and the nearest entry to each
                // one is its own index. Repeated colours would break the round trip.
                colours.push_back(Quad(static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3)));
                entries.push_back({static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0});
            }
        }
        // At 16 bits the mask leaves the top bit clear, because a 5-5-5 word has no colour in it
        // and it could not survive the trip.
        const int mask = depth <= 8 ? (1 << depth) - 1 : depth == 16 ? 0x7FFF : 0xFFFFFF;
        const Dib dib = MakeDib(7, 5, depth, false, colours, [mask](int x, int y) { return static_cast<DWORD>((x * 2654435761u + y * 40503u) & mask); });
        Canvas canvas(7, 5);
        HPALETTE palette = entries.empty() ? nullptr : MakePalette(entries);
        if (palette) SelectPalette(canvas.dc, palette, FALSE);
        StretchDIBits(canvas.dc, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
        ReadBack out(7, 5, depth);
        ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 5, out.bits.data(), out.Info(), DIB_RGB_COLORS), 5);
        // Bytes up to the row's last pixel; at 32 bits without the unused byte, which reads back as 0.
        for (int row = 0; row < 5; ++row) {
            // The comparison stops at the last used byte, since MakeDib fills the padding with
            // 0xA5 while GetDIBits writes 0. At 4 bits, seven pixels need 28 bits, so 4 bytes are
            // compared and the spare low half of the last one is 0 on both sides.
            const int used = (7 * depth + 7) / 8;
            for (int i = 0; i < used; ++i) {
                const BYTE expected = depth == 32 && i % 4 == 3 ? 0 : dib.bits[row * dib.stride + i];
                EXPECT_EQ(out.bits[row * out.Stride() + i], expected) << row << ":" << i;
            }
        }
        if (palette) {
            SelectPalette(canvas.dc, GetStockDefaultPalette(), FALSE);
            DeleteObject(palette);
        }
    }
}

TEST(GetDIBits, WithOnlyTheStockPaletteTheTablesAreFixed) {
    Canvas canvas(4, 1);
    canvas.bitmap->pixels = {Pixel(255, 255, 255), Pixel(255, 0, 0), Pixel(51, 102, 153), Pixel(192, 220, 192)};
    // In the 8-bit row the cube index is 10 + 36 * red + 6 * green + blue, with levels in steps of
    // 51. (51, 102, 153) has levels 1, 2 and 3, giving 61. The last pixel matches static entry 8
    // instead.
    struct Case {
        int depth;
        std::vector<DWORD> expected;
    } cases[] = {
        // White and red are in the colour cube (10-225) before their static copies at 255 and 249.
        {8, {10 + 215, 10 + 5 * 36, 10 + 1 * 36 + 2 * 6 + 3, 8}},
        {4, {15, 9, 6, 7}},  // white, red, dark cyan, light grey
        {1, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        ReadBack out(4, 1, c.depth);
        ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 1, out.bits.data(), out.Info(), DIB_RGB_COLORS), 1);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.Value(x, 0), c.expected[x]) << x;
        const std::vector<PALETTEENTRY>& statics = GetStockDefaultPalette()->entries();
        if (c.depth == 8) {
            // The static colours are split around the cube: the first ten are at 0 to 9, the other
            // ten at 246 to 255.
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(out.Colour(i).rgbRed, statics[i].peRed) << i;
                EXPECT_EQ(out.Colour(246 + i).rgbGreen, statics[10 + i].peGreen) << i;
            }
        }
        // Read again: the same fixed table.
        ReadBack again(4, 1, c.depth);
        GetDIBits(canvas.dc, canvas.bitmap, 0, 1, again.bits.data(), again.Info(), DIB_RGB_COLORS);
        // Compares the header and the whole table area, so the first call must not have changed
        // what a later one produces.
        EXPECT_EQ(std::memcmp(out.info.data(), again.info.data(), out.info.size()), 0);
    }
}

TEST(GetDIBits, ReadsTheRequestedRowsCountedFromTheBottom) {
    const int width = 3, height = 6;
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) canvas.bitmap->pixels[y * width + x] = Pixel(static_cast<BYTE>(y * 10), static_cast<BYTE>(x), 0);
    // At 8 bits entry i is (i, 1, 0), so column 1 of row y reads back as index y * 10.
    std::vector<PALETTEENTRY> entries(256);
    for (int i = 0; i < 256; ++i) entries[i] = {static_cast<BYTE>(i), 1, 0, 0};
    HPALETTE palette = MakePalette(entries);
    HPALETTE previous = SelectPalette(canvas.dc, palette, FALSE);
    // The request is cut to the rows that exist: 5 + 4 in a bitmap of 6 rows copies one, and a
    // start at or past 6 copies none and returns 0.
    struct Case {
        UINT start, lines;
        int copied;
    } cases[] = {{0, 6, 6}, {0, 100, 6}, {2, 3, 3}, {5, 4, 1}, {6, 1, 0}, {0, 0, 0}, {100, 2, 0}};
    for (const Case& c : cases) {
        for (int depth : {24, 8}) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.start << " + " << c.lines << " at " << depth << (topDown ? " top-down" : ""));
                ReadBack out(width, topDown ? -height : height, depth);
                ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, c.start, c.lines, out.bits.data(), out.Info(), DIB_RGB_COLORS), c.copied);
                for (int k = 0; k < c.copied; ++k) {
                    // The start row is counted in the order of the header's rows: from the bottom
                    // for a positive height, from the top for a negative one. With start 2, the
                    // first row copied is surface row 3 or row 2 respectively.
                    const int y = topDown ? static_cast<int>(c.start) + k : height - 1 - (static_cast<int>(c.start) + k);
                    const BYTE level = static_cast<BYTE>(y * 10);
                    EXPECT_EQ(out.Value(1, k), depth == 24 ? Pixel(level, 1, 0) : level) << k;
                    // Three pixels leave the last byte of the row unused at both depths: 9 of 12
                    // bytes at 24 bits, 3 of 4 at 8 bits.
                    EXPECT_EQ(out.bits[static_cast<size_t>(k) * out.Stride() + out.Stride() - 1], 0) << "row padding";
                }
                // Copied rows are packed from the start of the buffer, whatever the start row, so
                // the byte right after them must be untouched.
                if (c.copied < height) {
                    EXPECT_EQ(out.bits[static_cast<size_t>(c.copied) * out.Stride()], 0xCC) << "wrote past the rows";
                }
            }
        }
    }
    SelectPalette(canvas.dc, previous, FALSE);
    DeleteObject(palette);
}

TEST(GetDIBits, WithoutABufferOnlyTheImageSizeIsFilledIn) {
    Canvas canvas(5, 3);
    ReadBack out(5, 3, 8);
    // An arbitrary marker; a call that only asks for the size must not replace it with a table
    // count.
    out.Header().biClrUsed = 77;
    EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 3, nullptr, out.Info(), DIB_RGB_COLORS), 3);
    // Five pixels at 8 bits take 8 bytes with padding, times three rows.
    EXPECT_EQ(out.Header().biSizeImage, 24u);
    EXPECT_EQ(out.Header().biClrUsed, 77u);
    EXPECT_EQ(out.Colour(0).rgbRed, 0xCC);
}

TEST(GetDIBits, ADibSectionAtItsOwnDepthIsCopiedExactly) {
    // An 8-bit section with a 3-entry table: the values and the table come back untouched, even values
    // whose colours are alike and values past the table.
    const Dib dib = MakeDib(5, 4, 8, false, {Quad(1, 2, 3), Quad(1, 2, 3), Quad(200, 0, 0)}, [](int x, int y) { return static_cast<DWORD>((x + y) % 5); });
    BitmapObject section;
    section.isDibSection = true;
    section.width = 5;
    section.height = 4;
    section.sectionHeader = dib.Info()->bmiHeader;
    section.sectionColors = {Quad(1, 2, 3), Quad(1, 2, 3), Quad(200, 0, 0)};
    section.sectionBits = BlockOf(dib.bits);
    HDC dc = CreateCompatibleDC(nullptr);
    ReadBack out(5, 4, 8);
    ASSERT_EQ(GetDIBits(dc, &section, 0, 4, out.bits.data(), out.Info(), DIB_RGB_COLORS), 4);
    // This compares the padding too. The source has 0xA5 there, so the rows must be copied as they
    // are and not rebuilt with zero padding.
    EXPECT_EQ(out.bits, dib.bits);
    EXPECT_EQ(out.Colour(2).rgbRed, 200);
    EXPECT_EQ(out.Colour(1).rgbBlue, 3);
    EXPECT_EQ(out.Colour(3).rgbRed, 0);  // padded with black
    EXPECT_EQ(out.Colour(255).rgbGreen, 0);

    // At 24 bits the same section reads as its colours; values past the table are black.
    ReadBack wide(5, 4, 24);
    ASSERT_EQ(GetDIBits(dc, &section, 0, 4, wide.bits.data(), wide.Info(), DIB_RGB_COLORS), 4);
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < 5; ++x) {
            // Buffer row 0 is the bottom row, y = 3, so the picture's (x + y) % 5 becomes (x + 3 -
            // row) % 5. Values 3 and 4 have no table entry.
            const int value = (x + 3 - row) % 5;
            const DWORD expected = value < 2 ? Pixel(1, 2, 3) : value == 2 ? Pixel(200, 0, 0) : 0;
            EXPECT_EQ(wide.Value(x, row), expected) << x << "," << row;
        }
    }

    // Four rows of 8 bytes need 32 bytes; the block now holds 31, and one missing byte is enough
    // for the request to return 0.
    section.sectionBits = HeapBlock::Part(std::move(section.sectionBits), 0, dib.bits.size() - 1);  // rows missing: not read
    EXPECT_EQ(GetDIBits(dc, &section, 0, 4, out.bits.data(), out.Info(), DIB_RGB_COLORS), 0);
    DeleteDC(dc);
}

TEST(GetDIBits, RefusesRequestsItCannotServe) {
    Canvas canvas(4, 4);
    // Starts from a request that fits the canvas and changes one header field, so a refusal can be
    // put down to that field alone.
    auto request = [](auto change) {
        ReadBack out(4, 4, 8);
        change(out.Header());
        return out;
    };
    struct Case {
        const char* what;
        ReadBack out;
    } cases[] = {
        {"two bits", request([](BITMAPINFOHEADER& h) { h.biBitCount = 2; })},
        {"no depth", request([](BITMAPINFOHEADER& h) { h.biBitCount = 0; })},
        {"compressed", request([](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; })},
        {"other width", request([](BITMAPINFOHEADER& h) { h.biWidth = 5; })},
        {"other height", request([](BITMAPINFOHEADER& h) { h.biHeight = 3; })},
        {"short header", request([](BITMAPINFOHEADER& h) { h.biSize = 12; })},
    };
    for (Case& c : cases) EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 4, c.out.bits.data(), c.out.Info(), DIB_RGB_COLORS), 0) << c.what;
    // The request itself is valid here; each call below spoils one argument. The last one shows
    // that palette indices are not offered as a table format.
    ReadBack out(4, 4, 8);
    EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap, 0, 4, out.bits.data(), out.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(canvas.dc, nullptr, 0, 4, out.bits.data(), out.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 4, out.bits.data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 4, out.bits.data(), out.Info(), DIB_PAL_COLORS), 0);
}
