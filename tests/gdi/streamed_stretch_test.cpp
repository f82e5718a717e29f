// A drawing fed a band of source rows at a time, as the converter feeds a shrink too large to hold,
// gives exactly what StretchDIBits gives for the whole source, whatever the bands and their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "gdi_test_support.h"
#include <cstring>

#include "image/picture_transform.h"
#include "pixels/streamed_stretch.h"

using namespace gdi_test;
using pixels::StreamedStretch;

namespace {

// The DIB's header, colours and rows as a picture of its own.
Picture PictureOf(const Dib& dib) {
    // The header block and the rows are copied into heap blocks that are then moved into the
    // picture, so it shares no memory with `dib` and may outlive it.
    HeapBlock info = HeapBlock::Allocate(dib.info.size());
    HeapBlock bits = HeapBlock::Allocate(dib.bits.size());
    std::memcpy(info.get(), dib.info.data(), dib.info.size());
    std::memcpy(bits.get(), dib.bits.data(), dib.bits.size());
    Picture picture;
    picture.Install(std::move(info), std::move(bits));
    return picture;
}

// Rows [top, top + rows) of `whole` as a DIB of their own, bottom-up like the whole.
Dib BandOf(const Dib& whole, int top, int rows) {
    // Copying the whole DIB keeps the width, depth, colour table and stride; only the height and
    // the rows are replaced below.
    Dib band = whole;
    const int height = whole.Info()->bmiHeader.biHeight;
    band.Header().biHeight = rows;
    // Stored rows run from the bottom up, so row r from the top is stored at height - 1 - r. With
    // height 7, top 3 and rows 3, the band is stored rows 1 to 3, copied as the range from 1 up to
    // but not including 4.
    band.bits.assign(whole.bits.begin() + static_cast<std::ptrdiff_t>(height - top - rows) * whole.stride,
                     whole.bits.begin() + static_cast<std::ptrdiff_t>(height - top) * whole.stride);
    return band;
}

TEST(StreamedStretch, BandsInAnyOrderGiveTheWholeDrawing) {
    struct Case {
        const char* what;
        int sourceWidth, sourceHeight, destWidth, destHeight, depth;
    } cases[] = {
        {"shrunk both ways", 517, 389, 124, 125, 24},
        {"enlarged both ways", 23, 17, 300, 300, 24},
        {"wide and low: shrunk across, enlarged down", 900, 7, 64, 64, 8},
        {"narrow and tall", 5, 700, 64, 64, 4},
        {"the same size: a copy", 64, 64, 64, 64, 1},
        {"one pixel to many", 1, 1, 64, 64, 24},
        {"shrunk to one pixel", 40, 30, 1, 1, 24},
        {"16 bits", 311, 203, 124, 125, 16},
        {"rows wider than one decoded span", 150001, 3, 300, 300, 1},
    };
    // The fixed seed makes a failing band order repeatable; the generator runs on through the
    // cases, so they don't all reuse one shuffle.
    std::mt19937 random(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RGBQUAD> colours;
        if (c.depth <= 8)
            for (int i = 0; i < (1 << c.depth); ++i)
                colours.push_back(Quad(static_cast<BYTE>(i * 37), static_cast<BYTE>(255 - i * 11), static_cast<BYTE>(i * i)));
        // The multiplication wraps modulo 2^32 and scatters neighbouring values. The result is
        // then cut to what the depth can hold: an index within the full colour table, 15 bits for
        // 5-5-5, or 24 bits.
        const Dib whole = MakeDib(c.sourceWidth, c.sourceHeight, c.depth, false, colours, [&](int x, int y) {
            const DWORD v = static_cast<DWORD>(x * 7 + y * 13 + (x * y) % 11) * 2654435761u;
            return c.depth <= 8 ? v % (1u << c.depth) : (c.depth == 16 ? (v >> 8) & 0x7FFF : (v >> 8) & 0xFFFFFF);
        });
        Canvas canvas(c.destWidth, c.destHeight);
        ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, c.destWidth, c.destHeight, 0, 0, c.sourceWidth, c.sourceHeight,
                                whole.bits.data(), whole.Info(), DIB_RGB_COLORS, SRCCOPY),
                  c.sourceHeight);

        // A band height above the source's, such as 64 for 7 rows, gives one band holding
        // everything.
        for (int bandRows : {1, 3, 64, c.sourceHeight}) {
            SCOPED_TRACE(bandRows);
            std::vector<int> tops;
            for (int top = 0; top < c.sourceHeight; top += bandRows) tops.push_back(top);
            std::shuffle(tops.begin(), tops.end(), random);
            // Each band height starts a fresh drawing, which receives every source row exactly
            // once.
            StreamedStretch stretch(c.sourceWidth, c.sourceHeight, c.destWidth, c.destHeight);
            for (int top : tops) {
                // The last band may be short: 389 rows in bands of 64 leave 5 rows at top 384.
                const Dib band = BandOf(whole, top, std::min(bandRows, c.sourceHeight - top));
                ASSERT_TRUE(AddPictureRows(stretch, top, PictureOf(band)));
            }
            const std::vector<BYTE> rows = stretch.FinishedRows();
            ASSERT_EQ(rows.size(), 4u * c.destWidth * c.destHeight);
            for (int y = 0; y < c.destHeight; ++y)
                for (int x = 0; x < c.destWidth; ++x) {
                    // Finished rows are bottom-up, four bytes a pixel without padding, in the
                    // order blue, green, red, zero. For 124 x 125, the top row starts at byte 4 *
                    // 124 * 124 = 61504.
                    const BYTE* p = rows.data() + 4 * (static_cast<std::size_t>(c.destHeight - 1 - y) * c.destWidth + x);
                    ASSERT_EQ(Pixel(p[2], p[1], p[0]), canvas.bitmap->pixel(x, y)) << x << "," << y;
                    ASSERT_EQ(p[3], 0);
                }
        }
    }
}

TEST(StreamedStretch, RefusesBandsThatDoNotFit) {
    const Dib rows = MakeDib(10, 4, 24, false, {}, [](int x, int y) { return Pixel(BYTE(x), BYTE(y), 0); });
    const Dib narrower = MakeDib(9, 4, 24, false, {}, [](int, int) { return 0u; });
    StreamedStretch stretch(10, 6, 3, 3);
    // Rows 3 to 6 would be needed, but a source of 6 rows ends at row 5.
    EXPECT_FALSE(AddPictureRows(stretch, 3, PictureOf(rows))) << "past the bottom";
    EXPECT_FALSE(AddPictureRows(stretch, -1, PictureOf(rows))) << "above the top";
    EXPECT_FALSE(AddPictureRows(stretch, 0, PictureOf(narrower))) << "another width";
    EXPECT_FALSE(AddPictureRows(stretch, 0, Picture())) << "no picture";
    // Rows 2 to 5 end exactly at the bottom edge, and the refusals before must not have spoiled
    // the drawing for a band that fits.
    EXPECT_TRUE(AddPictureRows(stretch, 2, PictureOf(rows)));
}

}  // namespace
