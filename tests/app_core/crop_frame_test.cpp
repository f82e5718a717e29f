// The crop frame's geometry, without a window: how it is held on the picture, what a move repaints,
// where a drag can start and which pointer it asks for.
#include "app/crop_frame.h"

#include <gtest/gtest.h>

namespace {

using Pointer = CropFrame::Pointer;

// A picture placed as the dialog places it, away from (0, 0), so that no rule can lean on a zero origin.
CRect PictureAt(int x, int y, int width, int height) { return CRect(x, y, x + width, y + height); }

// Each axis is held by itself. On `big` the furthest left edge is 12 + 400 - 124 = 288 and the
// furthest top 115 + 300 - 125 = 290. Where the frame is longer than the picture there is no such
// range, and it lies at the picture's left or top edge: asked for (50, 400) on a picture 100 wide
// and 300 high, it goes to (12, 290).
TEST(CropFrame, IsHeldOnThePictureWhereverItIsPut) {
    struct Case {
        const char* name;
        CRect picture;
        CSize frame;
        CPoint asked, held;
    };
    const CRect big = PictureAt(12, 115, 400, 300);  // frame 124 x 125: x in 12..288, y in 115..290
    for (const Case& c : {
             Case{"inside", big, {124, 125}, {40, 150}, {40, 150}},
             Case{"at the far corner exactly", big, {124, 125}, {288, 290}, {288, 290}},
             Case{"past the right and bottom", big, {124, 125}, {289, 291}, {288, 290}},
             Case{"far past the right and bottom", big, {124, 125}, {5000, 4000}, {288, 290}},
             Case{"before the left and top", big, {124, 125}, {11, 114}, {12, 115}},
             Case{"at negative coordinates", big, {124, 125}, {-500, -7}, {12, 115}},
             Case{"picture the frame's size", PictureAt(12, 115, 124, 125), {124, 125}, {30, 130}, {12, 115}},
             Case{"frame wider than the picture", PictureAt(12, 115, 100, 300), {124, 125}, {50, 400}, {12, 290}},
             Case{"frame taller than the picture", PictureAt(12, 115, 500, 100), {124, 125}, {600, 150}, {388, 115}},
             Case{"frame larger both ways", PictureAt(12, 115, 60, 60), {124, 125}, {40, 150}, {12, 115}},
             Case{"no picture at all", PictureAt(12, 115, 0, 0), {124, 125}, {40, 150}, {12, 115}},
             Case{"picture at (0, 0), as the converter has it", PictureAt(0, 0, 211, 157), {64, 64}, {200, -3},
                  {147, 0}},
         }) {
        // The frame starts at (0, 0), outside most of these pictures, so that a place inside can
        // come from MoveTo alone.
        CropFrame frame(CPoint(0, 0), c.frame);
        frame.MoveTo(c.asked, c.picture);
        EXPECT_EQ(frame.TopLeft(), c.held) << c.name;
        EXPECT_EQ(frame.Size(), c.frame) << c.name << ": holding never changes the size";
        // The offset is measured from the picture's corner, not the window's: a frame held at
        // (288, 290) on `big` lies 276 right of it and 175 down.
        EXPECT_EQ(frame.OffsetIn(c.picture), c.held - c.picture.TopLeft()) << c.name;
    }
}

// The area is the smallest rectangle around the old and the new frame, each widened by its outline
// of one pixel. From (40, 150) to (50, 155) it runs from 39 and 149 to 50 + 124 + 1 = 175 and 155
// + 125 + 1 = 281. Without the outline, a drag would leave lines behind.
TEST(CropFrame, AMoveRepaintsBothFramesWithTheirOutlines) {
    struct Case {
        const char* name;
        CRect picture;
        CPoint from;
        CSize delta;
        CPoint to;
        CRect area;
        // True in the cases where the area reaches past the picture: there the picture's own
        // drawing does not cover the old outline, so the background has to be erased. Inside the
        // picture, drawing it again is enough.
        bool erase;
    };
    const CRect big = PictureAt(12, 115, 400, 300);
    for (const Case& c : {
             Case{"right and down, inside", big, {40, 150}, {10, 5}, {50, 155}, {39, 149, 175, 281}, false},
             Case{"left and up, inside", big, {50, 155}, {-10, -5}, {40, 150}, {39, 149, 175, 281}, false},
             // The outline of a frame at the picture's corner lies outside the picture.
             Case{"from the picture's corner", big, {12, 115}, {30, 30}, {42, 145}, {11, 114, 167, 271}, true},
             Case{"held at the right edge", big, {280, 150}, {50, 0}, {288, 150}, {279, 149, 413, 276}, true},
             Case{"taken back whole by the hold", big, {288, 290}, {40, 40}, {288, 290}, {287, 289, 413, 416}, true},
             Case{"frame taller than the picture", PictureAt(12, 115, 500, 100), {12, 115}, {50, 70}, {62, 115},
                  {11, 114, 187, 241}, true},
         }) {
        CropFrame frame(c.from, CSize(124, 125));
        // One call both moves the frame and reports the area, because the old place is lost after
        // the move. The delta is held like a MoveTo: (280, 150) plus 50 to the right stops at 288.
        // A move that is held back entirely still reports the area around the frame.
        const CropFrame::Repaint repaint = frame.MoveBy(c.delta, c.picture);
        EXPECT_EQ(frame.TopLeft(), c.to) << c.name;
        EXPECT_EQ(repaint.area, c.area) << c.name;
        EXPECT_EQ(repaint.erase, c.erase) << c.name;
    }
}

// Right and bottom are exclusive, as in any RECT: a frame 64 wide at 12 ends at 76, with 75 as its
// last column. The outline adds one pixel on each side, 66 x 66 in all.
TEST(CropFrame, TheOutlineLiesOnePixelOutsideTheFrame) {
    const CropFrame frame(CPoint(12, 115), CSize(64, 64));
    EXPECT_EQ(frame.Rect(), CRect(12, 115, 76, 179));
    EXPECT_EQ(frame.RectWithOutline(), CRect(11, 114, 77, 180));
}

// Starting a drag and showing the movable pointer follow different rules. A frame exactly as large
// as the picture may be dragged but has nowhere to go, so its pointer stays Elsewhere; Movable
// needs a picture larger than the frame in at least one direction. Where the picture is smaller
// both ways, no drag starts either.
TEST(CropFrame, WhereADragStartsAndWhichPointerTheFrameAsksFor) {
    struct Case {
        const char* name;
        CSize picture;
        CPoint point;
        // With Shrink set the frame neither drags nor asks for a pointer. PointerAfterDragAt does
        // not take this flag, which is why that case still expects Released.
        bool shrink;
        bool drags;
        Pointer over, afterDrag;
    };
    // The frame, 124 x 125, at the picture's corner (12, 115): it covers x 12..135 and y 115..239.
    for (const Case& c : {
             Case{"larger picture, on the frame", {400, 300}, {50, 150}, false, true, Pointer::Movable, Pointer::Released},
             Case{"on the frame's top-left pixel", {400, 300}, {12, 115}, false, true, Pointer::Movable,
                  Pointer::Released},
             Case{"on the frame's last pixel", {400, 300}, {135, 239}, false, true, Pointer::Movable, Pointer::Released},
             Case{"just right of the frame", {400, 300}, {136, 150}, false, false, Pointer::Elsewhere,
                  Pointer::Elsewhere},
             Case{"just below the frame", {400, 300}, {50, 240}, false, false, Pointer::Elsewhere, Pointer::Elsewhere},
             Case{"with Shrink set", {400, 300}, {50, 150}, true, false, Pointer::Elsewhere, Pointer::Released},
             Case{"picture the frame's size", {124, 125}, {50, 150}, false, true, Pointer::Elsewhere,
                  Pointer::Elsewhere},
             Case{"picture larger one way only", {500, 100}, {50, 150}, false, true, Pointer::Movable,
                  Pointer::Released},
             Case{"picture smaller one way only", {124, 100}, {50, 150}, false, true, Pointer::Elsewhere,
                  Pointer::Elsewhere},
             Case{"picture smaller both ways", {100, 100}, {50, 150}, false, false, Pointer::Elsewhere,
                  Pointer::Elsewhere},
         }) {
        const CRect picture = PictureAt(12, 115, c.picture.cx, c.picture.cy);
        const CropFrame frame(picture.TopLeft(), CSize(124, 125));
        EXPECT_EQ(frame.CanStartDragAt(c.point, picture, c.shrink), c.drags) << c.name;
        EXPECT_EQ(frame.PointerAt(c.point, picture, c.shrink), c.over) << c.name;
        EXPECT_EQ(frame.PointerAfterDragAt(c.point, picture), c.afterDrag) << c.name;
    }
    // Takes no point: during a drag the pointer stays the same even when it leaves the frame.
    EXPECT_EQ(CropFrame::PointerWhileDragging(), Pointer::Moving);
}

TEST(CropFrame, ANewSizeKeepsTheCornerAndTheCornerGoesBackToThePictures) {
    const CRect picture = PictureAt(12, 115, 400, 300);
    CropFrame frame(CPoint(0, 0), CSize(124, 125));
    frame.MoveTo(CPoint(200, 200), picture);
    // At (200, 200) a frame of 300 x 300 reaches to 500 both ways, past the picture's edges at 412
    // and 415. Resize leaves it like that, so a caller has to place the frame afterwards, as
    // MoveToCorner does here.
    frame.Resize(CSize(300, 300));
    EXPECT_EQ(frame.TopLeft(), CPoint(200, 200)) << "a resize alone does not move the frame";
    EXPECT_EQ(frame.Size(), CSize(300, 300));
    frame.MoveToCorner(picture);
    EXPECT_EQ(frame.TopLeft(), CPoint(12, 115));
}

}  // namespace

// ---- sizes of a kind's proportions ---------------------------------------------------------------

namespace {

// The frame sizes of the three kinds. The portrait is the one that is not square, so it is the one
// whose rounding the cases below can show.
constexpr CSize kPortrait(124, 125), kMonster(300, 300), kEquipment(64, 64);

// The size is given apart from the kind, so that a case can start with a frame already zoomed or
// dragged. SetKind is expected to leave corner and size as they are; ChangeKind is the call that
// adapts them.
CropFrame FrameOf(CSize kind, CPoint at, CSize size) {
    CropFrame frame(at, size);
    frame.SetKind(kind);
    return frame;
}

// The smallest width is a quarter of the kind's: 124 / 4 = 31, with a height of 31 * 125 / 124,
// rounded to 31. The largest fills the picture in one direction: 4000 high gives 4000 * 124 / 125
// = 3968 wide. On a picture too small for a quarter, the smallest size drops to the largest, so
// the two never cross in these cases.
TEST(CropFrameSizes, KeepTheKindsProportionsBetweenAQuarterOfItAndTheLargestThatFits) {
    struct Case {
        const char* name;
        CSize kind, picture;
        CSize smallest, largest;
    };
    for (const Case& c : {
             Case{"portrait on a photo", kPortrait, {6000, 4000}, {31, 31}, {3968, 4000}},
             Case{"portrait on a tall picture", kPortrait, {400, 1000}, {31, 31}, {400, 403}},
             Case{"monster", kMonster, {6000, 4000}, {75, 75}, {4000, 4000}},
             Case{"equipment", kEquipment, {6000, 4000}, {16, 16}, {4000, 4000}},
             // 100 x 62 is wider than 124:125: as high, W = round(61.504) = 62.
             Case{"the rounding of the largest", kPortrait, {100, 62}, {31, 31}, {62, 62}},
             Case{"a picture smaller than a quarter", kPortrait, {20, 20}, {20, 20}, {20, 20}},
             Case{"a one-pixel picture", kMonster, {1, 1}, {1, 1}, {1, 1}},
         }) {
        const CropFrame frame = FrameOf(c.kind, {0, 0}, c.kind);
        EXPECT_EQ(frame.SmallestSize(c.picture), c.smallest) << c.name;
        EXPECT_EQ(frame.LargestSize(c.picture), c.largest) << c.name;
    }
    // The height is rounded to the nearest pixel, halves upwards: 62 * 125 / 124 = 62.5 gives 63.
    // A width of 0 is raised to 1, so that a frame cannot vanish.
    for (auto [width, height] : {std::pair{124, 125}, {372, 375}, {31, 31}, {62, 63}, {113, 114}, {1, 1}, {0, 1}})
        EXPECT_EQ(CropFrame::SizeForWidth(width, kPortrait), CSize(std::max(width, 1), height)) << width;
}

// A step multiplies or divides the width by 1.1, and the height follows from the rounded width.
// Three steps are taken as one factor: 124 * 1.331 = 165.04 gives 165, and 165 * 125 / 124 gives
// 166. One step down is 124 / 1.1 = 112.7, so 113. Afterwards the size is limited and the frame
// held on the picture.
TEST(CropFrameSizes, TheWheelStepsAboutATenthAroundThePointer) {
    struct Case {
        const char* name;
        CSize kind, picture;
        CPoint at;
        CSize size;
        // Positive steps enlarge the frame, negative ones shrink it.
        int steps;
        // The point that keeps its relative place in the frame. Outside the frame the nearest
        // point of it is used: (3000, 2000) counts as the corner (224, 225), and the new corner is
        // 224 - 136 = 88 and 225 - 137 = 88.
        CPoint around;
        CPoint atAfter;
        CSize sizeAfter;
    };
    const CSize photo(6000, 4000);
    for (const Case& c : {
             // 124 * 1.1 = 136.4; 136 * 125 / 124 = 137.1. The pointer's place in the frame stays: 62 of
             // 124 becomes 68 of 136, 62 of 125 becomes 67 of 137.
             Case{"one step up", kPortrait, photo, {1000, 1000}, {124, 125}, 1, {1062, 1062}, {994, 995}, {136, 137}},
             Case{"one step down", kPortrait, photo, {1000, 1000}, {124, 125}, -1, {1000, 1000}, {1000, 1000}, {113, 114}},
             Case{"three steps up", kPortrait, photo, {0, 0}, {124, 125}, 3, {0, 0}, {0, 0}, {165, 166}},
             Case{"a step up at the picture's corner stays inside", kPortrait, photo, {0, 0}, {124, 125}, 1, {62, 62},
                  {0, 0}, {136, 137}},
             // The pointer away to the bottom right counts as the frame's bottom-right corner, which stays.
             Case{"a pointer outside the frame", kPortrait, photo, {100, 100}, {124, 125}, 1, {3000, 2000}, {88, 88},
                  {136, 137}},
             Case{"a small frame grows by a pixel at least", kEquipment, photo, {0, 0}, {16, 16}, 1, {0, 0}, {0, 0}, {18, 18}},
             Case{"down to the smallest, no further", kPortrait, photo, {10, 10}, {33, 33}, -5, {10, 10}, {10, 10}, {31, 31}},
             Case{"up to the largest, held inside", kPortrait, photo, {2000, 100}, {3900, 3931}, 1, {2000, 100},
                  {2000, 0}, {3968, 4000}},
             Case{"the largest grows no more", kPortrait, photo, {5, 0}, {3968, 4000}, 2, {100, 100}, {5, 0}, {3968, 4000}},
             Case{"the kind's size past a small picture grows no more", kMonster, {100, 100}, {0, 0}, {300, 300}, 1,
                  {50, 50}, {0, 0}, {300, 300}},
             Case{"and shrinks straight to the largest that fits", kMonster, {100, 100}, {0, 0}, {300, 300}, -1,
                  {50, 50}, {0, 0}, {100, 100}},
         }) {
        CropFrame frame = FrameOf(c.kind, c.at, c.size);
        // The limits depend on the direction. A frame of 300 on a picture of 100 is already past
        // the largest size: a step up leaves it alone rather than making it smaller, while a step
        // down goes to 100 at once, as 300 / 1.1 is still too large.
        frame.Zoom(c.steps, c.around, CRect(CPoint(0, 0), c.picture));
        EXPECT_EQ(frame.TopLeft(), c.atAfter) << c.name;
        EXPECT_EQ(frame.Size(), c.sizeAfter) << c.name;
    }
}

// The space left over is halved and an odd pixel goes to the right or bottom: a portrait of 400 x
// 403 on a picture 1000 high leaves 597, so its top is at 298. The result may be smaller than the
// kind itself, such as 40 x 40 for a monster.
TEST(CropFrameSizes, FitIsTheLargestFrameCentred) {
    struct Case {
        const char* name;
        CSize kind, picture;
        CRect fitted;
    };
    for (const Case& c : {
             Case{"portrait on a wide photo", kPortrait, {6000, 4000}, {1016, 0, 4984, 4000}},
             Case{"portrait on a tall picture", kPortrait, {400, 1000}, {0, 298, 400, 701}},
             Case{"monster on a tall picture", kMonster, {200, 300}, {0, 50, 200, 250}},
             Case{"equipment on a wide picture", kEquipment, {301, 200}, {50, 0, 250, 200}},
             Case{"a picture of the kind's proportions", kPortrait, {248, 250}, {0, 0, 248, 250}},
             Case{"a picture smaller than the kind", kMonster, {100, 40}, {30, 0, 70, 40}},
         }) {
        CropFrame frame = FrameOf(c.kind, {7, 9}, c.kind);
        frame.Fit(CRect(CPoint(0, 0), c.picture));
        EXPECT_EQ(frame.Rect(), c.fitted) << c.name;
    }
    // On a picture placed away from (0, 0), the same frame moved with it.
    CropFrame placed = FrameOf(kPortrait, {0, 0}, kPortrait);
    // The same numbers as the first case above, shifted by the picture's corner: 1016 + 12 = 1028
    // and 0 + 115 = 115.
    placed.Fit(PictureAt(12, 115, 6000, 4000));
    EXPECT_EQ(placed.Rect(), CRect(1028, 115, 4996, 4115));
}

// Whether the user sized the frame is told from its size alone: one that equals the old kind's is
// replaced by the new kind's at the picture's corner, wherever it was. Any other keeps its width
// and middle. 372 x 375 becomes 372 x 372, and its top moves down by half the difference, 3 / 2 =
// 1.
TEST(CropFrameSizes, AnotherKindKeepsAFrameTheUserSizedAndResetsOneAtTheKindsSize) {
    struct Case {
        const char* name;
        CSize from, to, picture;
        CRect before, after;
    };
    for (const Case& c : {
             Case{"at the kind's size: the new kind's at the corner", kPortrait, kMonster, {6000, 4000},
                  {300, 200, 424, 325}, {0, 0, 300, 300}},
             Case{"sized: its middle and width kept", kPortrait, kMonster, {6000, 4000}, {1000, 1000, 1372, 1375},
                  {1000, 1001, 1372, 1373}},
             Case{"a framed photo", kPortrait, kMonster, {6000, 4000}, {1510, 498, 4491, 3503}, {1510, 510, 4491, 3491}},
             Case{"fitted, to a square kind", kPortrait, kEquipment, {6000, 4000}, {1016, 0, 4984, 4000},
                  {1016, 16, 4984, 3984}},
             Case{"too high for the picture in the new proportions", kMonster, kPortrait, {1200, 1200},
                  {0, 0, 1200, 1200}, {5, 0, 1195, 1200}},
             Case{"below the new kind's smallest", kEquipment, kMonster, {6000, 4000}, {100, 100, 140, 140},
                  {83, 83, 158, 158}},
         }) {
        // The new size obeys the same limits. A square of 1200 made a portrait would be 1210 high,
        // so it becomes 1190 x 1200 and moves right by 5. A square of 40 is below a monster's
        // smallest, 75, and grows around its middle from 100 to 83.
        CropFrame frame = FrameOf(c.from, c.before.TopLeft(), c.before.Size());
        frame.ChangeKind(c.to, CRect(CPoint(0, 0), c.picture));
        EXPECT_EQ(frame.Rect(), c.after) << c.name;
        EXPECT_EQ(frame.Kind(), c.to) << c.name;
    }
}

// Arrow keys use the same MoveBy as a drag, so they are held the same way: 4 - 10 stops at 0, and
// 170 + 10 stops at 175.
TEST(CropFrameSizes, ArrowKeysNudgeThePixelOrTenAndStayInside) {
    struct Case {
        const char* name;
        CPoint at;
        CSize nudge;
        CPoint atAfter;
    };
    const CRect picture(0, 0, 400, 300);  // frame 124 x 125: x in 0..276, y in 0..175
    for (const Case& c : {
             Case{"right by one", {100, 100}, {1, 0}, {101, 100}},
             Case{"up by ten", {100, 100}, {0, -10}, {100, 90}},
             Case{"left by ten at the edge", {4, 50}, {-10, 0}, {0, 50}},
             Case{"down by ten at the bottom", {10, 170}, {0, 10}, {10, 175}},
             Case{"right at the right edge", {276, 0}, {1, 0}, {276, 0}},
         }) {
        CropFrame frame = FrameOf(kPortrait, c.at, kPortrait);
        frame.MoveBy(c.nudge, picture);
        EXPECT_EQ(frame.TopLeft(), c.atAfter) << c.name;
    }
}

TEST(CropFrameSizes, ACornerIsFoundWithinReachAndDraggedWithTheOppositeCornerStill) {
    using Corner = CropFrame::Corner;
    // The right and bottom corners are taken at the exclusive edges, 224 and 225. With a reach of
    // 4 the point (97, 103), 3 away both ways, still finds the top left, while (95, 100), 5 away,
    // finds none. Being on an edge is not enough: (100, 160) is far from either end of it.
    const CropFrame frame = FrameOf(kPortrait, {100, 100}, kPortrait);  // 100..224 x 100..225
    for (auto [point, corner] : {std::pair{CPoint(100, 100), Corner::TopLeft}, {CPoint(97, 103), Corner::TopLeft},
                                 {CPoint(226, 227), Corner::BottomRight}, {CPoint(224, 98), Corner::TopRight},
                                 {CPoint(101, 222), Corner::BottomLeft}, {CPoint(160, 160), Corner::None},
                                 {CPoint(100, 160), Corner::None}, {CPoint(95, 100), Corner::None}})
        EXPECT_EQ(frame.CornerAt(point, 4), corner) << point.x << "," << point.y;
    // On a frame this small the point is within reach of all four corners, so the distance has to
    // decide: (4, 4) is one pixel away in each direction.
    const CropFrame tiny = FrameOf(kPortrait, {0, 0}, {4, 4});
    EXPECT_EQ(tiny.CornerAt(CPoint(3, 3), 4), Corner::BottomRight) << "the nearest of several";

    // The corner opposite the dragged one is the anchor and must not move, so `after` shares two
    // of its edges with the starting frame in each case.
    struct Case {
        const char* name;
        Corner corner;
        CPoint to;
        CRect after;
    };
    const CRect picture(0, 0, 600, 400);
    // The pointer asks for a width and a height, and the one that gives the larger frame counts:
    // at (110, 400) the height of 300 asks for a width of 297, whose own height is 299. The limit
    // is the room between the anchor and the picture's edges, not the whole picture. A pointer
    // beyond the anchor does not turn the frame over; it gives the smallest size, 31 x 31.
    for (const Case& c : {
             Case{"bottom right out to double", Corner::BottomRight, {348, 350}, {100, 100, 348, 350}},
             Case{"the further direction sets the size", Corner::BottomRight, {110, 400}, {100, 100, 397, 399}},
             Case{"top left in", Corner::TopLeft, {162, 162}, {162, 162, 224, 225}},
             // From the bottom-right anchor (224, 225) there is room for 223 x 225 only.
             Case{"top left out, held by the room there", Corner::TopLeft, {-50, -80}, {1, 0, 224, 225}},
             Case{"top right out past the top", Corner::TopRight, {600, -50}, {100, 0, 323, 225}},
             Case{"bottom left across the anchor is the smallest", Corner::BottomLeft, {400, 50}, {193, 100, 224, 131}},
             Case{"bottom right past the picture", Corner::BottomRight, {900, 900}, {100, 100, 398, 400}},
         }) {
        // Each case drags a copy, so every drag starts from the same frame at (100, 100).
        CropFrame dragged = frame;
        dragged.DragCorner(c.corner, c.to, picture);
        EXPECT_EQ(dragged.Rect(), c.after) << c.name;
    }
}

}  // namespace
