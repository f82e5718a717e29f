// The four built-in bitmaps and the program palette they share.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "platform/resources/resource.h"
#include "tests/res/resource_bytes.h"

namespace {

using resource_test::Colour;
using resource_test::Read16;
using resource_test::Read32;
using resource_test::ReadQuad;
using resource_test::ReadSigned32;

// Checks the embedded bitmaps as raw bytes: a 40-byte header, 256 four-byte colours, then the
// pixel rows. The parameterised tests take one entry of kBitmaps at a time and compare size,
// header, row padding and colour table with it. The palette fixture looks only at the table of
// bitmap 131, the reference that the other tables must equal. The size of the bitmap under test is
// asserted before its fixed offsets are read, so a missing or short resource ends that test early.
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kColourTableSize = 256 * 4;
constexpr int kPaletteSourceId = 131;

// The stride and image size follow from the width and height but are written out, so that the
// header test can check the numbers against each other. For the logo, (322 + 3) / 4 * 4 = 324
// bytes a row, and 324 * 77 = 24948.
struct BitmapCase {
    int id;
    const char* what;
    int width;
    int height;
    int stride;
    std::uint32_t imageSize;
};

constexpr BitmapCase kBitmaps[] = {
    {129, "logo", 322, 77, 324, 24948},
    {130, "equipment", 64, 64, 64, 4096},
    {131, "portrait", 124, 125, 124, 15500},
    {132, "monster", 300, 300, 300, 90000},
};

// An id with no bitmap gives an empty span, which fails the size assertions and is what the lookup
// test expects of unused ids.
std::span<const unsigned char> Bitmap(int id) { return FindResourceBytes(ResourceType::Bitmap, id); }

// Reads up to byte 40 + 1024, so the bitmap's size has to be asserted before the call.
std::vector<Colour> ColourTable(int id) {
    std::vector<Colour> table;
    for (int i = 0; i < 256; ++i) table.push_back(ReadQuad(Bitmap(id), kInfoHeaderSize, i));
    return table;
}

// Brightness in thousandths, which keeps the comparison in integers: the weights add up to 1000,
// so white gives 255000 and black 0.
int Luma(const Colour& c) { return 299 * c.red + 587 * c.green + 114 * c.blue; }

// GoogleTest finds this by argument lookup and prints a failing parameter as "129 logo" instead of
// dumping its bytes.
void PrintTo(const BitmapCase& bitmap, std::ostream* os) { *os << bitmap.id << " " << bitmap.what; }

class BitmapResource : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapResource, HeaderDescribesAnUncompressedEightBitImage) {
    const BitmapCase& expected = GetParam();
    const auto bytes = Bitmap(expected.id);
    // Fatal, because the reads below use fixed offsets. The logo must have 40 + 1024 + 24948 =
    // 26012 bytes.
    ASSERT_EQ(bytes.size(), kInfoHeaderSize + kColourTableSize + expected.imageSize);
    EXPECT_EQ(Read32(bytes, 0), 40u) << "biSize";
    EXPECT_EQ(ReadSigned32(bytes, 4), expected.width) << "biWidth";
    EXPECT_EQ(ReadSigned32(bytes, 8), expected.height) << "biHeight (positive: bottom-up)";
    EXPECT_EQ(Read16(bytes, 12), 1u) << "biPlanes";
    EXPECT_EQ(Read16(bytes, 14), 8u) << "biBitCount";
    EXPECT_EQ(Read32(bytes, 16), 0u) << "biCompression";
    EXPECT_EQ(Read32(bytes, 20), expected.imageSize) << "biSizeImage";
    EXPECT_EQ(ReadSigned32(bytes, 24), 0) << "biXPelsPerMeter";
    EXPECT_EQ(ReadSigned32(bytes, 28), 0) << "biYPelsPerMeter";
    // Zero stands for the full 256 colours at 8 bits a pixel, which is why the table size is a
    // constant here.
    EXPECT_EQ(Read32(bytes, 32), 0u) << "biClrUsed";
    EXPECT_EQ(Read32(bytes, 36), 0u) << "biClrImportant";
    EXPECT_EQ(static_cast<std::uint32_t>(expected.stride * expected.height), expected.imageSize);
    EXPECT_EQ(expected.stride, (expected.width + 3) / 4 * 4);
}

TEST_P(BitmapResource, RowPaddingIsZeroAndThePictureIsNotBlank) {
    const BitmapCase& expected = GetParam();
    const auto bytes = Bitmap(expected.id);
    ASSERT_EQ(bytes.size(), kInfoHeaderSize + kColourTableSize + expected.imageSize);
    const auto pixels = bytes.subspan(kInfoHeaderSize + kColourTableSize);
    std::set<unsigned char> used;
    for (int row = 0; row < expected.height; ++row) {
        for (int x = 0; x < expected.stride; ++x) {
            const unsigned char value = pixels[static_cast<std::size_t>(row) * expected.stride + x];
            // Only the logo gets here, with 324 - 322 = 2 padding bytes a row; the other widths
            // are already multiples of 4.
            if (x < expected.width) used.insert(value);
            else EXPECT_EQ(value, 0) << "padding of row " << row;
        }
    }
    // Shaded art uses many shades; a picture drawn wrong or not at all has a handful.
    EXPECT_GE(used.size(), 16u) << expected.what;
}

TEST_P(BitmapResource, SharesThePortraitsColourTableEntryForEntry) {
    const BitmapCase& expected = GetParam();
    ASSERT_EQ(Bitmap(expected.id).size(), kInfoHeaderSize + kColourTableSize + expected.imageSize);
    const std::vector<Colour> palette = ColourTable(kPaletteSourceId);
    const std::vector<Colour> table = ColourTable(expected.id);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], palette[i]) << expected.what << " entry " << i;
    // The fourth byte of each entry is checked in the raw data; for entry 1 it is at 40 + 4 + 3 =
    // 47.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Bitmap(expected.id)[kInfoHeaderSize + 4 * i + 3], 0) << expected.what << " reserved byte of entry " << i;
}

// The `what` text becomes the last part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllFour, BitmapResource, ::testing::ValuesIn(kBitmaps),
                         [](const auto& info) { return std::string(info.param.what); });

class ProgramPalette : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so the tests can index all 256 entries
        // without checking the size again.
        ASSERT_EQ(Bitmap(kPaletteSourceId).size(), kInfoHeaderSize + kColourTableSize + 15500);
        palette = ColourTable(kPaletteSourceId);
    }
    std::vector<Colour> palette;
};

// Ten entries at each end, 0 to 9 and 246 to 255, which leaves the 236 in between to the ramps.
TEST_F(ProgramPalette, FixedEntriesAtBothEnds) {
    const std::vector<std::pair<int, Colour>> fixed = {
        {0, {0, 0, 0}},         {1, {191, 0, 0}},       {2, {0, 191, 0}},       {3, {191, 191, 0}},
        {4, {0, 0, 191}},       {5, {191, 0, 191}},     {6, {0, 191, 191}},     {7, {192, 192, 192}},
        {8, {192, 220, 192}},   {9, {166, 202, 240}},   {246, {255, 251, 240}}, {247, {160, 160, 164}},
        {248, {128, 128, 128}}, {249, {255, 0, 0}},     {250, {0, 255, 0}},     {251, {255, 255, 0}},
        {252, {0, 0, 255}},     {253, {255, 0, 255}},   {254, {0, 255, 255}},   {255, {255, 255, 255}},
    };
    for (const auto& [index, colour] : fixed) EXPECT_EQ(palette[index], colour) << "entry " << index;
}

TEST_F(ProgramPalette, NamedRampsStartAndEndWhereTheyMust) {
    const std::vector<std::tuple<const char*, int, Colour, int, Colour>> ramps = {
        {"red", 16, {255, 154, 154}, 31, {15, 0, 0}},
        {"bluish grey", 144, {219, 219, 238}, 159, {5, 5, 12}},
        {"tan", 192, {254, 244, 219}, 215, {152, 135, 92}},
        {"green, first part", 10, {42, 172, 111}, 15, {22, 118, 74}},
        {"green, second part", 240, {19, 107, 66}, 245, {0, 53, 29}},
    };
    for (const auto& [name, first, light, last, dark] : ramps) {
        EXPECT_EQ(palette[first], light) << name << " ramp at " << first;
        EXPECT_EQ(palette[last], dark) << name << " ramp at " << last;
    }
}

TEST_F(ProgramPalette, EveryRampRunsFromLightToDark) {
    // The fixed ramps and the ones drawn for the pictures: skin, hair, leather, steel, gold, foliage,
    // sky, stone, fire, purple and bone.
    const std::vector<std::pair<int, int>> ramps = {
        {10, 15}, {16, 31}, {32, 47}, {48, 63}, {64, 79}, {80, 95}, {96, 111}, {112, 127},
        {128, 143}, {144, 159}, {160, 175}, {176, 191}, {192, 215}, {216, 231}, {232, 239}, {240, 245},
    };
    int covered = 0;
    for (const auto& [first, last] : ramps) {
        // Starts at the second entry, so neighbours are compared only within a ramp. The
        // comparison is strict: two equally bright shades in a row fail.
        for (int i = first + 1; i <= last; ++i) EXPECT_LT(Luma(palette[i]), Luma(palette[i - 1])) << "entry " << i;
        covered += last - first + 1;
    }
    // Guards the list above against a forgotten ramp: 6 + 11 * 16 + 24 + 16 + 8 + 6 = 236.
    EXPECT_EQ(covered, 236) << "the ramps fill entries 10 to 245";
    // The green ramp continues after a gap of 224 entries, a step the loop does not compare. With
    // the colours fixed above it goes from 84280 at entry 15 to 76014 at entry 240.
    EXPECT_LT(Luma(palette[240]), Luma(palette[15])) << "the split green ramp goes on darkening at 240";
}

TEST_F(ProgramPalette, AllColoursAreDistinct) {
    // Taking j below i visits each pair once and never compares an entry with itself.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < i; ++j) EXPECT_NE(palette[i], palette[j]) << "entries " << j << " and " << i;
}

TEST(BitmapLookup, OnlyTheFourBitmapsExist) {
    // 128 and 104 are the ids of the icon and the cursor, so they show that the type is part of
    // the lookup.
    for (int id : {0, 128, 133, 104}) EXPECT_TRUE(Bitmap(id).empty()) << id;
    for (const BitmapCase& bitmap : kBitmaps) EXPECT_FALSE(Bitmap(bitmap.id).empty()) << bitmap.id;
    // The same bytes through the handle-style calls the image code uses.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(131), RT_BITMAP);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found), Bitmap(131).size());
    // Compares addresses, not contents: both ways of access must lead to the same storage.
    EXPECT_EQ(LockResource(LoadResource(nullptr, found)), static_cast<const void*>(Bitmap(131).data()));
}

}  // namespace
