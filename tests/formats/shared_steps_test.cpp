// The steps every decoder shares: turning upright, cutting a region, compositing, BMP row order, colour
// profiles to sRGB and the EXIF orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/orientation.h"
#include "formats/output_rows.h"
#include "tests/formats/profile_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using formats_test::LinearGreyProfile;
using formats_test::LinearRgbProfile;
using formats_test::LinearToSrgb;
using formats_test::SrgbProfile;

// A stored picture whose pixel i (row-major, top row first) is RGB (i, 100 + i, 200 + i), 3 channels.
Bytes NumberedPicture(std::uint32_t width, std::uint32_t height) {
    // The casts wrap at 256, while NumbersOf compares with plain sums, so a picture may hold at
    // most 56 pixels: number 55 gives blue 255, and 56 would be stored as 0 and fail. The largest
    // used here has 35.
    Bytes rgb;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(i));
        rgb.push_back(static_cast<std::uint8_t>(100 + i));
        rgb.push_back(static_cast<std::uint8_t>(200 + i));
    }
    return rgb;
}

// The numbers of the stored pixels in the BMP rows, read back top row first.
std::vector<std::vector<int>> NumbersOf(const Bytes& bmp, std::size_t stride, std::uint32_t width,
                                        std::uint32_t height) {
    std::vector<std::vector<int>> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // BMP keeps the bottom row first, so row y as seen lies height - 1 - y strides in: with
        // height 2, the top row starts one stride after the beginning.
        const std::uint8_t* row = bmp.data() + (height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Red carries the bare number, and the other two channels must give the same number
            // plus 100 and 200. A pixel whose channels were swapped or mixed with a neighbour's
            // therefore fails here, before the positions are compared.
            const int number = row[3 * x + 2];
            EXPECT_EQ(row[3 * x + 1], 100 + number);  // green
            EXPECT_EQ(row[3 * x], 200 + number);      // blue first
            rows[y].push_back(number);
        }
    }
    return rows;
}

// The outer size of upright is the shown height and the size of its first row the shown width; for
// orientations 5 to 8 that makes 2 x 3 out of the stored 3 x 2.
struct OrientationCase {
    int orientation;
    std::vector<std::vector<int>> upright;  // the stored numbers as a viewer shows them
};

// The stored 3 x 2 picture
//   0 1 2
//   3 4 5
// as each EXIF orientation asks it to be shown.
const OrientationCase kOrientations[] = {
    {1, {{0, 1, 2}, {3, 4, 5}}},
    {2, {{2, 1, 0}, {5, 4, 3}}},
    {3, {{5, 4, 3}, {2, 1, 0}}},
    {4, {{3, 4, 5}, {0, 1, 2}}},
    {5, {{0, 3}, {1, 4}, {2, 5}}},
    {6, {{3, 0}, {4, 1}, {5, 2}}},
    {7, {{5, 2}, {4, 1}, {3, 0}}},
    {8, {{2, 5}, {1, 4}, {0, 3}}},
};

TEST(OutputRows, EachOrientationShowsThePictureAsTheViewerSeesIt) {
    const Bytes stored = NumberedPicture(3, 2);
    for (const OrientationCase& c : kOrientations) {
        SCOPED_TRACE(c.orientation);
        std::uint32_t width = 0, height = 0;
        formats::UprightSize(3, 2, c.orientation, &width, &height);
        // Both sizes must hold before going on, because they set the buffer size and later bound
        // the indexing of c.upright.
        ASSERT_EQ(height, c.upright.size());
        ASSERT_EQ(width, c.upright[0].size());
        // The strides come to 14 or 11 bytes, neither a multiple of four, so the writer has to use
        // the stride it is given and not work out BMP's usual padding itself.
        const std::size_t stride = 3 * width + 5;  // padded rows: the padding stays as it was
        // 0xEE is 238, a value no channel of this six-pixel picture takes (they stop at 205), so a
        // stray write into the padding shows up.
        Bytes bmp(stride * height, 0xEE);
        // The braces hold the data, the bytes per stored row, width, height and channels. The
        // empty region has to yield the whole picture, as the comparison below demands.
        formats::WriteBmpRows({stored.data(), 9, 3, 2, 3}, c.orientation, {}, {}, bmp, stride);
        EXPECT_EQ(NumbersOf(bmp, stride, width, height), c.upright);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::size_t pad = 3 * width; pad < stride; ++pad) EXPECT_EQ(bmp[y * stride + pad], 0xEE);

        // UprightPoint says the same of every stored pixel.
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x) {
                // 99 lies outside the picture, so a call that leaves either output unset is caught
                // by the assertions, which also guard the indexing after them.
                std::uint32_t ux = 99, uy = 99;
                formats::UprightPoint(c.orientation, 3, 2, x, y, &ux, &uy);
                ASSERT_LT(uy, height);
                ASSERT_LT(ux, width);
                // The stored pixel's number is y * 3 + x. With orientation 6, stored (0, 0) must
                // land at ux 1, uy 0, where the table has 0.
                EXPECT_EQ(c.upright[uy][ux], static_cast<int>(y * 3 + x));
            }
    }
}

TEST(OutputRows, ARegionIsThatPartOfTheUprightPicture) {
    // Unequal sides make a mix-up of width and height visible, and 35 pixels stay within what
    // NumbersOf can check.
    const std::uint32_t storedWidth = 7, storedHeight = 5;
    const Bytes stored = NumberedPicture(storedWidth, storedHeight);
    const formats::DecodedRows rows{stored.data(), 3 * storedWidth, storedWidth, storedHeight, 3};
    // Each region is x, y, width, height in upright coordinates. The first two fit both 7 x 5 and
    // 5 x 7; the other three reach down to row 7 and so run only for orientations 5 to 8, where
    // they touch the picture's edges.
    const formats::Region regions[] = {{0, 0, 1, 1}, {2, 1, 3, 2}, {1, 0, 4, 7}, {0, 6, 5, 1}, {4, 3, 1, 4}};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::uint32_t width = 0, height = 0;
        formats::UprightSize(storedWidth, storedHeight, orientation, &width, &height);
        Bytes whole(3 * width * height);
        formats::WriteBmpRows(rows, orientation, {}, {}, whole, 3 * width);
        // The full picture in the same orientation is the reference, so this test checks the
        // cutting alone; the orientations themselves are checked against the table in the test
        // above.
        const auto wholeNumbers = NumbersOf(whole, 3 * width, width, height);
        for (const formats::Region& region : regions) {
            if (region.x + region.width > width || region.y + region.height > height) continue;
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", region at " << region.x << ","
                                            << region.y << " " << region.width << " x " << region.height);
            Bytes part(3 * region.width * region.height);
            formats::WriteBmpRows(rows, orientation, region, {}, part, 3 * region.width);
            const auto partNumbers = NumbersOf(part, 3 * region.width, region.width, region.height);
            for (std::uint32_t y = 0; y < region.height; ++y)
                for (std::uint32_t x = 0; x < region.width; ++x)
                    EXPECT_EQ(partNumbers[y][x], wholeNumbers[region.y + y][region.x + x]);
        }
    }
}

TEST(OutputRows, RowsThatCannotHoldTheRegionAreLeftAlone) {
    const Bytes stored = NumberedPicture(4, 4);
    const formats::DecodedRows rows{stored.data(), 12, 4, 4, 3};
    // One region starts just past the right edge, one needs rows 3 and 4 of four (3 + 2 = 5), and
    // one needs columns 1 to 4 of four (1 + 4 = 5). Partial overlap must be refused as a whole,
    // not clipped.
    const formats::Region outside[] = {{4, 0, 1, 1}, {0, 3, 1, 2}, {1, 1, 4, 1}};
    for (const formats::Region& region : outside) {
        // The buffer has more room than the full 48-byte picture needs, so its size cannot be the
        // reason nothing is written.
        Bytes out(64, 0xEE);
        formats::WriteBmpRows(rows, 1, region, {}, out, 12);
        EXPECT_EQ(out, Bytes(64, 0xEE));
    }
    // With 12-byte rows, four rows need 48 bytes and there are 47. The rows that would fit must
    // stay unwritten too.
    Bytes small(3 * 4 * 4 - 1, 0xEE);  // one byte short of the last row
    formats::WriteBmpRows(rows, 6, {}, {}, small, 12);
    EXPECT_EQ(small, Bytes(small.size(), 0xEE));
}

TEST(OutputRows, CompositingRoundsAlphaTimesColourPlusTheRestOfTheBackground) {
    const pixels::Rgb backgrounds[] = {{0, 0, 0}, {255, 255, 255}, {12, 128, 201}};
    for (const pixels::Rgb& bg : backgrounds) {
        for (int alpha = 0; alpha < 256; ++alpha) {
            // For each c the three colours differ from one another, and over the loop each channel
            // runs through all 256 values. One row per alpha thus covers every alpha and colour
            // pair in each channel, and swapped channels show.
            Bytes rgba;
            for (int c = 0; c < 256; ++c) rgba.insert(rgba.end(), {std::uint8_t(c), std::uint8_t(255 - c),
                                                                  std::uint8_t(c ^ 0x5A), std::uint8_t(alpha)});
            Bytes bgr(3 * 256);
            formats::CompositeRow(rgba.data(), 256, 4, bg, bgr.data());
            for (int c = 0; c < 256; ++c) {
                // The exact blend, rounded once. Alpha 128 with colour 100 over 12 gives (12800 +
                // 1524) / 255 = 56.17, so 56. Since 255 is odd, a quotient never ends in exactly
                // .5, and how ties are rounded does not matter.
                const auto over = [&](int colour, int background) {
                    return static_cast<int>(std::lround((alpha * colour + (255.0 - alpha) * background) / 255.0));
                };
                // Stopping at the first mismatch keeps a wrong formula from reporting many
                // thousands of failures.
                ASSERT_EQ(bgr[3 * c + 2], over(c, bg.red)) << "alpha " << alpha << " colour " << c;
                ASSERT_EQ(bgr[3 * c + 1], over(255 - c, bg.green)) << "alpha " << alpha << " colour " << c;
                ASSERT_EQ(bgr[3 * c], over(c ^ 0x5A, bg.blue)) << "alpha " << alpha << " colour " << c;
            }
        }
    }
    // RGB passes through as blue, green, red whatever the background.
    const Bytes rgb = {1, 2, 3, 250, 251, 252};
    Bytes bgr(6);
    formats::CompositeRow(rgb.data(), 2, 3, {9, 9, 9}, bgr.data());
    EXPECT_EQ(bgr, (Bytes{3, 2, 1, 252, 251, 250}));
}

TEST(OutputRows, WriteBmpRowsCompositesAsItTurns) {
    // 2 x 1 RGBA: an opaque red and a half-transparent white, over blue, turned 90 degrees clockwise.
    const Bytes rgba = {255, 0, 0, 255, 255, 255, 255, 128};
    // Turned, the picture is one pixel wide and two high: each row has three colour bytes and one
    // byte of padding, which the comparisons leave out.
    Bytes bmp(2 * 4, 0);
    formats::WriteBmpRows({rgba.data(), 8, 2, 1, 4}, 6, {}, {0, 0, 255}, bmp, 4);
    // Upright: red on top, the blend below; the bottom row comes first.
    EXPECT_EQ(Bytes(bmp.begin(), bmp.begin() + 3), (Bytes{255, 128, 128}));
    // The opaque red, in blue, green, red order. In the row before it, white at alpha 128 over
    // blue gives 128 for red and green, while blue stays 255 because both layers have it full.
    EXPECT_EQ(Bytes(bmp.begin() + 4, bmp.begin() + 7), (Bytes{0, 0, 255}));
}

TEST(ColourProfiles, ALinearProfileIsCodedAsSrgb) {
    const auto transform = formats::ColourTransform::FromProfile(LinearRgbProfile(), 3);
    ASSERT_NE(transform, nullptr);
    Bytes grey;
    for (int v = 0; v < 256; ++v) grey.insert(grey.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    Bytes out(grey.size());
    // The last argument counts pixels, not bytes: 256 pixels are 768 bytes. The tolerance of 1.5
    // below leaves room for rounding to a byte, as LinearToSrgb returns an unrounded value.
    transform->Apply(grey.data(), out.data(), 256);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[3 * v + c], LinearToSrgb(v), 1.5) << "value " << v;

    // The primaries are sRGB's: pure red stays pure red, a linear half red is coded brighter.
    const Bytes colours = {255, 0, 0, 0, 128, 0};
    Bytes coded(6);
    transform->Apply(colours.data(), coded.data(), 2);
    EXPECT_NEAR(coded[0], 255, 1);
    EXPECT_NEAR(coded[1], 0, 1);
    // Index 4 is the second pixel's green: a stored 128 must come out near 188.
    EXPECT_NEAR(coded[4], LinearToSrgb(128), 1.5);
    EXPECT_NEAR(coded[3], 0, 1);
}

TEST(ColourProfiles, AnSrgbProfileChangesNearlyNothing) {
    const auto transform = formats::ColourTransform::FromProfile(SrgbProfile(), 3);
    ASSERT_NE(transform, nullptr);
    // The factors are odd, so over 512 steps the wrapping casts give each channel all 256 values,
    // twice each, in differing combinations.
    Bytes rgb;
    for (int i = 0; i < 512; ++i)
        rgb.insert(rgb.end(), {std::uint8_t(i * 7), std::uint8_t(i * 13 + 5), std::uint8_t(i * 29 + 11)});
    Bytes out(rgb.size());
    transform->Apply(rgb.data(), out.data(), 512);
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(out[i], rgb[i], 1) << i;
}

TEST(ColourProfiles, RgbaKeepsItsAlphaAndGreyBecomesRgb) {
    const auto rgba = formats::ColourTransform::FromProfile(LinearRgbProfile(), 4);
    ASSERT_NE(rgba, nullptr);
    Bytes pixels = {64, 64, 64, 7, 255, 255, 255, 200};
    // Four-channel pixels keep their size, which lets source and destination be the same buffer.
    // The colours change (64 becomes about 137), but the alpha bytes are compared exactly.
    rgba->Apply(pixels.data(), pixels.data(), 2);  // in place
    EXPECT_NEAR(pixels[0], LinearToSrgb(64), 1.5);
    EXPECT_EQ(pixels[3], 7);
    EXPECT_NEAR(pixels[4], 255, 1);
    EXPECT_EQ(pixels[7], 200);

    const auto grey = formats::ColourTransform::FromProfile(LinearGreyProfile(), 1);
    ASSERT_NE(grey, nullptr);
    const Bytes values = {0, 32, 255};
    // One grey byte turns into three equal colour bytes, so the output needs three times the
    // input's size; 32 must give about 99 in all three.
    Bytes out(9);
    grey->Apply(values.data(), out.data(), 3);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[3 * i + c], LinearToSrgb(values[i]), 1.5) << i;
}

TEST(ColourProfiles, ProfilesLittleCmsCannotUseAreRefused) {
    Bytes damaged = LinearRgbProfile();
    // Half the profile is gone, though the size field at the start of its header still states the
    // full length.
    damaged.resize(damaged.size() / 2);
    Bytes garbage(600, 0x41);
    EXPECT_EQ(formats::ColourTransform::FromProfile(damaged, 3), nullptr);
    EXPECT_EQ(formats::ColourTransform::FromProfile(garbage, 3), nullptr);
    // Empty bytes are refused here, whereas FromCmykProfile accepts them and falls back to a plain
    // conversion, as the next test shows.
    EXPECT_EQ(formats::ColourTransform::FromProfile({}, 3), nullptr);
    // A profile for other colours than the pixels have.
    EXPECT_EQ(formats::ColourTransform::FromProfile(LinearGreyProfile(), 3), nullptr);
    EXPECT_EQ(formats::ColourTransform::FromProfile(LinearRgbProfile(), 1), nullptr);
    EXPECT_EQ(formats::ColourTransform::FromCmykProfile(LinearRgbProfile(), true), nullptr);
    EXPECT_EQ(formats::ColourTransform::FromProfile(LinearRgbProfile(), 2), nullptr);
}

TEST(ColourProfiles, CmykWithoutAProfileTakesEachInksShareOfTheLight) {
    // C, M, Y, K as printed (0 no ink); Adobe's inverted form stores 255 - each.
    const Bytes inks = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 128, 255, 0, 51, 0, 0, 102};
    // Each colour is (255 - ink) * (255 - K) / 255, rounded. The last pixel has C 51 and K 102:
    // red is 204 * 153 / 255 = 122.4, so 122, and green and blue are 153.
    const Bytes expected = {255, 255, 255, 0, 255, 255, 0, 0, 0, 255, 127, 0, 122, 153, 153};
    for (bool inverted : {false, true}) {
        Bytes stored = inks;
        if (inverted)
            for (std::uint8_t& v : stored) v = static_cast<std::uint8_t>(255 - v);
        const auto transform = formats::ColourTransform::FromCmykProfile({}, inverted);
        ASSERT_NE(transform, nullptr);
        Bytes rgb(expected.size());
        transform->Apply(stored.data(), rgb.data(), 5);
        EXPECT_EQ(rgb, expected) << (inverted ? "inverted" : "as printed");
    }
}

// An EXIF block (the TIFF header onwards) whose first directory holds `entries`: tag, type, count, value.
struct ExifEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
// A block with one entry has 26 bytes: 8 of header, 2 for the entry count, 12 for the entry and 4
// for the next directory's offset. The tests below that cut or patch a block rely on this layout.
Bytes ExifBlock(bool bigEndian, const std::vector<ExifEntry>& entries) {
    Bytes out;
    const auto put16 = [&](std::uint32_t v) {
        if (bigEndian) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    const auto put32 = [&](std::uint32_t v) {
        if (bigEndian) { put16(v >> 16); put16(v & 0xFFFF); }
        else { put16(v & 0xFFFF); put16(v >> 16); }
    };
    out.insert(out.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    put16(42);
    // The first directory's offset, counted from the byte order mark: it follows the 8-byte header
    // directly.
    put32(8);
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const ExifEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // The position matters in big-endian blocks: a SHORT 6 is stored as 00 06 00 00, a LONG 6
        // as 00 00 00 06. In little-endian ones both come out as 06 00 00 00.
        if (e.type == 3) { put16(e.value); put16(0); }  // a SHORT sits at the start of the value field
        else put32(e.value);
    }
    // A next-directory offset of zero ends the chain.
    put32(0);
    return out;
}

// Another entry comes before the orientation, so the reader has to step over it and cannot just
// take the first one.
TEST(ExifOrientation, TheOrientationTagInEitherByteOrder) {
    for (bool bigEndian : {false, true})
        for (std::uint32_t value = 1; value <= 8; ++value)
            EXPECT_EQ(formats::ExifOrientation(ExifBlock(bigEndian, {{0x010F, 2, 1, 0}, {0x0112, 3, 1, value}})),
                      static_cast<int>(value))
                << (bigEndian ? "MM " : "II ") << value;
}

TEST(ExifOrientation, AnythingElseIsAsStored) {
    Bytes truncated = ExifBlock(false, {{0x0112, 3, 1, 6}});
    // Twelve bytes leave the header, the entry count and the entry's tag, but not its type, count
    // or value.
    truncated.resize(12);
    Bytes directoryPastTheEnd = ExifBlock(true, {{0x0112, 3, 1, 6}});
    // Byte 7 is the low byte of the big-endian directory offset, so 8 becomes 200, far beyond the
    // 26 bytes present.
    directoryPastTheEnd[7] = 200;
    const struct {
        const char* what;
        Bytes block;
    } cases[] = {
        {"no orientation tag", ExifBlock(false, {{0x0100, 3, 1, 640}})},
        {"orientation 0", ExifBlock(false, {{0x0112, 3, 1, 0}})},
        {"orientation 9", ExifBlock(true, {{0x0112, 3, 1, 9}})},
        {"orientation as a LONG", ExifBlock(false, {{0x0112, 4, 1, 6}})},
        {"cut after the header", truncated},
        {"directory past the end", directoryPastTheEnd},
        {"not TIFF", Bytes(40, 0x11)},
        {"empty", {}},
    };
    // The result must be 1, the orientation that shows the picture as stored. The damaged blocks
    // and the LONG carry a 6, so reading them regardless would give a different answer.
    for (const auto& c : cases) EXPECT_EQ(formats::ExifOrientation(c.block), 1) << c.what;
}

}  // namespace
