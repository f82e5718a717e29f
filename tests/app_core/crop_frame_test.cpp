// The crop frame's geometry, without a window: how it is held on the picture, what a move repaints,
// where a drag can start and which pointer it asks for.
#include "app/crop_frame.h"

#include <gtest/gtest.h>

namespace {

using Pointer = CropFrame::Pointer;

// A picture placed as the dialog places it, away from (0, 0), so that no rule can lean on a zero origin.
CRect PictureAt(int x, int y, int width, int height) { return CRect(x, y, x + width, y + height); }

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
        CropFrame frame(CPoint(0, 0), c.frame);
        frame.MoveTo(c.asked, c.picture);
        EXPECT_EQ(frame.TopLeft(), c.held) << c.name;
        EXPECT_EQ(frame.Size(), c.frame) << c.name << ": holding never changes the size";
        EXPECT_EQ(frame.OffsetIn(c.picture), c.held - c.picture.TopLeft()) << c.name;
    }
}

TEST(CropFrame, AMoveRepaintsBothFramesWithTheirOutlines) {
    struct Case {
        const char* name;
        CRect picture;
        CPoint from;
        CSize delta;
        CPoint to;
        CRect area;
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
        const CropFrame::Repaint repaint = frame.MoveBy(c.delta, c.picture);
        EXPECT_EQ(frame.TopLeft(), c.to) << c.name;
        EXPECT_EQ(repaint.area, c.area) << c.name;
        EXPECT_EQ(repaint.erase, c.erase) << c.name;
    }
}

TEST(CropFrame, TheOutlineLiesOnePixelOutsideTheFrame) {
    const CropFrame frame(CPoint(12, 115), CSize(64, 64));
    EXPECT_EQ(frame.Rect(), CRect(12, 115, 76, 179));
    EXPECT_EQ(frame.RectWithOutline(), CRect(11, 114, 77, 180));
}

TEST(CropFrame, WhereADragStartsAndWhichPointerTheFrameAsksFor) {
    struct Case {
        const char* name;
        CSize picture;
        CPoint point;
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
    EXPECT_EQ(CropFrame::PointerWhileDragging(), Pointer::Moving);
}

TEST(CropFrame, ANewSizeKeepsTheCornerAndTheCornerGoesBackToThePictures) {
    const CRect picture = PictureAt(12, 115, 400, 300);
    CropFrame frame(CPoint(0, 0), CSize(124, 125));
    frame.MoveTo(CPoint(200, 200), picture);
    frame.Resize(CSize(300, 300));
    EXPECT_EQ(frame.TopLeft(), CPoint(200, 200)) << "a resize alone does not move the frame";
    EXPECT_EQ(frame.Size(), CSize(300, 300));
    frame.MoveToCorner(picture);
    EXPECT_EQ(frame.TopLeft(), CPoint(12, 115));
}

}  // namespace
