// The Equipment template: a long sword lying across the picture, hilt at the lower left.
#include <cmath>

#include "tools/asset_pictures.h"

namespace assets {
namespace {

constexpr int kSize = 64;

Mask M(const Region& region) { return Mask(kSize, kSize, region); }

// Positions along the sword's axis: `along` pixels from the hilt's centre towards the tip,
// `across` pixels to the upper left of the axis.
struct SwordAxis {
    Point origin{21, 43};
    Point direction{0.7071067811865476, -0.7071067811865476};
    Point At(double along, double across) const {
        return {origin.x + direction.x * along + direction.y * across, origin.y + direction.y * along - direction.x * across};
    }
    double Across(double x, double y) const {
        return -(x - origin.x) * direction.y + (y - origin.y) * direction.x;
    }
};

void DrawBackground(Canvas& canvas) {
    // A dark cloth, lighter in the middle where the sword lies.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double dx = (x + 0.5 - 32) / 32;
            const double dy = (y + 0.5 - 32) / 32;
            canvas.SetDithered(x, y, kBluishGrey, 8 + 4.5 * (dx * dx + dy * dy));
        }
    }
}

void DrawBlade(Canvas& canvas, const SwordAxis& axis) {
    const Region blade = Polygon({axis.At(3, 3.6), axis.At(41, 3.2), axis.At(49, 0), axis.At(41, -3.2), axis.At(3, -3.6)});
    const Mask mask = M(blade);
    // Two bevels meeting at a ridge: the upper left one faces the light.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (!mask.At(x, y)) continue;
            const double across = axis.Across(x + 0.5, y + 0.5);
            const double step = across > 0.4 ? 2.5 - across * 0.4 : (across > -0.4 ? 0.5 : 9 + across * 0.6);
            canvas.SetDithered(x, y, kSteel, step);
        }
    }
    // The fuller: a groove down the middle of the blade.
    canvas.Fill(Capsule(axis.At(6, 0), axis.At(34, 0), 0.6), kSteel.At(11));
    canvas.Fill(Capsule(axis.At(6, 1.2), axis.At(34, 1.2), 0.4), kSteel.At(0));
    canvas.Outline(mask, kSteel.At(14));
    // A glint near the tip.
    const Point glint = axis.At(38, 1.5);
    const int gx = static_cast<int>(glint.x);
    const int gy = static_cast<int>(glint.y);
    for (int d = -2; d <= 2; ++d) {
        canvas.Set(gx + d, gy, kWhite);
        canvas.Set(gx, gy + d, kWhite);
    }
}

void DrawHilt(Canvas& canvas, const SwordAxis& axis) {
    const Mask grip = M(Capsule(axis.At(-3, 0), axis.At(-14, 0), 2.6));
    canvas.Shade(grip, {.ramp = kLeather, .lightStep = 1, .darkStep = 15, .roundness = 2.5}, [&](int x, int y) {
        // Leather wound round the grip.
        const double along = (x + 0.5 - axis.origin.x) * axis.direction.x + (y + 0.5 - axis.origin.y) * axis.direction.y;
        return std::fmod(along + 100.0, 3.0) < 1.0 ? -0.3 : 0.0;
    });
    canvas.Outline(grip, kLeather.Darkest());

    Mask guard = M(Capsule(axis.At(0, 11), axis.At(0, -11), 2.3));
    guard.Add(M(Ellipse(axis.At(0, 11.5), 3, 3)));
    guard.Add(M(Ellipse(axis.At(0, -11.5), 3, 3)));
    guard.Add(M(Ellipse(axis.At(0.5, 0), 3.6, 3.6)));
    canvas.Shade(guard, {.ramp = kGold, .lightStep = 0, .darkStep = 15, .roundness = 2.5, .specular = 0.5});
    canvas.Outline(guard, kGold.Darkest());
    canvas.Fill(Ellipse(axis.At(0.5, 0), 1.6, 1.6), kRed.At(6));
    canvas.Set(static_cast<int>(axis.At(0.5, 0).x) - 1, static_cast<int>(axis.At(0.5, 0).y) - 1, kRed.At(0));

    const Mask pommel = M(Ellipse(axis.At(-17, 0), 4.2, 4.2));
    canvas.Shade(pommel, {.ramp = kGold, .lightStep = 0, .darkStep = 15, .roundness = 4, .specular = 0.7});
    canvas.Outline(pommel, kGold.Darkest());
}

}  // namespace

Canvas DrawEquipment() {
    Canvas canvas(kSize, kSize, kBluishGrey.At(9));
    const SwordAxis axis;
    DrawBackground(canvas);
    // The sword's shadow on the cloth.
    canvas.Fill(Capsule(axis.At(-16, -4), axis.At(46, -4), 3.5), kBluishGrey.At(12));
    DrawBlade(canvas, axis);
    DrawHilt(canvas, axis);
    return canvas;
}

}  // namespace assets
