// The largest region of a kind's proportions: which side it spans, how its other side is rounded and
// where it is centred.
#include <gtest/gtest.h>

#include <string>

#include "app/frame_region.h"

namespace {

TEST(FrameRegion, TheLargestRegionOfTheKindsProportionsIsCentred) {
    struct Case {
        const char* what;
        SIZE picture, kind;
        CRect region;
    };
    const SIZE portrait{124, 125}, monster{300, 300}, equipment{64, 64};
    // The side that limits the region is spanned in full and the other is derived from the kind's
    // proportions. In the odd-margin case (301 - 200) / 2 = 50.5 is cut to 50; in the one-row case
    // the width 0.992 becomes 1 and the margin 499 / 2 is cut to 249.
    const Case cases[] = {
        // 62 x 124 / 125 = 61.504 rounds to 62; (100 - 62) / 2 = 19.
        {"portrait on a wide picture", {100, 62}, portrait, CRect(19, 0, 81, 62)},
        // 62 x 125 / 124 = 62.5 rounds up to 63; (1000 - 63) / 2 = 468.5 is cut to 468.
        {"portrait on a tall picture, half rounded up", {62, 1000}, portrait, CRect(0, 468, 62, 531)},
        {"1:1 on a wide picture", {300, 200}, monster, CRect(50, 0, 250, 200)},
        {"1:1 on a tall picture", {200, 300}, equipment, CRect(0, 50, 200, 250)},
        {"1:1, an odd margin", {301, 200}, monster, CRect(50, 0, 250, 200)},
        {"the kind's proportions, twice its size", {248, 250}, portrait, CRect(0, 0, 248, 250)},
        {"the kind's own size", {124, 125}, portrait, CRect(0, 0, 124, 125)},
        // 1 x 124 / 125 = 0.992 still gives a pixel.
        {"one pixel", {1, 1}, portrait, CRect(0, 0, 1, 1)},
        {"one row", {500, 1}, portrait, CRect(249, 0, 250, 1)},
        {"no picture", {0, 0}, portrait, CRect(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CRect got = FillRegion(c.picture, c.kind);
        EXPECT_EQ(got.left, c.region.left);
        EXPECT_EQ(got.top, c.region.top);
        EXPECT_EQ(got.right, c.region.right);
        EXPECT_EQ(got.bottom, c.region.bottom);
        // An empty picture has no pixel for a region to hold, so its empty region is compared but
        // not asked to lie inside.
        if (c.picture.cx > 0) {
            EXPECT_TRUE(RegionInside(got, c.picture));
        }
    }
}

TEST(FrameRegion, ARegionInsideHasAPixelAndEveryEdgeOnThePicture) {
    const SIZE picture{200, 150};
    struct Case {
        CRect region;
        bool inside;
    };
    // Right and bottom are exclusive: 200 and 150 are still inside a 200 x 150 picture, 201 and
    // 151 are not. The last row has a region of no width, one of no height and one whose right
    // edge is left of its left edge, all of them refused.
    const Case cases[] = {
        {CRect(0, 0, 200, 150), true},   {CRect(190, 140, 200, 150), true}, {CRect(191, 140, 201, 150), false},
        {CRect(-1, 0, 10, 10), false},   {CRect(0, -1, 10, 10), false},     {CRect(0, 0, 200, 151), false},
        {CRect(10, 10, 10, 20), false},  {CRect(10, 10, 20, 10), false},    {CRect(20, 10, 10, 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.region.left) + "," + std::to_string(c.region.top) + " to " +
                     std::to_string(c.region.right) + "," + std::to_string(c.region.bottom));
        EXPECT_EQ(RegionInside(c.region, picture), c.inside);
    }
}

}  // namespace
