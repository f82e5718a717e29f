// The hand pointer shown over the logo and the program's icon.
#include "tools/asset_pictures.h"

namespace assets {

// The hotspot is held separately in kHandHotspotX and kHandHotspotY, so moving the hand within
// this 32 x 32 grid means changing those constants as well.
MaskedArt HandPointerArt() {
    // The index finger points up; the pixel under the left of its tip, (1, 3), is the hotspot.
    return {
        "................................",
        "................................",
        ".####...........................",
        "#oooo#..........................",
        "#oooo#..........................",
        "#oooo#..........................",
        "#oooo#..........................",
        "#oooo#..........................",
        "#oooo#####......................",
        "#oooo#oooo#####.................",
        "#oooo#oooo#oooo####.............",
        "#oooo#oooo#oooo#ooo#............",
        "#oooo#oooo#oooo#ooo#............",
        "#oooo#oooo#oooo#ooo#............",
        "#oooooooooooooooooo#............",
        "#oooooooooooooooooo#............",
        "#oooo#ooooooooooooo#............",
        "#ooooo#oooooooooooo#............",
        "#oooooo##oooooooooo#............",
        "#oooooooooooooooooo#............",
        "#oooooooooooooooooo#............",
        ".#oooooooooooooooo#.............",
        "..#oooooooooooooo#..............",
        "...#oooooooooooo#...............",
        "...#oooooooooooo#...............",
        "...##############...............",
        "...#oooooooooooo#...............",
        "...##############...............",
        "................................",
        "................................",
        "................................",
        "................................",
    };
}

// Builds the icon by layering colour choices for each pixel: rim, then field, then letter, then
// outline, with a later choice replacing an earlier one. The result is indexed [y][x].
IconPixels ProgramIconPixels() {
    // Colour numbers of the classic 16-colour set.
    constexpr int kTransparent = -1;
    constexpr int kBlackColour = 0;
    constexpr int kOlive = 3;
    constexpr int kNavy = 4;
    constexpr int kSilver = 7;
    constexpr int kGrey = 8;
    constexpr int kBlue = 12;
    constexpr int kYellow = 11;
    // White is 15 here but entry 255 in the program palette, so these numbers cannot be swapped
    // with the palette's constants.
    constexpr int kWhiteColour = 15;
    constexpr int kSide = 32;

    // Both polygons mirror about x = 16. The field sits three units inside the shield at the top,
    // sides and bottom point, and that gap is what shows as the rim.
    const Region shield = Polygon({{3, 2}, {29, 2}, {29, 16}, {28, 21.5}, {25, 26}, {20.5, 29}, {16, 31},
                                   {11.5, 29}, {7, 26}, {4, 21.5}, {3, 16}});
    const Region field = Polygon({{6, 5}, {26, 5}, {26, 16}, {25.2, 20.5}, {22.6, 24.2}, {19, 26.6}, {16, 28},
                                  {13, 26.6}, {9.4, 24.2}, {6.8, 20.5}, {6, 16}});
    const Region letterLeft = Capsule({10.5, 8.5}, {16, 22.5}, 1.9);
    const Region letterRight = Capsule({21.5, 8.5}, {16, 22.5}, 1.9);
    const Mask shieldMask(kSide, kSide, shield);
    const Mask fieldMask(kSide, kSide, field);
    const Mask leftMask(kSide, kSide, letterLeft);
    const Mask rightMask(kSide, kSide, letterRight);

    IconPixels pixels(kSide, std::vector<int>(kSide, kTransparent));
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Skipped pixels keep the transparent value they were filled with, so neither field
            // nor letter can show outside the shield.
            if (!shieldMask.At(x, y)) continue;
            // The rim tone follows the diagonal x + y: (4, 4) gives 8 and is white, (4, 10) gives
            // 14 and stays silver, (27, 10) gives 37 and is grey.
            int colour = kSilver;
            if (x + y > 34) colour = kGrey;  // the rim's lower right lies in shadow
            if (x + y < 12) colour = kWhiteColour;
            if (fieldMask.At(x, y)) colour = x < 16 ? kBlue : kNavy;
            // Treats both arms as one shape. Where they merge at the foot of the V no shaded seam
            // runs between them, while higher up each arm gets its own shaded right edge.
            const auto inLetter = [&](int px, int py) { return leftMask.At(px, py) || rightMask.At(px, py); };
            // The letter is lit from the left: its right-hand edge is shaded.
            if (inLetter(x, y)) colour = inLetter(x + 1, y) ? kYellow : kOlive;
            // A shield pixel with a side neighbour outside the shield is outline; diagonal
            // neighbours do not count. The line therefore lies within the shield and does not
            // enlarge it.
            const bool edge = !shieldMask.At(x - 1, y) || !shieldMask.At(x + 1, y) || !shieldMask.At(x, y - 1) ||
                              !shieldMask.At(x, y + 1);
            pixels[y][x] = edge ? kBlackColour : colour;
        }
    }
    return pixels;
}

}  // namespace assets
