// The logo: the maker's name in gold capitals and the program's name below it, on a blue banner with
// a gold trim.
#include <cmath>

#include "tools/asset_font.h"
#include "tools/asset_pictures.h"

namespace assets {
namespace {

constexpr int kWidth = 322;
constexpr int kHeight = 77;

// Masks here span the whole logo, so they can be combined and shifted without converting
// coordinates.
Mask M(const Region& region) { return Mask(kWidth, kHeight, region); }

// Each target pixel looks back at its source, so near the borders At is asked for positions
// outside the mask and has to accept them. Pixels moved past the edge are lost.
Mask Shifted(const Mask& mask, int dx, int dy) {
    Mask out(mask.Width(), mask.Height());
    for (int y = 0; y < mask.Height(); ++y)
        for (int x = 0; x < mask.Width(); ++x)
            if (mask.At(x - dx, y - dy)) out.Set(x, y, true);
    return out;
}

// The mask grown by `radius` pixels in the eight directions.
Mask Grown(const Mask& mask, int radius) {
    // The union of all (2 * radius + 1) squared shifted copies: radius 1 takes nine and turns a
    // single pixel into a 3 x 3 square.
    Mask out = mask;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) out.Add(Shifted(mask, dx, dy));
    return out;
}

void DrawBanner(Canvas& canvas) {
    // Cloth: darker towards the bottom, with soft vertical folds.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Repeats every 46 pixels: close to 1 at x = 0, near 0 around x = 23, then back
            // towards 1. Squared below, it keeps the crests broad and darkens the valleys.
            const double fold = std::fabs(std::fmod(x + 0.5, 46.0) - 23) / 23;  // 0 at a fold's crest
            canvas.SetDithered(x, y, kSky, 10 + 3.2 * y / kHeight + 1.2 * fold * fold);
        }
    }
    const Region outer = Rectangle(0, 0, kWidth, kHeight);
    // A frame two pixels wide, at distances 3 and 4 from the edge. The second gold fill repaints
    // its inner pixel four steps darker, so it has to come later.
    const Region trim = Minus(Rectangle(3, 3, kWidth - 3, kHeight - 3), Rectangle(5, 5, kWidth - 5, kHeight - 5));
    canvas.Outline(M(outer), kSky.Darkest());
    canvas.Fill(trim, kGold.At(4));
    canvas.Fill(Minus(Rectangle(4, 4, kWidth - 4, kHeight - 4), Rectangle(5, 5, kWidth - 5, kHeight - 5)), kGold.At(8));
    // Gold studs at the corners.
    for (const Point& corner : {Point{4, 4}, Point{kWidth - 4, 4}, Point{4, kHeight - 4}, Point{kWidth - 4, kHeight - 4}}) {
        // The centre is 4 pixels from the edges and the reach 4.5, so the outer tips are cut off
        // by the picture's border.
        const Mask stud = M(Polygon({{corner.x, corner.y - 4.5}, {corner.x + 4.5, corner.y}, {corner.x, corner.y + 4.5}, {corner.x - 4.5, corner.y}}));
        canvas.Shade(stud, {.ramp = kGold, .lightStep = 0, .darkStep = 14, .roundness = 2, .specular = 0.6});
        canvas.Outline(stud, kGold.Darkest());
    }
}

// Painted back to front: shadow, dark rim, then the letters. The shadow is the rim's shape moved 3
// pixels, so it shows only at the lower right.
void DrawGoldText(Canvas& canvas, const Mask& letters, int top, int bottom) {
    canvas.Fill(Shifted(Grown(letters, 1), 3, 3), kSky.Darkest());
    canvas.Fill(Grown(letters, 1), kGold.Darkest());
    // Brightness falls down the letters, from +0.22 at the top row to -0.28 at the bottom; halfway
    // it is -0.03. The two rows must differ, as their distance is the divisor.
    canvas.Shade(letters, {.ramp = kGold, .lightStep = 0, .darkStep = 14, .roundness = 3, .specular = 0.35},
                 [=](int, int y) { return 0.22 - 0.5 * (y - top) / static_cast<double>(bottom - top); });
}

// Width is 0.7 of the height: radius 9 reaches 9 pixels up and down but 6.3 to each side.
void DrawDiamond(Canvas& canvas, Point centre, double radius) {
    const Mask diamond = M(Polygon({{centre.x, centre.y - radius}, {centre.x + radius * 0.7, centre.y},
                                    {centre.x, centre.y + radius}, {centre.x - radius * 0.7, centre.y}}));
    canvas.Fill(Shifted(Grown(diamond, 1), 2, 2), kSky.Darkest());
    canvas.Fill(Grown(diamond, 1), kGold.Darkest());
    canvas.Shade(diamond, {.ramp = kGold, .lightStep = 0, .darkStep = 13, .roundness = 3, .specular = 0.5});
}

}  // namespace

Canvas DrawLogo() {
    Canvas canvas(kWidth, kHeight, kSky.At(12));
    DrawBanner(canvas);

    constexpr int kNameScaleX = 5;
    constexpr int kNameScaleY = 4;
    constexpr int kNameTop = 8;
    const std::string_view name = "ORVANE";
    // Measured with the same horizontal scale as the drawing below; a different one would put the
    // name and the diamonds beside it off centre.
    const int nameWidth = TextWidth(DisplayFont(), name, kNameScaleX);
    const int nameLeft = (kWidth - nameWidth) / 2;
    const int nameBottom = kNameTop + DisplayFont().height * kNameScaleY;
    DrawGoldText(canvas, TextMask(kWidth, kHeight, DisplayFont(), name, nameLeft, kNameTop, kNameScaleX, kNameScaleY),
                 kNameTop, nameBottom);
    const double diamondY = (kNameTop + nameBottom) / 2.0;
    DrawDiamond(canvas, {nameLeft - 22.0, diamondY}, 9);
    DrawDiamond(canvas, {static_cast<double>(nameLeft + nameWidth + 21), diamondY}, 9);

    constexpr int kTitleScale = 2;
    constexpr int kTitleTop = 51;
    const std::string_view title = "Varnhold Bitmap Utility";
    const int titleLeft = (kWidth - TextWidth(TextFont(), title, kTitleScale)) / 2;
    const Mask titleMask = TextMask(kWidth, kHeight, TextFont(), title, titleLeft, kTitleTop, kTitleScale, kTitleScale);
    // The shadow goes first, one pixel down and right, so that the cream letters cover all but its
    // edge.
    canvas.Fill(Shifted(titleMask, 1, 1), kSky.Darkest());
    canvas.Fill(titleMask, kCream);
    return canvas;
}

}  // namespace assets
