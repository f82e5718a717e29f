// The Portrait template: a young adventurer, head and shoulders, lit from the upper left.
#include <cmath>

#include "tools/asset_pictures.h"

namespace assets {
namespace {

constexpr int kWidth = 124;
constexpr int kHeight = 125;
// Half of kWidth. The eyes, brows and neck use literal coordinates placed around 62, so changing
// this alone would pull the face away from them.
constexpr double kMid = 62;

Mask M(const Region& region) { return Mask(kWidth, kHeight, region); }

void DrawBackground(Canvas& canvas) {
    canvas.VerticalGradient(M(Rectangle(0, 0, kWidth, kHeight)), kBluishGrey, 2.0, 6.5, 0, kHeight);
}

void DrawTunic(Canvas& canvas) {
    // The ellipse is centred below the canvas, so only its upper part shows, as shoulders rising
    // to y = 96. The rectangle fills the bottom corners that the curve leaves open.
    const Region body = Union(Ellipse({kMid, 134}, 60, 38), Rectangle(0, 120, kWidth, kHeight));
    const Mask tunic = M(body);
    // The shift also darkens the cloth downwards: its second term is 0 at y = 100 and -0.096 on
    // the last row, y = 124.
    canvas.Shade(tunic, {.ramp = kRed, .lightStep = 2, .darkStep = 15, .roundness = 22, .edgeContinues = true},
                 [](int x, int y) { return 0.08 * (Noise(x, y, 3, 11) - 0.5) - 0.004 * (y - 100); });
    canvas.Outline(tunic, kRed.Darkest());

    // The neck opening and its gold trim.
    const Region opening = Polygon({{49, 96}, {75, 96}, {kMid, 113}});
    // The opening stays red here; DrawNeck later paints the same triangle in skin, so the two sets
    // of corners must stay equal.
    const Region trim = Minus(Polygon({{45, 95}, {79, 95}, {kMid, 118}}), opening);
    const Mask trimMask = M(Intersect(trim, body));
    canvas.Shade(trimMask, {.ramp = kGold, .lightStep = 1, .darkStep = 13, .roundness = 2, .specular = 0.4});

    // A leather strap over the left shoulder, with a gold buckle.
    const Mask strap = M(Intersect(Capsule({28, 98}, {104, 132}, 4.5), body));
    canvas.Shade(strap, {.ramp = kLeather, .lightStep = 2, .darkStep = 15, .roundness = 3});
    canvas.Outline(strap, kLeather.Darkest());
    // A ring: what was painted before, strap included, shows through its hole.
    const Mask buckle = M(Minus(Ellipse({88, 119}, 6, 6), Ellipse({88, 119}, 3, 3)));
    canvas.Shade(buckle, {.ramp = kGold, .lightStep = 0, .darkStep = 14, .roundness = 2, .specular = 0.6});
    canvas.Outline(buckle, kGold.Darkest());
}

void DrawNeck(Canvas& canvas) {
    // The neck starts at y = 72, well above the chin at 89, so the face drawn later covers its top
    // edge without a gap. The brightness shift below runs from -0.35 at y = 80 to about zero at y
    // = 109.
    const Mask neck = M(Union(Rectangle(51, 72, 73, 100), Polygon({{49, 96}, {75, 96}, {kMid, 113}})));
    // In the shadow of the chin: darker towards the top.
    canvas.Shade(neck, {.ramp = kSkin, .lightStep = 3, .darkStep = 15, .roundness = 9},
                 [](int, int y) { return -0.35 + 0.012 * (y - 80); });
}

Region HairBack() {
    return Union(Ellipse({kMid, 46}, 30, 28),
                 Union(Polygon({{33, 46}, {91, 46}, {94, 92}, {84, 96}, {kMid, 80}, {40, 96}, {30, 92}}),
                       Ellipse({kMid, 36}, 26, 22)));
}

// An egg: round at the brow, narrowing to the chin.
Region Face() {
    return [](double x, double y) {
        constexpr double kCentreY = 58;
        const double dy = y < kCentreY ? (y - kCentreY) / 30 : (y - kCentreY) / 31;
        // Rejects rows above y = 28 or below y = 89 before the square root could see a negative
        // number.
        if (dy * dy > 1) return false;
        // Only the lower half is narrowed further. At y = 73.5, dy is 0.5 and the half width is 23
        // * 0.866 * 0.85, about 16.9; at y = 43, equally far up, it is about 19.9.
        const double halfWidth = 23 * std::sqrt(1 - dy * dy) * (dy > 0 ? 1 - 0.3 * dy : 1);
        return std::fabs(x - kMid) <= halfWidth;
    };
}

BrightnessShift HairStrands(std::uint32_t seed) {
    // The noise is sampled 7.5 times more densely across than down, which stretches it into
    // upright strands. Separate seeds give the back hair and the fringe different patterns.
    return [seed](int x, int y) { return 0.28 * (Noise(x * 3.0, y * 0.4, 4, seed) - 0.5); };
}

void DrawHairBack(Canvas& canvas) {
    const Mask hair = M(HairBack());
    canvas.Shade(hair, {.ramp = kHair, .lightStep = 3, .darkStep = 15, .roundness = 12}, HairStrands(21));
    canvas.Outline(hair, kHair.Darkest());
}

void DrawEars(Canvas& canvas) {
    for (double side : {-1.0, 1.0}) {
        // Centred on the face's widest half width, 23, so the face painted afterwards hides the
        // inner part of each ear.
        const Mask ear = M(Ellipse({kMid + side * 23, 61}, 5, 8));
        canvas.Shade(ear, {.ramp = kSkin, .lightStep = 1, .darkStep = 14, .roundness = 4});
        canvas.Outline(ear, kSkin.At(13));
        canvas.Fill(M(Capsule({kMid + side * 23.5, 58}, {kMid + side * 23.5, 64}, 1)), kSkin.At(10));
    }
}

void DrawFace(Canvas& canvas) {
    const Mask face = M(Face());
    canvas.Shade(face, {.ramp = kSkin, .lightStep = 0, .darkStep = 13, .roundness = 18, .ambient = 0.3, .diffuse = 0.85});
    canvas.Outline(face, kSkin.At(14));
}

void DrawFringe(Canvas& canvas) {
    // Locks swept from the crown to the right over the forehead; the crown itself above them.
    Region fringe = Intersect(Ellipse({kMid, 46}, 30, 28), Rectangle(0, 0, kWidth, 33));
    const Point crown{50, 18};
    const Point tips[] = {{36, 52}, {44, 46}, {53, 42}, {63, 41}, {73, 43}, {82, 47}, {89, 55}};
    for (const Point& tip : tips) {
        // The control point is the midpoint moved 10 right and 4 up: for the tip (36, 52), the
        // midpoint (43, 35) becomes (53, 31), which bows the lock.
        const Point bend{(crown.x + tip.x) / 2 + 10, (crown.y + tip.y) / 2 - 4};
        fringe = Union(fringe, TaperedCurve(crown, bend, tip, 9, 1.2));
    }
    // Clipping to HairBack keeps the locks within the head's silhouette. Joining them into one
    // mask first means the outline runs round the whole fringe, not round each lock.
    const Mask hair = M(Intersect(fringe, HairBack()));
    canvas.Shade(hair, {.ramp = kHair, .lightStep = 0, .darkStep = 14, .roundness = 10}, HairStrands(22));
    canvas.Outline(hair, kHair.Darkest());
}

void DrawEye(Canvas& canvas, double cx, double cy) {
    canvas.Fill(Ellipse({cx, cy}, 5.2, 2.9), kBone.Lightest());
    canvas.Fill(Intersect(Ellipse({cx, cy}, 5.2, 2.9), Rectangle(cx - 6, cy + 1.2, cx + 6, cy + 3)), kBone.At(3));
    // Clipped to the eye because the iris reaches 3.0 below cy while the eye ends at 2.9.
    canvas.Fill(Intersect(Ellipse({cx + 0.3, cy + 0.2}, 2.6, 2.8), Ellipse({cx, cy}, 5.2, 2.9)), kSky.At(10));
    canvas.Fill(Ellipse({cx + 0.3, cy + 0.3}, 1.2, 1.3), kBlack);
    // Set after the pupil, which would cover it. Both eyes use the same upper-left offset, so the
    // glints agree with one light source.
    canvas.Set(static_cast<int>(cx) - 1, static_cast<int>(cy) - 1, kWhite);
    // Upper lid and lashes.
    canvas.Fill(Intersect(Ellipse({cx, cy + 0.4}, 6, 3.8), Rectangle(cx - 7, cy - 5, cx + 7, cy - 1.6)), kHair.At(14));
}

void DrawFeatures(Canvas& canvas) {
    DrawEye(canvas, 52, 59);
    DrawEye(canvas, 72, 59);
    // Brows.
    canvas.Fill(TaperedCurve({45, 54}, {51, 50}, {58, 52}, 1.1, 1.6), kHair.At(12));
    // Mirror of the other brow about x = 62: 45 pairs with 79, 51 with 73 and 58 with 66.
    canvas.Fill(TaperedCurve({79, 54}, {73, 50}, {66, 52}, 1.1, 1.6), kHair.At(12));
    // Nose: a shadow down its right side and under the tip, a highlight on its ridge.
    canvas.Fill(TaperedCurve({64, 58}, {66, 65}, {67, 70}, 0.6, 1.2), kSkin.At(8));
    canvas.Fill(Capsule({60, 60}, {61, 67}, 0.6), kSkin.At(1));
    canvas.Fill(Capsule({58.5, 72.5}, {66, 72.5}, 0.9), kSkin.At(10));
    canvas.Set(59, 71, kSkin.At(12));
    canvas.Set(65, 71, kSkin.At(12));
    // Mouth.
    canvas.Fill(TaperedCurve({56, 79.5}, {kMid, 81}, {68, 79.5}, 0.5, 0.5), kSkin.At(12));
    canvas.Fill(TaperedCurve({58, 81.5}, {kMid, 83}, {66, 81.5}, 0.7, 0.7), kRed.At(3));
    canvas.Fill(Capsule({59.5, 82.5}, {64.5, 82.5}, 0.4), kSkin.At(3));
    canvas.Fill(Capsule({59, 84.5}, {65, 84.5}, 0.5), kSkin.At(9));
}

}  // namespace

// Paints from back to front, each layer covering the ones before it. The features come after the
// fringe so that hanging locks cannot hide the brows and eyes.
Canvas DrawPortrait() {
    Canvas canvas(kWidth, kHeight, kBluishGrey.At(3));
    DrawBackground(canvas);
    DrawHairBack(canvas);
    DrawTunic(canvas);
    DrawNeck(canvas);
    DrawEars(canvas);
    DrawFace(canvas);
    DrawFringe(canvas);
    DrawFeatures(canvas);
    return canvas;
}

}  // namespace assets
