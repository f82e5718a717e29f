// The icon the build writes for the desktop's icon theme: the program icon's own pixels at 32 x 32 and
// its scaled copies.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/icon.h"
#include "tests/desktop/png_pixels.h"

namespace {

std::filesystem::path IconFile(int side) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    return std::filesystem::path(VARNHOLD_ICON_DIR) / size / "apps" / "varnhold-bmp-utility.png";
}

const IconObject& ProgramIcon() {
    const IconObject* icon = LoadIconResource(128);
    if (icon == nullptr) throw std::runtime_error("the program icon does not decode");
    return *icon;
}

TEST(IconPngs, EachSizeIsThereAtItsSize) {
    for (int side : {32, 48, 64, 128}) {
        SCOPED_TRACE(side);
        const auto png = test::ReadPng(IconFile(side));
        ASSERT_TRUE(png.has_value()) << IconFile(side);
        EXPECT_EQ(png->width, side);
        EXPECT_EQ(png->height, side);
    }
}

// 32 x 32 is the icon itself; 64 and 128 every pixel of it as a 2 x 2 or 4 x 4 block: transparency where
// the desktop shows through, and nothing blended.
TEST(IconPngs, ThirtyTwoIsTheIconAndTheWholeMultiplesArePixelCopiesOfIt) {
    const IconObject& icon = ProgramIcon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    int transparent = 0;
    for (int side : {32, 64, 128}) {
        SCOPED_TRACE(side);
        const auto png = test::ReadPng(IconFile(side));
        ASSERT_TRUE(png.has_value());
        ASSERT_EQ(png->width, side);
        const int factor = side / 32;
        int mismatches = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const DWORD expected = icon.Argb(x / factor, y / factor);
                if (side == 32 && expected >> 24 == 0) ++transparent;
                if (png->Argb(x, y) != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << png->Argb(x, y) << " not " << expected;
            }
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_GT(transparent, 0) << "the icon's corners show the desktop through";
}

// At 48, two of every three rows and columns are exactly one icon pixel; the third blends its two
// neighbours, and a blend of two transparent pixels stays transparent (no black fringe).
TEST(IconPngs, FortyEightKeepsTheIconsPixelsWhereTheyFallWhole) {
    const IconObject& icon = ProgramIcon();
    const auto png = test::ReadPng(IconFile(48));
    ASSERT_TRUE(png.has_value());
    ASSERT_EQ(png->width, 48);
    auto sources = [](int at) { return std::pair{2 * at / 3, (2 * at + 1) / 3}; };
    int whole = 0, mismatches = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const auto [x0, x1] = sources(x);
            const auto [y0, y1] = sources(y);
            const std::uint32_t got = png->Argb(x, y);
            if (x0 == x1 && y0 == y1) {
                ++whole;
                if (got != icon.Argb(x0, y0)) ++mismatches;
                continue;
            }
            bool allTransparent = true, allOpaque = true;
            for (int sy : {y0, y1})
                for (int sx : {x0, x1}) {
                    allTransparent = allTransparent && icon.Argb(sx, sy) >> 24 == 0;
                    allOpaque = allOpaque && icon.Argb(sx, sy) >> 24 == 0xFF;
                }
            if (allTransparent && got >> 24 != 0) ++mismatches;
            if (allOpaque && got >> 24 != 0xFF) ++mismatches;
        }
    EXPECT_EQ(whole, 32 * 32) << "every icon pixel falls whole somewhere";
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
