// The plain picture model: blank pictures at each depth, the size of a depth-0 picture, how a failure
// is put into words, and the program palette read from the embedded Portrait template.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "image/picture_failure.h"
#include "image/picture_palette.h"

namespace {

// Each test builds its own picture or failure, so none relies on another's result or on the order
// they run in. The template's palette is checked along two routes, as a plain list of colours and
// as the table of the same resource loaded as a picture. The palette taken from a picture is
// checked by altering the header's colour count by hand, which leaves the table's block at its old
// size.
constexpr UINT kPortraitTemplate = 131;  // res/bitmap_131_portrait.bmp

TEST(Picture, BlankPicturesHaveAGreyRampUpToEightBitsAndZeroRows) {
    const struct {
        int depth;
        std::size_t entries;
        // Rows are padded to four bytes. Six pixels take 6 bits at depth 1 and 24 bits at depth 4,
        // so 4 bytes either way; at depth 8 they take 8, and at depth 24 the 18 bytes become 20.
        std::size_t bytes;
    } cases[] = {{1, 2, 3 * 4}, {4, 16, 3 * 4}, {8, 256, 3 * 8}, {24, 0, 3 * 20}, {32, 0, 3 * 24}};
    for (const auto& c : cases) {
        Picture picture;
        ASSERT_TRUE(picture.CreateBlank(6, 3, c.depth)) << c.depth;
        EXPECT_EQ(picture.BitCount(), c.depth);
        EXPECT_EQ(picture.ColorCapacity(), c.entries) << c.depth;
        EXPECT_EQ(picture.GetColorCount(), c.entries) << c.depth;
        ASSERT_EQ(picture.BitsSize(), c.bytes) << c.depth;
        EXPECT_TRUE(picture.HoldsAllRows()) << c.depth;
        // Entry i is grey level i itself, not spread up to white: at depth 4 the last entry is 15,
        // 15, 15. Depths 24 and 32 have no entries, so nothing is indexed there.
        for (std::size_t i = 0; i < c.entries; ++i) {
            const RGBQUAD& entry = picture.Colors()[i];
            EXPECT_TRUE(entry.rgbRed == i && entry.rgbGreen == i && entry.rgbBlue == i) << c.depth << ", entry " << i;
        }
        for (std::size_t i = 0; i < c.bytes; ++i) EXPECT_EQ(picture.Bits()[i], 0) << c.depth;
    }
    // Depth 0 is the game's 8 bits.
    EXPECT_EQ(Picture::GetImageSize(300, 300, 0), 90000u);
    EXPECT_EQ(Picture::GetImageSize(300, 300, 8), 90000u);
}

TEST(PictureFailure, ThePathIsPutInAsItIsAndTheReasonGoesOnTheNextLine) {
    // The percent signs in the path must come out unchanged, which they would not if the finished
    // message were used as a format again.
    const PictureFailure failure =
        PictureFailureOf("Failed to load file: %s", "dir/100%s %d.bmp", {PictureErrorCode::Damaged, "the file is empty"});
    EXPECT_EQ(failure.message, "Failed to load file: dir/100%s %d.bmp");
    EXPECT_EQ(failure.path, "dir/100%s %d.bmp");
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(PictureFailureText(failure), "Failed to load file: dir/100%s %d.bmp\nthe file is empty");
    // With an empty reason the text ends after the first line, without a trailing line break.
    EXPECT_EQ(PictureFailureText(PictureFailureOf("Failed to open file: %s", "a.bmp", {PictureErrorCode::NotFound, ""})),
              "Failed to open file: a.bmp");
    EXPECT_FALSE(PictureFailure{}.failed());
}

TEST(ProgramPaletteColours, IsThePortraitTemplatesTableOf256DistinctColours) {
    Picture portrait;
    ASSERT_TRUE(portrait.LoadFromResource(kPortraitTemplate));
    const std::vector<pixels::Rgb> colours = ResourcePaletteColours(kPortraitTemplate);
    ASSERT_EQ(colours.size(), 256u);
    // Equal colours collapse into one element, so a size of 256 proves that no entry repeats.
    std::set<std::tuple<int, int, int>> distinct;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const RGBQUAD& entry = portrait.Colors()[i];
        EXPECT_EQ(colours[i].red, entry.rgbRed) << i;
        EXPECT_EQ(colours[i].green, entry.rgbGreen) << i;
        EXPECT_EQ(colours[i].blue, entry.rgbBlue) << i;
        distinct.insert({colours[i].red, colours[i].green, colours[i].blue});
    }
    EXPECT_EQ(distinct.size(), 256u);
    EXPECT_TRUE(ResourcePaletteColours(0).empty());
    EXPECT_TRUE(ResourcePaletteColours(9999).empty());
}

TEST(ProgramPaletteColours, APaletteTakesNoMoreThanTheTableHolds) {
    Picture picture;
    ASSERT_TRUE(picture.CreateBlank(2, 2, 8));
    picture.Header()->biClrUsed = 300;  // more than the 256 entries the block holds
    EXPECT_EQ(PaletteColoursOf(picture).size(), 256u);
    picture.Header()->biClrUsed = 3;
    // Below the table's size the header's count decides, so 3 of the 256 entries are given.
    EXPECT_EQ(PaletteColoursOf(picture).size(), 3u);
    ASSERT_TRUE(picture.CreateBlank(2, 2, 24));
    EXPECT_TRUE(PaletteColoursOf(picture).empty());
}

}  // namespace
