// The picture view's scale, and the way between the picture's pixels and the window's.
#include "app/picture_view.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureView, AFittingPictureIsShownWholeAndALargerOneScaledToTheSpace) {
    struct Case {
        const char* name;
        CSize picture, space;
        CSize shown;
        int percent;
    };
    // Shown sizes round down but never reach 0: 10 * 1200 / 1201 gives 9, and the line's height of
    // 0.01 becomes 1. The percentage rounds to the nearest, so 99.9 reads as 100.
    for (const Case& c : {
             Case{"fits", {400, 300}, {1200, 800}, {400, 300}, 100},
             Case{"exactly the space", {1200, 800}, {1200, 800}, {1200, 800}, 100},
             Case{"a photo", {6000, 4000}, {1200, 800}, {1200, 800}, 20},
             Case{"wide: the width sets the scale", {6000, 1000}, {1200, 800}, {1200, 200}, 20},
             Case{"tall: the height sets it", {1000, 6000}, {1200, 800}, {133, 800}, 13},
             Case{"a pixel too wide", {1201, 10}, {1200, 800}, {1200, 9}, 100},
             Case{"a line far too long", {100000, 1}, {1000, 800}, {1000, 1}, 1},
         }) {
        const PictureView view(CPoint(12, 135), c.picture, c.space);
        EXPECT_EQ(view.Shown(), c.shown) << c.name;
        // Scaling is judged by size, not by percentage: the picture 1201 wide counts as scaled
        // although it reports 100.
        EXPECT_EQ(view.Scaled(), c.shown != c.picture) << c.name;
        EXPECT_EQ(view.Percent(), c.percent) << c.name;
    }
}

TEST(PictureView, PointsMapBothWaysFromTheOrigin) {
    const PictureView view(CPoint(12, 135), CSize(6000, 4000), CSize(1200, 800));  // 5 picture pixels a pixel
    EXPECT_EQ(view.ToClient(CPoint(0, 0)), CPoint(12, 135));
    // 3000 / 5 + 12 = 612 and 2000 / 5 + 135 = 535.
    EXPECT_EQ(view.ToClient(CPoint(3000, 2000)), CPoint(612, 535));
    EXPECT_EQ(view.ToClient(CPoint(4, 4)), CPoint(12, 135)) << "a picture pixel inside a shown one";
    // Both edges round down: 1016 / 5 gives 203 and 4984 / 5 gives 996, before the origin's 12 is
    // added.
    EXPECT_EQ(view.ToClient(CRect(1016, 0, 4984, 4000)), CRect(215, 135, 1008, 935));
    EXPECT_EQ(view.ToPicture(CPoint(612, 535)), CPoint(3000, 2000));
    // One pixel outside the origin is -1 * 5 = -5; the result is not clamped to the picture.
    EXPECT_EQ(view.ToPicture(CPoint(11, 134)), CPoint(-5, -5)) << "left of the picture stays left of it";
    EXPECT_EQ(view.PicturePixels(4), 20);

    // This picture fits, so the scale is one to one and only the origin is added or taken away.
    const PictureView whole(CPoint(12, 135), CSize(400, 300), CSize(1200, 800));
    EXPECT_EQ(whole.ToClient(CPoint(40, 30)), CPoint(52, 165));
    EXPECT_EQ(whole.ToPicture(CPoint(52, 165)), CPoint(40, 30));
    EXPECT_EQ(whole.PicturePixels(4), 4);
}

}  // namespace
