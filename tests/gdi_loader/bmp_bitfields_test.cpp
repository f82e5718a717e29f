// Bit-field files: masks after the header or inside it, field scaling, and the output layouts.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "tests/gdi_loader/bmp_fixture.h"

using namespace bmp_fixture;

namespace {

// Writes a one-row file with a pixel for each entry of pixels and decodes it; the result is empty
// when the decoder refuses the file. A single row leaves row order out of these tests. At 16 bits
// the low half of each entry is what counts.
std::optional<DecodedBmp> DecodeFields(Header header, int depth, DWORD compression, const Masks& masks,
                                       const std::vector<DWORD>& pixels) {
    BmpLayout layout;
    layout.header = header;
    layout.width = static_cast<LONG>(pixels.size());
    layout.height = 1;
    layout.bitCount = static_cast<WORD>(depth);
    layout.compression = compression;
    layout.masks = masks;
    return DecodeBmp(WriteBmp(layout, PackRows(layout.width, 1, depth, false, [&](int x, int) { return pixels[x]; })));
}

struct Bgr {
    BYTE blue, green, red, unused;
};

// Splits a 32-bit output pixel by shifts, lowest byte first: 0x00123456 gives blue 0x56, green
// 0x34, red 0x12. Callers check that the output depth is 32 first, since a 16-bit value would be
// split into meaningless bytes.
Bgr OutputBgr(const DecodedBmp& d, int x) {
    const DWORD v = OutputValue(d, x, 0);
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

struct ScaleCase {
    // Must not be zero: the test shifts by the count of trailing zeros, which is 32 for an empty
    // mask and too far for a DWORD.
    DWORD mask;
    DWORD value;  // the field's value, before shifting into place
    BYTE expected;  // round(value * 255 / largest)
};

// Each field is scaled as value * 255 / largest, rounded, whatever its width and position; a zero mask
// gives 0. Every case is tried with the mask as red, as green and as blue.
TEST(BmpBitFields, FieldsOfEveryWidthScaleToFullRange) {
    // Several rows sit on either side of a rounding step. With ten bits, 2 * 255 / 1023 is 0.499
    // and gives 0, while 3 gives 0.75 and so 1. In the widest fields value * 255 needs more than
    // 32 bits, so arithmetic in a DWORD would wrap and miss the expected 127 and 128.
    const ScaleCase cases[] = {
        {0x00000001, 1, 255},         {0x00000001, 0, 0},
        {0x00000030, 1, 85},          {0x00000030, 2, 170},          {0x00000030, 3, 255},
        {0x00000007, 3, 109},         {0x00000007, 4, 146},
        {0x0000001F, 1, 8},           {0x0000001F, 15, 123},         {0x0000001F, 16, 132},
        {0x0000003F, 31, 125},        {0x0000003F, 32, 130},
        {0xFF000000, 0xAB, 171},
        {0x3FF00000, 2, 0},           {0x3FF00000, 3, 1},            {0x3FF00000, 512, 128},  {0x3FF00000, 1023, 255},
        {0x00FFFF00, 0x7FFF, 127},    {0x00FFFF00, 0x8000, 128},
        {0x0001FFFF, 0xFFFF, 127},    {0x0001FFFF, 0x10000, 128},
        {0xFFFFFFFE, 0x3FFFFFFF, 127}, {0xFFFFFFFE, 0x40000000, 128},
        {0xFFFFFFFF, 1, 0},           {0xFFFFFFFF, 0x7FFFFFFF, 127}, {0xFFFFFFFF, 0x80000000, 128},
        {0xFFFFFFFF, 0xFFFFFFFF, 255},
    };
    for (const ScaleCase& c : cases) {
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE("mask " + std::to_string(c.mask) + " value " + std::to_string(c.value) + " channel " +
                         std::to_string(channel));
            // The two channels left without a mask must come out as 0, which shows that the field
            // did not leak into them.
            Masks masks;
            (channel == 0 ? masks.red : channel == 1 ? masks.green : masks.blue) = c.mask;
            // Moves the value up to the mask's lowest bit: mask 0x30 with value 2 gives 0x20.
            const DWORD pixel = c.value << std::countr_zero(c.mask);
            const std::optional<DecodedBmp> d = DecodeFields(Header::Info, 32, BI_BITFIELDS, masks, {pixel, 0});
            ASSERT_TRUE(d.has_value());
            ASSERT_EQ(d->header.biBitCount, 32);
            const Bgr got = OutputBgr(*d, 0);
            EXPECT_EQ(got.red, channel == 0 ? c.expected : 0);
            EXPECT_EQ(got.green, channel == 1 ? c.expected : 0);
            EXPECT_EQ(got.blue, channel == 2 ? c.expected : 0);
            EXPECT_EQ(got.unused, 0);
            // The second pixel is all zero and must stay black whatever the mask.
            const Bgr black = OutputBgr(*d, 1);
            EXPECT_EQ(black.red | black.green | black.blue, 0);
        }
    }
}

// Masks in an unusual order must be followed, not the usual byte order assumed; from every header
// kind that carries them, and after a 40-byte header for both compression numbers.
TEST(BmpBitFields, MasksAreTakenFromWhereverTheHeaderKeepsThem) {
    // Red is the top byte, then blue, then green across a byte boundary, with alpha in the low
    // four bits. Each colour field is eight bits wide, so scaling changes nothing and the expected
    // values are plain shifts: 0x12345678 gives red 0x12, green 0x67, blue 0x34.
    const Masks masks{0xFF000000, 0x00000FF0, 0x00FF0000, 0x0000000F};
    const std::vector<DWORD> pixels = {0x12345678, 0xFFFFFFFF, 0x00000000, 0xA0B0C0D0};
    for (Header header : {Header::Info, Header::V2, Header::V3, Header::V4, Header::V5}) {
        for (DWORD compression : {BI_BITFIELDS, BI_ALPHABITFIELDS}) {
            SCOPED_TRACE(std::string(NameOf(header)) + " compression " + std::to_string(compression));
            const std::optional<DecodedBmp> d = DecodeFields(header, 32, compression, masks, pixels);
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(Inconsistency(*d), "");
            ASSERT_EQ(d->header.biBitCount, 32);
            for (std::size_t x = 0; x < pixels.size(); ++x) {
                const DWORD p = pixels[x];
                const Bgr got = OutputBgr(*d, static_cast<int>(x));
                EXPECT_EQ(got.red, static_cast<BYTE>(p >> 24)) << x;
                EXPECT_EQ(got.green, static_cast<BYTE>(p >> 4)) << x;
                EXPECT_EQ(got.blue, static_cast<BYTE>(p >> 16)) << x;
                EXPECT_EQ(got.unused, 0) << x;  // alpha is dropped
            }
        }
    }
}

// 16-bit fields laid out 5-5-5 stay 16 bits with the top bit clear, alpha mask or not; every other
// 16-bit layout becomes 32 bits with each field scaled.
TEST(BmpBitFields, SixteenBitLayouts) {
    // All bits set, none set, and mixtures. 0x8421 has the lowest bit of each 5-5-5 field plus the
    // top bit, and 0x7BEF reads as 15, 31, 15 in 5-6-5, just under half of each range.
    const std::vector<DWORD> pixels = {0xFFFF, 0x0000, 0x1234, 0x8421, 0x7BEF};
    struct Case {
        const char* name;
        Header header;
        Masks masks;
        int outputDepth;
    };
    const Case cases[] = {
        {"5-5-5 after a 40-byte header", Header::Info, {0x7C00, 0x03E0, 0x001F, 0}, 16},
        {"5-5-5 with an alpha bit", Header::V5, {0x7C00, 0x03E0, 0x001F, 0x8000}, 16},
        {"5-6-5", Header::Info, {0xF800, 0x07E0, 0x001F, 0}, 32},
        {"4-4-4-4", Header::V5, {0x0F00, 0x00F0, 0x000F, 0xF000}, 32},
        {"2-3-1", Header::V3, {0x0030, 0x000E, 0x0001, 0}, 32},
        {"1-9-2 with 4 alpha bits", Header::V5, {0x0800, 0x07FC, 0x0003, 0xF000}, 32},
        {"8-8-0", Header::Info, {0xFF00, 0x00FF, 0, 0}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DecodedBmp> d = DecodeFields(c.header, 16, BI_BITFIELDS, c.masks, pixels);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(Inconsistency(*d), "");
        ASSERT_EQ(d->header.biBitCount, c.outputDepth);
        for (std::size_t x = 0; x < pixels.size(); ++x) {
            const DWORD p = pixels[x];
            if (c.outputDepth == 16) {
                // The fields are kept unscaled and the top bit is cleared, so 0x8421 becomes
                // 0x0421 even where the file declares that bit as alpha.
                EXPECT_EQ(OutputValue(*d, static_cast<int>(x), 0), p & 0x7FFF) << x;
                continue;
            }
            auto scaled = [&](DWORD mask) -> BYTE {
                // Needed for the 8-8-0 case: an empty mask would shift by 32 and then divide by
                // zero.
                if (mask == 0) return 0;
                const DWORD largest = mask >> std::countr_zero(mask);
                const DWORD value = (p & mask) >> std::countr_zero(mask);
                // Rounds to nearest in whole numbers by adding half the divisor. For 16 of 31 it
                // is (8160 + 31) / 62 = 132. Fields here have at most 16 bits, so value * 510
                // stays well inside a DWORD.
                return static_cast<BYTE>((value * 510 + largest) / (2 * largest));
            };
            const Bgr got = OutputBgr(*d, static_cast<int>(x));
            EXPECT_EQ(got.red, scaled(c.masks.red)) << x;
            EXPECT_EQ(got.green, scaled(c.masks.green)) << x;
            EXPECT_EQ(got.blue, scaled(c.masks.blue)) << x;
            EXPECT_EQ(got.unused, 0) << x;
        }
    }
}

// Moving the fields up without filling the low bits would give 248, 252, 248 for white, a slightly
// green grey.
TEST(BmpBitFields, WhiteInFiveSixFiveIsFullWhite) {
    const std::optional<DecodedBmp> d = DecodeFields(Header::Info, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, {0xFFFF, 0x8410});
    ASSERT_TRUE(d.has_value());
    const Bgr white = OutputBgr(*d, 0);
    EXPECT_EQ(white.red, 255);
    EXPECT_EQ(white.green, 255);
    EXPECT_EQ(white.blue, 255);
    // The top bit alone of each field: 16/31 and 32/63 of full range.
    const Bgr middle = OutputBgr(*d, 1);
    EXPECT_EQ(middle.red, 132);
    EXPECT_EQ(middle.green, 130);
    EXPECT_EQ(middle.blue, 132);
}

// Empty masks are valid, unlike broken ones: the file decodes, and the set bits of its pixels
// belong to no channel.
TEST(BmpBitFields, AllMasksZeroGiveBlack) {
    const std::optional<DecodedBmp> d = DecodeFields(Header::Info, 32, BI_BITFIELDS, {}, {0xFFFFFFFF, 0x12345678});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(OutputValue(*d, 0, 0), 0u);
    EXPECT_EQ(OutputValue(*d, 1, 0), 0u);
}

// A usable mask is one unbroken run of bits, shares none with another mask, and fits in the pixel.
// Each case breaks at least one of these: 0x05E0 lacks bit 9, and 0x00010000 is bit 16, the first
// one beyond a 16-bit pixel.
TEST(BmpBitFields, UnusableMasksAreRefused) {
    struct Case {
        const char* name;
        int depth;
        Masks masks;
    };
    const Case cases[] = {
        {"red with a hole", 32, {0x00FF00FF, 0x0000FF00, 0, 0}},
        {"green with a hole", 16, {0xF800, 0x05E0, 0x001F, 0}},
        {"blue split at both ends", 32, {0, 0, 0x80000001, 0}},
        {"red and green share a bit", 32, {0x00FF0000, 0x0001FF00, 0x000000FF, 0}},
        {"green inside blue", 16, {0, 0x0010, 0x001F, 0}},
        {"the same mask twice", 32, {0xFF, 0xFF, 0, 0}},
        {"past 16 bits in a 16-bit file", 16, {0x00010000, 0x03E0, 0x001F, 0}},
        {"all of a 32-bit word in a 16-bit file", 16, {0xFFFFFFFF, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tried with masks after a 40-byte header and again inside a V5 header, so both ways of
        // reading them must apply the same checks.
        EXPECT_FALSE(DecodeFields(Header::Info, c.depth, BI_BITFIELDS, c.masks, {0x1234}).has_value());
        EXPECT_FALSE(DecodeFields(Header::V5, c.depth, BI_BITFIELDS, c.masks, {0x1234}).has_value());
    }
}

// BI_RGB files never read the masks a large header carries.
TEST(BmpBitFields, MasksInAPlainFileAreIgnored) {
    // Holed and identical, so a decoder that looked at these would refuse the file instead of
    // giving a wrong colour.
    const Masks nonsense{0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0};
    for (int depth : {16, 32}) {
        SCOPED_TRACE(depth);
        // The depth stays as it was and the unused bits are cleared. At 16 bits 0xFF123456 is cut
        // to 0x3456 and 0xFFFF loses its top bit; at 32 bits the first pixel loses its top byte
        // and the second is unchanged.
        const std::optional<DecodedBmp> d = DecodeFields(Header::V5, depth, BI_RGB, nonsense, {0xFF123456, 0xFFFF});
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->header.biBitCount, depth);
        EXPECT_EQ(OutputValue(*d, 0, 0), depth == 16 ? 0x3456u : 0x00123456u);
        EXPECT_EQ(OutputValue(*d, 1, 0), depth == 16 ? 0x7FFFu : 0x0000FFFFu);
    }
}

}  // namespace
