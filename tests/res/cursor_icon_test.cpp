// The hand cursor and the program icon: .cur and .ico files with one 32 x 32 image each.
#include <gtest/gtest.h>

#include "platform/resources/resource.h"
#include "tests/res/resource_bytes.h"

namespace {

using resource_test::Colour;
using resource_test::Read16;
using resource_test::Read32;
using resource_test::Read8;
using resource_test::ReadQuad;
using resource_test::ReadSigned32;

// Takes apart the embedded cursor and icon, which share one layout: a 6-byte directory, one
// 16-byte entry, a 40-byte image header, the colour table, the colour image and the transparency
// mask. ReadIconFile checks the headers and records where the parts start, and IconImage then
// answers questions about single pixels from those offsets. Its pixel methods therefore work only
// after ReadIconFile has filled it in. The tests walk over the 32 x 32 pixels to judge the picture
// itself, by its outline, colours and transparent area.
constexpr std::size_t kDirectorySize = 6 + 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kSide = 32;
// One bit a pixel: 32 / 8 = 4 bytes, already the multiple of 4 that rows need.
constexpr int kMaskStride = 4;

// The image of an icon-style file with one entry, split into its parts.
struct IconImage {
    // A view, not a copy, so the resource bytes must outlive the image.
    std::span<const unsigned char> file;
    // Must be set before ColourIndex is called, which divides by it.
    int bitCount = 0;
    std::size_t colourTable = 0;  // offsets into `file`
    std::size_t colourImage = 0;
    std::size_t andMask = 0;
    int colourStride = 0;

    // Pixels counted from the top-left, as the picture is seen.
    bool Transparent(int x, int y) const {
        // Rows are stored bottom-up, so y = 0 is the last one, at andMask + 31 * 4 = andMask +
        // 124.
        const std::size_t row = andMask + static_cast<std::size_t>(kSide - 1 - y) * kMaskStride;
        // The leftmost pixel is the highest bit: x = 10 is in byte 1 under 0x80 >> 2 = 0x20.
        return (Read8(file, row + x / 8) & (0x80u >> (x % 8))) != 0;
    }
    int ColourIndex(int x, int y) const {
        const std::size_t row = colourImage + static_cast<std::size_t>(kSide - 1 - y) * colourStride;
        const int perByte = 8 / bitCount;
        const std::uint32_t byte = Read8(file, row + x / perByte);
        // Leftmost pixels are in the high bits. At 4 bits, x = 4 and x = 5 share byte 2, with
        // shifts of 4 and 0; at 1 bit, x = 10 has a shift of 8 - 3 = 5.
        const int shift = 8 - bitCount * (x % perByte + 1);
        return static_cast<int>((byte >> shift) & ((1u << bitCount) - 1));
    }
};

// Checks the directory, the entry and the image header, and finds the image's parts.
void ReadIconFile(std::span<const unsigned char> file, int type, int bitCount, IconImage& image) {
    // The result goes through a reference because GoogleTest's fatal assertions need a function
    // that returns void. They leave only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_GE(file.size(), kDirectorySize + kInfoHeaderSize);
    EXPECT_EQ(Read16(file, 0), 0u) << "reserved";
    EXPECT_EQ(Read16(file, 2), static_cast<std::uint32_t>(type)) << "1 icon, 2 cursor";
    EXPECT_EQ(Read16(file, 4), 1u) << "one image";
    EXPECT_EQ(Read8(file, 6), 32u) << "width";
    EXPECT_EQ(Read8(file, 7), 32u) << "height";
    const std::uint32_t imageBytes = Read32(file, 14);
    const std::uint32_t imageOffset = Read32(file, 18);
    ASSERT_EQ(imageOffset, kDirectorySize);
    // The image must reach exactly to the end of the file: 22 + 304 = 326 bytes for the cursor, 22
    // + 744 = 766 for the icon.
    ASSERT_EQ(imageOffset + imageBytes, file.size());

    EXPECT_EQ(Read32(file, imageOffset), 40u) << "biSize";
    EXPECT_EQ(ReadSigned32(file, imageOffset + 4), kSide) << "biWidth";
    EXPECT_EQ(ReadSigned32(file, imageOffset + 8), 2 * kSide) << "biHeight counts the colour image and the mask";
    EXPECT_EQ(Read16(file, imageOffset + 12), 1u) << "biPlanes";
    // Fatal, since the table size and the row length below are worked out from this number.
    ASSERT_EQ(Read16(file, imageOffset + 14), static_cast<std::uint32_t>(bitCount)) << "biBitCount";
    EXPECT_EQ(Read32(file, imageOffset + 16), 0u) << "biCompression";

    image.file = file;
    image.bitCount = bitCount;
    // Rounds a row up to whole 32-bit units: 4 bytes at 1 bit a pixel, 16 bytes at 4 bits.
    image.colourStride = (kSide * bitCount + 31) / 32 * 4;
    image.colourTable = imageOffset + kInfoHeaderSize;
    // One four-byte entry for each possible index: 8 bytes for the cursor, 64 for the icon.
    image.colourImage = image.colourTable + 4 * (std::size_t{1} << bitCount);
    image.andMask = image.colourImage + static_cast<std::size_t>(image.colourStride) * kSide;
    // The parts must fill the file with nothing left over. For the cursor the colour image starts
    // at 70 and the mask at 198, and 198 + 128 = 326.
    ASSERT_EQ(image.andMask + static_cast<std::size_t>(kMaskStride) * kSide, file.size());
}

TEST(HandCursor, IsA32By32TwoColourCursorWithItsHotspotAtTheFingertip) {
    const auto file = FindResourceBytes(ResourceType::Cursor, 104);
    IconImage image;
    ASSERT_NO_FATAL_FAILURE(ReadIconFile(file, 2, 1, image));
    // In a cursor's entry, bytes 10 to 13 hold the hotspot; in an icon's entry the same bytes hold
    // the planes and the bit count.
    const int hotspotX = static_cast<int>(Read16(file, 10));
    const int hotspotY = static_cast<int>(Read16(file, 12));
    EXPECT_EQ(hotspotX, 1);
    EXPECT_EQ(hotspotY, 3);
    EXPECT_EQ(ReadQuad(file, image.colourTable, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(ReadQuad(file, image.colourTable, 1), (Colour{255, 255, 255}));

    EXPECT_FALSE(image.Transparent(hotspotX, hotspotY)) << "the hotspot is on the hand";
    int opaque = 0;
    int white = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (image.Transparent(x, y)) {
                EXPECT_EQ(image.ColourIndex(x, y), 0) << "a transparent pixel must not invert the screen at " << x << "," << y;
                continue;
            }
            ++opaque;
            // The index is 0 or 1 and entry 1 is white, so the sum counts white pixels and opaque
            // - white is the number of black ones.
            white += image.ColourIndex(x, y);
            // The fingertip is the top of the hand: nothing lies more than its outline above it.
            EXPECT_GE(y, hotspotY - 1) << "hand pixel above the fingertip at " << x << "," << y;
        }
    }
    EXPECT_GT(opaque, 200) << "a hand, not a dot";
    EXPECT_GT(white, 100) << "a white hand";
    EXPECT_GT(opaque - white, 50) << "with a black outline";
}

TEST(ProgramIcon, IsA32By32SixteenColourIconWithAMask) {
    const auto file = FindResourceBytes(ResourceType::Icon, 128);
    IconImage image;
    ASSERT_NO_FATAL_FAILURE(ReadIconFile(file, 1, 4, image));
    EXPECT_EQ(Read8(file, 8), 16u) << "colour count";
    EXPECT_EQ(Read16(file, 10), 1u) << "planes";
    EXPECT_EQ(Read16(file, 12), 4u) << "bits per pixel";

    const Colour classic[16] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                {0, 0, 128},   {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                {128, 128, 128}, {255, 0, 0}, {0, 255, 0},     {255, 255, 0},
                                {0, 0, 255},   {255, 0, 255}, {0, 255, 255},   {255, 255, 255}};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ReadQuad(file, image.colourTable, i), classic[i]) << "entry " << i;

    int transparent = 0;
    bool colourUsed[16] = {};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (image.Transparent(x, y)) {
                ++transparent;
                // Index 0 is black, which leaves the desktop unchanged where the mask lets it
                // through.
                EXPECT_EQ(image.ColourIndex(x, y), 0) << x << "," << y;
            } else {
                colourUsed[image.ColourIndex(x, y)] = true;
            }
        }
    }
    EXPECT_GT(transparent, 0) << "the shield's corners show the desktop";
    // Less than half of the square, 512 of 1024 pixels, may be see-through.
    EXPECT_LT(transparent, kSide * kSide / 2);
    int distinct = 0;
    for (bool used : colourUsed) distinct += used ? 1 : 0;
    EXPECT_GE(distinct, 5);
}

// Swapping the two ids between the types must find nothing, so an id alone does not identify a
// resource.
TEST(CursorAndIconLookup, EachExistsOnlyUnderItsOwnTypeAndId) {
    EXPECT_FALSE(FindResourceBytes(ResourceType::Cursor, 104).empty());
    EXPECT_FALSE(FindResourceBytes(ResourceType::Icon, 128).empty());
    EXPECT_TRUE(FindResourceBytes(ResourceType::Icon, 104).empty());
    EXPECT_TRUE(FindResourceBytes(ResourceType::Cursor, 128).empty());
    EXPECT_TRUE(FindResourceBytes(ResourceType::Bitmap, 128).empty());
}

}  // namespace
