/*
 * Draws frames with FrameRect on small canvases and compares the entire surface with a picture
 * written as text, so stray pixels fail a case as surely as missing ones. Each case gets a new
 * Canvas, sets the context's origin, draws, and is turned into rows of characters by Picture. A
 * second test leaves out one argument at a time and checks that nothing was drawn.
 */
#include <gtest/gtest.h>

#include <string>

#include "gdi_test_support.h"

using namespace gdi_test;

namespace {
// The surface as rows of '#' (brush colour) and '.' (untouched).
std::vector<std::string> Picture(const BitmapObject& bitmap, DWORD brush) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.height; ++y) {
        std::string row;
        // Only an exact match with the brush counts, so a pixel drawn in a wrong colour shows as
        // '.'.
        for (int x = 0; x < bitmap.width; ++x) row += bitmap.pixel(x, y) == brush ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}
}  // namespace

TEST(FrameRect, DrawsTheOutlineInsideTheRectangle) {
    // The right and bottom edges of a rectangle are exclusive: {1, 1, 5, 4} covers columns 1 to 4
    // and rows 1 to 3. Clipping hides edges and does not move them, so {-2, -1, 3, 3} shows only
    // its right edge in column 2 and its bottom edge in row 2.
    struct Case {
        const char* what;
        RECT rect;
        LONG originX, originY;
        std::vector<std::string> expected;
    } cases[] = {
        {"inside", {1, 1, 5, 4}, 0, 0, {"......", ".####.", ".#..#.", ".####.", "......"}},
        {"whole surface", {0, 0, 6, 5}, 0, 0, {"######", "#....#", "#....#", "#....#", "######"}},
        {"one pixel", {2, 2, 3, 3}, 0, 0, {"......", "......", "..#...", "......", "......"}},
        {"one column", {4, 0, 5, 5}, 0, 0, {"....#.", "....#.", "....#.", "....#.", "....#."}},
        {"two rows", {0, 3, 6, 5}, 0, 0, {"......", "......", "......", "######", "######"}},
        {"clipped left and top", {-2, -1, 3, 3}, 0, 0, {"..#...", "..#...", "###...", "......", "......"}},
        {"clipped right and bottom", {3, 2, 9, 9}, 0, 0, {"......", "......", "...###", "...#..", "...#.."}},
        {"through the origin", {0, 0, 3, 2}, 2, 1, {"......", "..###.", "..###.", "......", "......"}},
        {"origin pushes it out", {0, 0, 3, 3}, 6, 0, {"......", "......", "......", "......", "......"}},
        {"empty: no width", {2, 1, 2, 4}, 0, 0, {"......", "......", "......", "......", "......"}},
        {"empty: no height", {1, 3, 5, 3}, 0, 0, {"......", "......", "......", "......", "......"}},
        {"inverted", {5, 4, 1, 1}, 0, 0, {"......", "......", "......", "......", "......"}},
        {"far outside", {100, 100, 200, 200}, 0, 0, {"......", "......", "......", "......", "......"}},
    };
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    for (const Case& c : cases) {
        Canvas canvas(6, 5, 0x000001);
        // The origin is added to the rectangle: {0, 0, 3, 2} with origin (2, 1) lands on columns 2
        // to 4 and rows 1 to 2.
        canvas.dc->originX = c.originX;
        canvas.dc->originY = c.originY;
        // Success does not depend on pixels being drawn; empty, inverted and outlying rectangles
        // also return non-zero.
        EXPECT_NE(FrameRect(canvas.dc, &c.rect, brush), 0) << c.what;
        EXPECT_EQ(Picture(*canvas.bitmap, Pixel(10, 200, 30)), c.expected) << c.what;
    }
    DeleteObject(brush);
}

TEST(FrameRect, NeedsAContextARectangleAndABrush) {
    Canvas canvas(3, 3, 0x000001);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    const RECT rect{0, 0, 3, 3};
    EXPECT_EQ(FrameRect(nullptr, &rect, brush), 0);
    EXPECT_EQ(FrameRect(canvas.dc, nullptr, brush), 0);
    EXPECT_EQ(FrameRect(canvas.dc, &rect, nullptr), 0);
    // The canvas was filled with 1 rather than 0, so a refused call that cleared the surface would
    // be noticed too.
    for (DWORD p : canvas.bitmap->pixels) EXPECT_EQ(p, 0x000001u);
    DeleteObject(brush);
}
