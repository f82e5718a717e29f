// The Monster template: a horned, winged beast facing the viewer on open ground at dusk.
#include <cmath>

#include "tools/asset_pictures.h"

namespace assets {
namespace {

constexpr int kSize = 300;
constexpr double kMid = 150;
constexpr double kHorizon = 214;
// -1 is the picture's left half and 1 its right. Loops over this draw the left side first, so
// where the two sides meet the right one lies on top.
constexpr double kSides[] = {-1.0, 1.0};

Mask M(const Region& region) { return Mask(kSize, kSize, region); }

// A point of the right half mirrored to the side asked for.
Point Side(double side, double dx, double y) { return {kMid + side * dx, y}; }

// Overlapping scales: rows of round scales, each row half a scale to the side and lying over the row
// above it; a scale is lit near its top and dark along its lower rim.
BrightnessShift Scales(double cell, double strength) {
    // Cell and strength are captured by value, so the function stays valid after Scales has
    // returned.
    return [=](int px, int py) {
        const double x = px + 0.5;
        const double y = py + 0.5;
        // With a cell of 10, rows lie 6 pixels apart and scales have a radius of 6.2. Centres in a
        // row are 10 apart, so neighbours overlap sideways and leave no gap at their middles.
        const double rowHeight = cell * 0.6;
        const double radius = cell * 0.62;
        // The lowest row that can reach this pixel; the search goes upwards from it and the first
        // hit wins, which is what lays each row over the one above. For a cell of 10 and y = 20
        // this is row 4, whose centres are at 20.9; row 5, at 26.9, would begin too far down.
        const int lowest = static_cast<int>(std::floor(y / rowHeight)) + 1;
        for (int row = lowest; row >= lowest - 3; --row) {
            const double offset = (row % 2 != 0) ? cell / 2 : 0;
            // The nearest scale centre in this row. With a cell of 10 and an odd row (offset 5), x
            // = 12 gives floor(0.7 + 0.5) * 10 + 5 = 15.
            const double cx = std::floor((x - offset) / cell + 0.5) * cell + offset;
            const double cy = row * rowHeight - radius * 0.5;
            const double dx = x - cx;
            const double dy = y - cy;
            const double d = std::sqrt(dx * dx + dy * dy) / radius;
            // The test on dy cuts off the upper part of the disc, where the row above shows
            // instead. At strength 0.14 the shift is +0.07 at the centre, fades to almost nothing
            // at 0.78 of the radius, and drops to -0.14 on the rim.
            if (d <= 1 && dy >= -radius * 0.2) return d > 0.78 ? -strength : strength * (0.5 - 0.6 * d);
        }
        return 0.0;
    };
}

// Painted from far to near, with the sky lightest at the horizon and the ground darkening towards
// the viewer. The tufts hash x / 3 and y / 2 in whole numbers, so each is a 3 x 2 block, about 7
// in 100 blocks are set, and their step grows from 7 to 11 down the picture.
void DrawScenery(Canvas& canvas) {
    canvas.VerticalGradient(M(Rectangle(0, 0, kSize, kHorizon)), kSky, 7, 1, 0, static_cast<int>(kHorizon));
    canvas.VerticalGradient(M(Rectangle(0, kHorizon, kSize, kSize)), kStone, 6, 11, static_cast<int>(kHorizon), kSize);
    // Far hills along the horizon.
    const Region hills = Intersect(Rectangle(0, 170, kSize, kHorizon + 1), [](double x, double y) {
        // Noise is taken along y = 0, so the ridge height depends on x alone. It lies 18 to 40
        // pixels above the horizon, rows 174 to 196, and so stays clear of the rectangle's top at
        // 170.
        return y > kHorizon - 18 - 14 * Noise(x, 0, 40, 5) - 8 * Noise(x, 0, 13, 6);
    });
    canvas.VerticalGradient(M(hills), kBluishGrey, 6, 9, 180, static_cast<int>(kHorizon));
    // Tufts of ground texture and the beast's shadow.
    for (int y = static_cast<int>(kHorizon) + 1; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (Hash01(x / 3, y / 2, 7) > 0.93) canvas.Set(x, y, kStone.At(7 + static_cast<int>(y - kHorizon) / 20));
    canvas.Fill(Ellipse({kMid + 8, 284}, 128, 13), kStone.At(13));
}

// The elbow is the hub: the arm bone ends there, and the finger bones, the wing tip and the thumb
// claw start from it. The membrane is painted first so that the bones lie on top.
void DrawWing(Canvas& canvas, double side) {
    const Point shoulder = Side(side, 36, 132);
    const Point elbow = Side(side, 92, 70);
    const Point tip = Side(side, 143, 26);
    const Point fingers[] = {Side(side, 146, 112), Side(side, 126, 168), Side(side, 86, 196)};
    const Point root = Side(side, 40, 180);
    // The membrane sags between the finger tips.
    std::vector<Point> outline{shoulder, elbow, tip, fingers[0]};
    // The middle of the edge, pulled 22% of the way to the elbow. On the right wing, between (296,
    // 112) and (276, 168), the middle (286, 140) moves to about (276.3, 124.6).
    auto sag = [&](Point from, Point to) {
        return Point{(from.x + to.x) / 2 + (elbow.x - (from.x + to.x) / 2) * 0.22,
                     (from.y + to.y) / 2 + (elbow.y - (from.y + to.y) / 2) * 0.22};
    };
    // The points must follow the wing's edge in order, since the polygon joins them as listed and
    // closes from root back to shoulder.
    outline.push_back(sag(fingers[0], fingers[1]));
    outline.push_back(fingers[1]);
    outline.push_back(sag(fingers[1], fingers[2]));
    outline.push_back(fingers[2]);
    outline.push_back(sag(fingers[2], root));
    outline.push_back(root);
    const Mask membrane = M(Polygon(outline));
    // The noise varies brightness by up to 0.06 either way, and each pixel of horizontal distance
    // from the elbow takes off 0.002, so 50 pixels away it is 0.1 darker.
    canvas.Shade(membrane, {.ramp = kPurple, .lightStep = 4, .darkStep = 15, .roundness = 10},
                 [&](int x, int y) { return 0.12 * (Noise(x, y, 9, 31) - 0.5) - 0.002 * std::fabs(x - elbow.x); });
    canvas.Outline(membrane, kPurple.Darkest());

    // All bones go into one mask before shading, so no outline is drawn across the joints.
    Mask bones = M(TaperedCurve(shoulder, Side(side, 60, 88), elbow, 8, 5));
    bones.Add(M(Capsule(elbow, tip, 3.5)));
    for (const Point& finger : fingers) bones.Add(M(TaperedCurve(elbow, {(elbow.x + finger.x) / 2 + side * 6, (elbow.y + finger.y) / 2 - 6}, finger, 3.2, 1.2)));
    canvas.Shade(bones, {.ramp = kFoliage, .lightStep = 2, .darkStep = 15, .roundness = 3});
    canvas.Outline(bones, kFoliage.Darkest());
    const Mask thumbClaw = M(TaperedCurve(elbow, Side(side, 96, 58), Side(side, 88, 52), 3.5, 0.8));
    canvas.Shade(thumbClaw, {.ramp = kBone, .lightStep = 0, .darkStep = 7, .roundness = 2});
    canvas.Outline(thumbClaw, kStone.At(14));
}

void DrawTail(Canvas& canvas) {
    // The root lies inside both the torso and the right leg, which are painted later and cover it.
    // The thin end stops inside the spade, which hides it in the same way.
    const Region tail = TaperedCurve({kMid + 20, 240}, {278, 292}, {270, 206}, 18, 4);
    const Region spade = Polygon({{270, 216}, {255, 199}, {270, 178}, {285, 199}});
    const Mask body = M(tail);
    canvas.Shade(body, {.ramp = kFoliage, .lightStep = 1, .darkStep = 15, .roundness = 10}, Scales(7, 0.14));
    canvas.Outline(body, kFoliage.Darkest());
    const Mask tip = M(spade);
    canvas.Shade(tip, {.ramp = kPurple, .lightStep = 3, .darkStep = 15, .roundness = 5});
    canvas.Outline(tip, kPurple.Darkest());
}

// Draws three claws from a common base line; the middle one hangs straight and the outer two lean
// away from it. For the right foot, base (212, 283), spread 10 and length 12, the outer claw runs
// from (222, 283) to (227, 295).
void DrawClaws(Canvas& canvas, Point base, double spread, double length) {
    for (int i = -1; i <= 1; ++i) {
        const Point root{base.x + i * spread, base.y};
        const Point end{root.x + i * spread * 0.5, root.y + length};
        const Mask claw = M(TaperedCurve(root, {root.x + i * spread * 0.1, root.y + length * 0.6}, end, 3.4, 0.6));
        canvas.Shade(claw, {.ramp = kBone, .lightStep = 0, .darkStep = 7, .roundness = 2});
        canvas.Outline(claw, kStone.At(14));
    }
}

void DrawLegs(Canvas& canvas) {
    for (double side : kSides) {
        // Thigh, shin and foot are joined before shading, so they bulge as one surface with a
        // single outline. The claws come afterwards and start within the foot.
        Mask leg = M(Ellipse(Side(side, 46, 232), 30, 32));
        leg.Add(M(Capsule(Side(side, 52, 248), Side(side, 58, 272), 16)));
        leg.Add(M(Ellipse(Side(side, 60, 278), 24, 10)));
        canvas.Shade(leg, {.ramp = kFoliage, .lightStep = 1, .darkStep = 15, .roundness = 16}, Scales(8, 0.14));
        canvas.Outline(leg, kFoliage.Darkest());
        DrawClaws(canvas, Side(side, 62, 283), 10, 12);
    }
}

void DrawTorso(Canvas& canvas) {
    const Mask torso = M(Ellipse({kMid, 178}, 58, 74));
    canvas.Shade(torso, {.ramp = kFoliage, .lightStep = 0, .darkStep = 15, .roundness = 34}, Scales(9, 0.16));
    canvas.Outline(torso, kFoliage.Darkest());
    // The belly's plates: tan, with a seam every few pixels that curves with the belly.
    const Mask belly = M(Ellipse({kMid, 190}, 33, 58));
    canvas.Shade(belly, {.ramp = kTan, .lightStep = 0, .darkStep = 23, .roundness = 22}, [](int x, int y) {
        // At the middle, two rows in every ten are dark, such as 190 and 191. At 25 pixels to the
        // side the added term is 2.5, so the seam sits that much higher and the plates sag in the
        // centre.
        const double seam = std::fmod(y + 0.004 * (x - kMid) * (x - kMid), 10.0);
        return seam < 1.6 ? -0.35 : 0.0;
    });
    canvas.Outline(belly, kTan.Darkest());
}

void DrawArms(Canvas& canvas) {
    for (double side : kSides) {
        const Point shoulder = Side(side, 50, 136);
        const Point elbow = Side(side, 80, 184);
        const Point hand = Side(side, 72, 224);
        // One mask for upper arm, forearm and hand, as with the legs. DrawMonster paints it after
        // the torso, so the arms lie in front of the belly.
        Mask arm = M(Capsule(shoulder, elbow, 16));
        arm.Add(M(Capsule(elbow, hand, 13)));
        arm.Add(M(Ellipse(hand, 14, 12)));
        canvas.Shade(arm, {.ramp = kFoliage, .lightStep = 0, .darkStep = 15, .roundness = 13}, Scales(7, 0.14));
        canvas.Outline(arm, kFoliage.Darkest());
        DrawClaws(canvas, {hand.x, hand.y + 8}, 8, 16);
    }
}

void DrawHorns(Canvas& canvas) {
    for (double side : kSides) {
        // The thick end starts inside the skull; horns are therefore drawn before the head, which
        // covers their roots.
        const Mask horn = M(TaperedCurve(Side(side, 24, 76), Side(side, 76, 66), Side(side, 62, 8), 11, 1.5));
        // Grooves across the horn: two rows in every seven are darkened, for example rows 1 and 2,
        // where y + 300 leaves remainders 0 and 1.
        canvas.Shade(horn, {.ramp = kBone, .lightStep = 0, .darkStep = 7, .roundness = 7},
                     [](int, int y) { return std::fmod(y + 300.0, 7.0) < 1.2 ? -0.25 : 0.0; });
        canvas.Outline(horn, kStone.At(14));
    }
}

void DrawHead(Canvas& canvas) {
    // Frills behind the cheeks.
    for (double side : kSides) {
        const Mask frill = M(Polygon({Side(side, 30, 86), Side(side, 62, 96), Side(side, 36, 106), Side(side, 58, 116), Side(side, 26, 118)}));
        canvas.Shade(frill, {.ramp = kPurple, .lightStep = 3, .darkStep = 14, .roundness = 4});
        canvas.Outline(frill, kPurple.Darkest());
    }
    // Skull and muzzle form one mask, painted over the inner ends of the frills.
    Mask head = M(Ellipse({kMid, 92}, 38, 31));
    head.Add(M(Ellipse({kMid, 116}, 29, 22)));
    canvas.Shade(head, {.ramp = kFoliage, .lightStep = 0, .darkStep = 15, .roundness = 22}, Scales(6, 0.1));
    canvas.Outline(head, kFoliage.Darkest());
    // A crest of spikes down the brow.
    for (int i = 0; i < 3; ++i) {
        // The spikes shrink downwards: the first is 12 pixels high and 10 wide, the last 8 high
        // and 6 wide. Each base reaches 2 pixels below the next spike's point, and the later spike
        // covers the overlap.
        const double y = 60 + i * 8;
        const Mask spike = M(Polygon({{kMid - 5 + i, y + 6}, {kMid, y - 6 + i * 2}, {kMid + 5 - i, y + 6}}));
        canvas.Shade(spike, {.ramp = kPurple, .lightStep = 2, .darkStep = 14, .roundness = 2});
        canvas.Outline(spike, kPurple.Darkest());
    }
}

void DrawFace(Canvas& canvas) {
    for (double side : kSides) {
        // Angry brows over glowing, slit-pupilled eyes.
        const Region eye = Polygon({Side(side, 7, 88), Side(side, 27, 84), Side(side, 28, 92), Side(side, 14, 98), Side(side, 7, 95)});
        const Mask eyeMask = M(eye);
        // Ambient light far above the style's default keeps the eyes bright even where their
        // surface turns away from the light, which makes them glow.
        canvas.Shade(eyeMask, {.ramp = kFire, .lightStep = 0, .darkStep = 9, .roundness = 3, .ambient = 0.6, .diffuse = 0.5});
        canvas.Outline(eyeMask, kFire.Darkest());
        // The pupil is clipped to the eye, so it cannot spill onto the face if either shape is
        // moved.
        canvas.Fill(Intersect(Ellipse(Side(side, 17, 91), 1.6, 5), eye), kBlack);
        // Painted after the eye to cover its upper edge. The inner end sits 8 pixels lower than
        // the outer one, which gives the scowl.
        const Mask brow = M(Polygon({Side(side, 3, 84), Side(side, 32, 76), Side(side, 32, 83), Side(side, 5, 89)}));
        canvas.Shade(brow, {.ramp = kFoliage, .lightStep = 3, .darkStep = 15, .roundness = 3});
        canvas.Outline(brow, kFoliage.Darkest());
        canvas.Fill(Ellipse(Side(side, 9, 112), 3, 2), kFoliage.Darkest());
    }
    // The open jaw: a dark mouth, a tongue and fangs.
    const Region mouth = Polygon({{kMid - 22, 123}, {kMid + 22, 123}, {kMid + 15, 136}, {kMid - 15, 136}});
    canvas.Fill(mouth, kRed.At(15));
    // Only the part of the ellipse inside the mouth is kept; the outline follows so that the
    // tongue does not cover the lip.
    canvas.Fill(Intersect(Ellipse({kMid, 138}, 12, 6), mouth), kRed.At(9));
    canvas.Outline(M(mouth), kFoliage.Darkest());
    for (double side : kSides) {
        for (const auto& [dx, length] : {std::pair{16.0, 10.0}, std::pair{8.0, 5.0}}) {
            // Upper fangs hang from the lip at row 123, the outer pair down to 133 and the inner
            // to 128. They come after the outline and so break through it.
            const Mask fang = M(Polygon({Side(side, dx - 3, 123), Side(side, dx + 3, 123), Side(side, dx, 123 + length)}));
            canvas.Shade(fang, {.ramp = kBone, .lightStep = 0, .darkStep = 5, .roundness = 2});
        }
        // Points up from the lower lip at 12 pixels from the middle, between the upper fangs at 8
        // and 16.
        const Mask lowerFang = M(Polygon({Side(side, 9, 136), Side(side, 15, 136), Side(side, 12, 128)}));
        canvas.Shade(lowerFang, {.ramp = kBone, .lightStep = 0, .darkStep = 5, .roundness = 2});
    }
}

}  // namespace

// Parts are painted from back to front, and each simply overwrites what lies under it, so this
// order decides what hides what. Horns must precede the head, and the face must follow it.
Canvas DrawMonster() {
    Canvas canvas(kSize, kSize, kSky.At(4));
    DrawScenery(canvas);
    for (double side : kSides) DrawWing(canvas, side);
    DrawTail(canvas);
    DrawLegs(canvas);
    DrawTorso(canvas);
    DrawArms(canvas);
    DrawHorns(canvas);
    DrawHead(canvas);
    DrawFace(canvas);
    return canvas;
}

}  // namespace assets
