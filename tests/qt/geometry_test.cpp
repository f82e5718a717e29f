// CPoint, CSize and CRect, and the plain rectangle calls.
#include <gtest/gtest.h>

#include "platform/framework/geometry.h"

namespace {

// The right and bottom edges are not part of the rectangle, so sizes are plain differences: 136 -
// 12 = 124 and 240 - 115 = 125.
TEST(Rectangle, HasTheWidthHeightAndCornersOfItsEdges) {
    const CRect rect(12, 115, 136, 240);
    EXPECT_EQ(rect.Width(), 124);
    EXPECT_EQ(rect.Height(), 125);
    EXPECT_EQ(rect.Size(), CSize(124, 125));
    EXPECT_EQ(rect.TopLeft(), CPoint(12, 115));
    EXPECT_EQ(rect.BottomRight(), CPoint(136, 240));
    // The centre is the halved sum of opposite edges: (12 + 136) / 2 = 74, and (115 + 240) / 2 =
    // 177.5, which loses its fraction and gives 177.
    EXPECT_EQ(rect.CenterPoint(), CPoint(74, 177));
    // The corner-and-size constructor must add the size to the corner to arrive at the same four
    // edges.
    EXPECT_EQ(CRect(CPoint(12, 115), CSize(124, 125)), rect);
}

// A point and whether the rectangle {10, 20, 30, 50} holds it.
struct PointCase {
    CPoint point;
    bool inside;
};

// The rows sit on both sides of each edge: x = 10 is in and 9 is out, x = 29 is in and 30 is out,
// and likewise 20 and 19, 49 and 50 for y.
TEST(Rectangle, HoldsPointsFromItsLeftAndTopEdgesUpToButNotIncludingItsRightAndBottomEdges) {
    const CRect rect(10, 20, 30, 50);
    const PointCase cases[] = {
        {{10, 20}, true},  {{29, 49}, true},  {{30, 20}, false}, {{10, 50}, false},
        {{9, 20}, false},  {{10, 19}, false}, {{29, 50}, false}, {{20, 35}, true},
    };
    for (const PointCase& c : cases) {
        // The BOOL is compared with FALSE first, because any nonzero value means true and need not
        // equal 1. The member and the plain call must agree on each row.
        EXPECT_EQ(rect.PtInRect(c.point) != FALSE, c.inside) << c.point.x << "," << c.point.y;
        EXPECT_EQ(::PtInRect(rect, c.point) != FALSE, c.inside) << c.point.x << "," << c.point.y;
    }
}

TEST(Rectangle, AnEmptyRectangleHoldsNoPoint) {
    // Four kinds of empty: all zero, no width, no height, and reversed edges.
    const CRect empties[] = {CRect(), CRect(5, 5, 5, 9), CRect(5, 5, 9, 5), CRect(9, 9, 5, 5)};
    for (const CRect& empty : empties) {
        EXPECT_TRUE(empty.IsRectEmpty());
        // The top left corner is the point most likely to be accepted wrongly, because it passes
        // the left and top edge tests even when there is no area.
        EXPECT_FALSE(empty.PtInRect(empty.TopLeft()));
    }
    EXPECT_TRUE(CRect().IsRectNull());
    // Null is narrower than empty: it needs all four edges to be zero, so a rectangle without
    // width at (5, 5) is empty but not null.
    EXPECT_FALSE(CRect(5, 5, 5, 9).IsRectNull());
}

TEST(Rectangle, MovesWithoutChangingItsSize) {
    CRect rect(100, 200, 436, 631);
    // The difference of two points is a size, here (-70, -160). Added to every edge it moves the
    // corner to (30, 40) and gives 436 - 70 = 366 and 631 - 160 = 471.
    rect.OffsetRect(CPoint(30, 40) - rect.TopLeft());
    EXPECT_EQ(rect, CRect(30, 40, 366, 471));
    rect.OffsetRect(-5, 7);
    EXPECT_EQ(rect, CRect(25, 47, 361, 478));
    rect.OffsetRect(CSize(5, -7));
    EXPECT_EQ(rect, CRect(30, 40, 366, 471));
    // MoveToXY takes a destination, not a distance. The edges become the former width and height,
    // 366 - 30 = 336 and 471 - 40 = 431.
    rect.MoveToXY(0, 0);
    EXPECT_EQ(rect, CRect(0, 0, 336, 431));
    // The operators give a moved copy. The next line starts from the same unchanged rectangle.
    EXPECT_EQ(rect + CPoint(1, 2), CRect(1, 2, 337, 433));
    EXPECT_EQ(rect - CPoint(1, 2), CRect(-1, -2, 335, 429));
}

TEST(Rectangle, ConvertsToAPointerToItsRect) {
    CRect rect(1, 2, 3, 4);
    // The pointer refers to the rectangle itself, so plain calls that take a RECT pointer can
    // write their result into a CRect.
    LPRECT pointer = rect;
    pointer->right = 30;
    EXPECT_EQ(rect.right, 30);
    const CRect& constant = rect;
    // A const rectangle converts to the read-only pointer type instead.
    LPCRECT readOnly = constant;
    EXPECT_EQ(readOnly->bottom, 4);
}

TEST(Rectangle, GrowsShrinksAndNormalises) {
    CRect rect(10, 10, 20, 20);
    // The amounts apply to each side, so the width grows by 4 and the height by 6. Deflating by
    // the same amounts undoes it exactly.
    rect.InflateRect(2, 3);
    EXPECT_EQ(rect, CRect(8, 7, 22, 23));
    rect.DeflateRect(2, 3);
    EXPECT_EQ(rect, CRect(10, 10, 20, 20));
    CRect reversed(20, 30, 10, 5);
    // Left and right are swapped because 20 > 10, and top and bottom because 30 > 5, so the width
    // and height become positive.
    reversed.NormalizeRect();
    EXPECT_EQ(reversed, CRect(10, 5, 20, 30));
}

// Two rectangles, their common part with the BOOL that reports whether there is one, and the
// smallest rectangle around both.
struct CombineCase {
    CRect first;
    CRect second;
    CRect intersection;
    bool intersects;
    CRect unionRect;
};

TEST(Rectangle, IntersectsAndUnitesWithAnother) {
    const CombineCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, true, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {}, false, {0, 0, 20, 10}},  // touching edges do not overlap
        {{0, 0, 10, 10}, {}, {}, false, {0, 0, 10, 10}},               // an empty one adds nothing
        {{2, 2, 4, 4}, {0, 0, 10, 10}, {2, 2, 4, 4}, true, {0, 0, 10, 10}},
    };
    for (const CombineCase& c : cases) {
        // Starts with edges that no row expects, so the check below proves that a failed
        // intersection writes an all-zero rectangle instead of leaving the target as it was.
        CRect common(-1, -1, -1, -1);
        EXPECT_EQ(common.IntersectRect(c.first, c.second) != FALSE, c.intersects);
        EXPECT_EQ(common, c.intersection);
        CRect both;
        // The union also covers space that neither rectangle holds: {0, 0, 10, 10} and {5, 5, 15,
        // 15} give {0, 0, 15, 15}, including the two free corners.
        both.UnionRect(c.first, c.second);
        EXPECT_EQ(both, c.unionRect);
    }
}

// The plain calls answer a null pointer with a result instead of reading through it. Valid calls
// are mixed in to show that the refusals are about the pointer.
TEST(Rectangle, PlainCallsRefuseNullRectangles) {
    RECT rect{};
    EXPECT_FALSE(::SetRect(nullptr, 1, 2, 3, 4));
    EXPECT_TRUE(::SetRect(&rect, 1, 2, 3, 4));
    EXPECT_TRUE(::EqualRect(&rect, CRect(1, 2, 3, 4)));
    EXPECT_FALSE(::OffsetRect(nullptr, 1, 1));
    EXPECT_TRUE(::OffsetRect(&rect, 1, 1));
    EXPECT_EQ(CRect(rect), CRect(2, 3, 4, 5));
    EXPECT_FALSE(::PtInRect(nullptr, POINT{2, 3}));
    // Null counts as empty, so this answer is TRUE where the other calls here give FALSE for null.
    EXPECT_TRUE(::IsRectEmpty(nullptr));
    EXPECT_FALSE(::CopyRect(&rect, nullptr));
    EXPECT_FALSE(::IntersectRect(&rect, nullptr, &rect));
}

// The result type follows the operands: a point plus or minus a size is a point, while the
// difference of two points is a size.
TEST(Point, AddsSizesAndSubtractsPoints) {
    const CPoint origin(12, 115);
    EXPECT_EQ(origin + CSize(124, 125), CPoint(136, 240));
    EXPECT_EQ(origin - CSize(2, 15), CPoint(10, 100));
    EXPECT_EQ(origin + CPoint(1, 1), CPoint(13, 116));
    EXPECT_EQ(CPoint(20, 130) - origin, CSize(8, 15));
    EXPECT_EQ(-origin, CPoint(-12, -115));
    CPoint moving = origin;
    moving += CSize(1, 2);
    // Takes back the step above with a point instead of a size; both kinds are accepted as the
    // amount to move by.
    moving -= CPoint(1, 2);
    EXPECT_EQ(moving, origin);
    moving.Offset(3, 4);
    EXPECT_EQ(moving, CPoint(15, 119));
}

// A mouse message packs x and y into two 16-bit halves, and points left of or above the window are
// negative. The rows include the limits -32768 and 32767.
TEST(Point, ReadsSignedCoordinatesFromAMouseMessage) {
    const struct {
        int x;
        int y;
    } cases[] = {{0, 0}, {535, 430}, {-1, -1}, {-32768, 32767}, {1000, -20}};
    for (const auto& c : cases) {
        // Going through short keeps the bit pattern of a negative number: -20 becomes 0xFFEC. The
        // CPoint constructor has to extend the sign again, or it would read 65516.
        const LPARAM packed = MAKELPARAM(static_cast<WORD>(static_cast<short>(c.x)), static_cast<WORD>(static_cast<short>(c.y)));
        EXPECT_EQ(CPoint(packed), CPoint(c.x, c.y));
    }
}

TEST(Size, AddsAndSubtracts) {
    EXPECT_EQ(CSize(3, 4) + CSize(1, 1), CSize(4, 5));
    EXPECT_EQ(CSize(3, 4) - CSize(1, 1), CSize(2, 3));
    EXPECT_EQ(-CSize(3, 4), CSize(-3, -4));
    // Adding a point to a size gives a point, just as in the opposite order.
    EXPECT_EQ(CSize(1, 2) + CPoint(10, 20), CPoint(11, 22));
}

}  // namespace
