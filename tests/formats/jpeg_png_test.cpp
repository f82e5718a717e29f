// JPEG and PNG through the formats library, against the libraries' own decodes of files the test writes
// with their encoders: every variant, the EXIF orientations, profiles, transparency, scaled decoding,
// regions, detection by content and damaged or hostile files.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/orientation.h"
#include "formats/picture_decoder.h"
#include "tests/common/temp_folder.h"
#include "tests/formats/encoders.h"
#include "tests/formats/profile_fixtures.h"

namespace {

using formats_test::Bytes;
using formats_test::EncodeJpeg;
using formats_test::EncodePng;
using formats_test::JpegOptions;
using formats_test::PngOptions;

// JPEG decodes differ from libjpeg's own RGB decode by at most this much a channel: the formats library
// asks libjpeg for the same exact integer DCT and fancy upsampling, so the pixels are the same.
constexpr int kJpegTolerance = 0;

// What one call of Decode found. A file that Open refuses leaves everything but `error` at its
// defaults, so a width of 0 tells a refusal on opening from one while the rows were decoded; the
// hostile file test relies on that.
struct Decoded {
    bool ok = false;
    pixels::PictureError error;
    formats::PictureInfo info;
    // The size the request gives, taken from OutputSize, and not always that in `info`: a 61 x 45
    // JPEG asked for at scale 2 has 61 x 45 in `info` and 31 x 23 here.
    std::uint32_t width = 0, height = 0;
    Bytes rgb;  // top row first, as the references are
};

// Opens and decodes `file` for `request`, into rows padded past 3 x width, and reads them back top-down.
Decoded Decode(const Bytes& file, const formats::DecodeRequest& request = {}) {
    Decoded result;
    // A null decoder means the file was refused, with the reason already in result.error.
    // Returning at once keeps the later calls off a null pointer.
    const auto decoder = formats::PictureDecoder::Open(file, &result.error);
    if (decoder == nullptr) return result;
    result.info = decoder->Info();
    decoder->OutputSize(request, &result.width, &result.height);
    // Seven spare bytes a row: 61 pixels take 183 bytes and the stride is 190, which is no
    // multiple of four either. A decoder that worked out its own row length instead of using the
    // stride given would put the rows in the wrong places.
    const std::size_t stride = 3 * std::size_t{result.width} + 7;
    // The fill value marks bytes nobody wrote. It is what the padding check below looks for, and
    // pixels the decoder skipped would keep it and differ from the reference.
    Bytes bmp(stride * result.height, 0xA5);
    result.ok = decoder->DecodeInto(request, bmp, stride, &result.error);
    if (!result.ok) return result;
    for (std::uint32_t y = 0; y < result.height; ++y) {
        // The decoder writes the bottom row first, so the picture's row 0 is the last in the
        // buffer: with 45 rows it starts at 44 x stride. Reading in this order gives the top-down
        // rows that the references have.
        const std::uint8_t* row = bmp.data() + std::size_t{result.height - 1 - y} * stride;
        // The buffer holds blue, green, red; taking the three bytes from last to first makes RGB
        // of them.
        for (std::uint32_t x = 0; x < result.width; ++x)
            result.rgb.insert(result.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        // The spare bytes start straight after the last pixel's and must still hold the fill, in
        // each row.
        for (std::size_t pad = 3 * std::size_t{result.width}; pad < stride; ++pad)
            EXPECT_EQ(row[pad], 0xA5) << "the padding of row " << y << " was written";
    }
    return result;
}

// The largest difference between two bytes at the same place, 0 when the pictures are the same.
// Sizes that differ fail the test here, and the loop then keeps to the shorter one: an empty
// decode would otherwise give 0 and pass for a perfect match.
int MaxDifference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// `region` of an RGB picture `width` wide, top row first.
Bytes Cut(const Bytes& rgb, std::uint32_t width, const formats::Region& region) {
    // The region has to lie inside the picture, as nothing is checked here. For {7, 5, 30, 20} of
    // a picture 48 wide, the first row copied starts at byte (5 x 48 + 7) x 3 = 741 and is 90
    // bytes long.
    Bytes part;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const auto* row = rgb.data() + (std::size_t{y} * width + region.x) * 3;
        part.insert(part.end(), row, row + 3 * std::size_t{region.width});
    }
    return part;
}

// Takes the file by value, so the caller's copy stays whole. The size must not be above the file's
// own, or resize would add zeros instead of cutting.
Bytes CutTo(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// A stored RGB picture turned upright, each pixel where UprightPoint puts it (whose own test holds it to
// the orientations' meanings).
Bytes Upright(const Bytes& stored, std::uint32_t width, std::uint32_t height, int orientation) {
    // Orientations 5 to 8 swap the sides, so a row of the upright picture is as long as the stored
    // picture is high. The number of pixels stays the same, which is why the result can have the
    // stored size in bytes.
    const std::uint32_t uprightWidth = orientation >= 5 ? height : width;
    Bytes upright(stored.size());
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // The stored pixel (x, y) goes to (ux, uy). With orientation 6 and a 32 x 16 picture,
            // the stored top left corner belongs at the top right of a picture 16 wide: (15, 0),
            // which is byte 45.
            std::uint32_t ux = 0, uy = 0;
            formats::UprightPoint(orientation, width, height, x, y, &ux, &uy);
            std::copy_n(stored.data() + (std::size_t{y} * width + x) * 3, 3,
                        upright.data() + (std::size_t{uy} * uprightWidth + ux) * 3);
        }
    return upright;
}

// RGBA composited over `background` with the rounding of a x c + (1 - a) x bg.
Bytes Over(const Bytes& rgba, pixels::Rgb background) {
    // Takes four bytes a pixel and gives three. Half-transparent white (alpha 128) over a red of
    // 10 is (128 x 255 + 127 x 10) / 255 = 132.98, rounded to 133. Where alpha is 255 the
    // background drops out and the colour comes through unchanged.
    Bytes rgb;
    const int bg[3] = {background.red, background.green, background.blue};
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<std::uint8_t>(
                std::lround((rgba[i + 3] * rgba[i + c] + (255.0 - rgba[i + 3]) * bg[c]) / 255.0)));
    return rgb;
}

// ---- JPEG variants ----

struct JpegVariant {
    // Shown by SCOPED_TRACE when a check fails, so that the failure names its variant.
    const char* name;
    // Mostly odd sizes, so that the last blocks are only partly picture: at 4:2:0 the coded units
    // are 16 x 16, and 61 x 45 takes 4 x 3 of them, with 3 columns and 3 rows to spare.
    std::uint32_t width, height;
    JpegOptions options;
    // Sampled as encoders do (4:4:4, 4:2:2, 4:4:0, 4:2:0): scaled inside the DCT, cropped and skipped.
    // libjpeg leaves parts of a scaled picture unwritten with other factors: those decode at full size.
    bool usualSampling = true;
};

JpegOptions Jpeg(J_COLOR_SPACE input, J_COLOR_SPACE stored, int lumaH, int lumaV, bool progressive,
                 int restartRows = 0) {
    // What isn't a parameter keeps JpegOptions' defaults: quality 92, Cr at 1 x 1, no profile and
    // no EXIF block. For greyscale the luma factors have no effect, since EncodeJpeg sets factors
    // only from three components up.
    JpegOptions options;
    options.input = input;
    options.stored = stored;
    options.lumaH = lumaH;
    options.lumaV = lumaV;
    options.progressive = progressive;
    options.restartRows = restartRows;
    return options;
}

// Changes Cr's factors alone; Cb stays at 1 x 1. With luma at 2 x 1 and Cr at 1 x 4 the largest
// vertical factor is Cr's, so Cr keeps all its rows while the luma is stored with a quarter of
// them.
JpegOptions CrSampling(JpegOptions options, int h, int v) {
    options.crH = h;
    options.crV = v;
    return options;
}

// Makes EncodeJpeg put its own two scans in place of the usual progressive script: the DC of all
// components, then luma coefficients 1 to 5. The chroma is thus left with one value a block.
JpegOptions Partial(JpegOptions options) {
    options.partialScans = true;
    return options;
}

// The first two entries are also used by index. Other tests cut and patch entry 0 as the baseline
// file, count on its 61 x 45 size, and take entry 1 as the progressive one, so new variants belong
// after them.
const JpegVariant kJpegVariants[] = {
    {"4:2:0 baseline", 61, 45, Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, false)},
    {"4:2:0 progressive", 61, 45, Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, true)},
    {"4:2:2 baseline", 50, 33, Jpeg(JCS_RGB, JCS_YCbCr, 2, 1, false)},
    {"4:2:2 progressive", 50, 33, Jpeg(JCS_RGB, JCS_YCbCr, 2, 1, true)},
    {"4:4:0 baseline", 40, 41, Jpeg(JCS_RGB, JCS_YCbCr, 1, 2, false)},
    {"4:4:4 baseline", 37, 29, Jpeg(JCS_RGB, JCS_YCbCr, 1, 1, false)},
    {"4:4:4 progressive", 37, 29, Jpeg(JCS_RGB, JCS_YCbCr, 1, 1, true)},
    {"4:2:0 with restart markers", 70, 52, Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, false, 1)},
    {"greyscale baseline", 45, 31, Jpeg(JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false)},
    {"greyscale progressive", 45, 31, Jpeg(JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true)},
    {"one pixel", 1, 1, Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, false)},
    {"a thin column", 1, 40, Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, true)},
    // Coefficients never sent: the fuzzer found regions of such a file decoded unlike the whole picture
    // while libjpeg smoothed the blocks from their neighbours.
    {"progressive without the high frequencies", 61, 45, Partial(Jpeg(JCS_RGB, JCS_YCbCr, 1, 1, true))},
    {"progressive 4:2:0 without the high frequencies", 61, 45, Partial(Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, true))},
    // Found by the fuzzer: scaled, these came out with bytes libjpeg never wrote.
    {"4:1:1", 61, 45, Jpeg(JCS_RGB, JCS_YCbCr, 4, 1, false), false},
    {"Cr sampled more finely than the luma", 61, 45, CrSampling(Jpeg(JCS_RGB, JCS_YCbCr, 2, 1, false), 1, 4), false},
};

// One byte a pixel from three. The weights add up to 10, so the result stays within 0 to 255 and
// the marked corner's 250, 250, 250 stays 250, light enough for the corner check. The exact
// weights don't matter otherwise, as the decode is compared with libjpeg's decode of the same
// file.
Bytes Grey(const Bytes& rgb) {
    Bytes grey;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        grey.push_back(static_cast<std::uint8_t>((rgb[i] * 3 + rgb[i + 1] * 5 + rgb[i + 2] * 2) / 10));
    return grey;
}

// Greyscale variants need their pixels reduced first, because EncodeJpeg steps through its input
// by one byte a pixel for them and three for RGB. A variant with CMYK input would need four and
// can't be made here.
Bytes EncodeVariant(const JpegVariant& variant) {
    const Bytes rgb = formats_test::TestPicture(variant.width, variant.height);
    return EncodeJpeg(variant.options.input == JCS_GRAYSCALE ? Grey(rgb) : rgb, variant.width, variant.height,
                      variant.options);
}

// Both decoders get the same file, so what the compression lost is in both results and the
// tolerance can be zero. A failed ASSERT ends the test at that variant, which keeps the later
// lines from reading an empty `rgb`.
TEST(Jpeg, EveryVariantDecodesAsLibjpegDecodesIt) {
    for (const JpegVariant& variant : kJpegVariants) {
        SCOPED_TRACE(variant.name);
        const Bytes file = EncodeVariant(variant);
        std::uint32_t width = 0, height = 0;
        const Bytes reference = formats_test::LibjpegRgb(file, 1, &width, &height);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok) << decoded.error.reason;
        EXPECT_EQ(decoded.info.format, formats::Format::Jpeg);
        EXPECT_EQ(decoded.info.width, variant.width);
        EXPECT_EQ(decoded.info.height, variant.height);
        EXPECT_FALSE(decoded.info.hasAlpha);
        EXPECT_FALSE(decoded.info.hasColourProfile);
        EXPECT_LE(MaxDifference(decoded.rgb, reference), kJpegTolerance);
        // And the picture is the one encoded (a check on the reference too): the corner is light.
        if (variant.width >= 4 && variant.height >= 4) {
            // Red of the top left pixel, encoded as 250. Below 4 pixels a side the corner is empty
            // (1 / 4 is 0) and the gradient starts at 0, which is why the one-pixel and
            // thin-column variants are left out.
            EXPECT_GT(decoded.rgb[0], 200);
        }
    }
}

TEST(Jpeg, CmykAndYcckWithAdobesMarkerComeOutAsTheColoursMeant) {
    // Adobe's form stores 255 - ink: the stored C, M, Y are the R, G, B meant, darkened by the black.
    const std::uint32_t width = 48, height = 32;
    const Bytes rgb = formats_test::TestPicture(width, height);
    for (int storedBlack : {255, 128}) {  // no black ink, half
        // `inverted` is the encoder's input, four bytes a pixel with the stored black last;
        // `expected` is the RGB that should come out, three bytes a pixel.
        Bytes inverted, expected;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            inverted.insert(inverted.end(), {rgb[i], rgb[i + 1], rgb[i + 2], std::uint8_t(storedBlack)});
            // Adding 127 turns the truncating division into rounding: 1 x 128 gives (128 + 127) /
            // 255 = 1, where plain division would give 0. With black stored as 255 the colours
            // stay as they are.
            for (int c = 0; c < 3; ++c) expected.push_back(std::uint8_t((rgb[i + c] * storedBlack + 127) / 255));
        }
        for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
            SCOPED_TRACE(testing::Message() << (stored == JCS_CMYK ? "CMYK" : "YCCK") << ", black stored as "
                                            << storedBlack);
            // Full chroma resolution and, below, high quality keep the compression's loss small
            // enough for the decode to be compared with the colours that went in, not only with
            // another decode.
            JpegOptions options = Jpeg(JCS_CMYK, stored, 1, 1, false);
            options.quality = 98;
            const Bytes file = EncodeJpeg(inverted, width, height, options);
            const Decoded decoded = Decode(file);
            ASSERT_TRUE(decoded.ok) << decoded.error.reason;
            EXPECT_FALSE(decoded.info.hasColourProfile);
            // The compression's loss only, on a picture with hard edges (measured at quality 98: CMYK at most
            // 2 off, 0.18 on average; YCCK, whose colours go through YCbCr, at most 8, 1.18 on average).
            EXPECT_LE(MaxDifference(decoded.rgb, expected), 10);
            // The limit above bounds the worst byte, this one the average: 48 x 32 x 3 = 4608
            // values may be off by less than 9216 in total, under 2 each. A small shift of the
            // whole picture would pass the first check but not this one.
            int totalError = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) totalError += std::abs(decoded.rgb[i] - expected[i]);
            EXPECT_LT(totalError, 2 * static_cast<int>(expected.size()));

            formats::DecodeRequest request;
            // Columns 7 to 36 and rows 5 to 24: the region starts inside an 8 x 8 block, so the
            // decoder has to decode more than is asked for and cut. It is compared with the whole
            // decode, so no loss is allowed for.
            request.region = {7, 5, 30, 20};
            const Decoded part = Decode(file, request);
            ASSERT_TRUE(part.ok);
            EXPECT_EQ(part.rgb, Cut(decoded.rgb, width, request.region));
        }
    }
}

// ---- EXIF orientation ----

TEST(Jpeg, EachExifOrientationIsShownUpright) {
    // 32 x 16, 4:4:4 at full quality: the light corner is stored top left.
    const std::uint32_t width = 32, height = 16;
    const Bytes rgb = formats_test::TestPicture(width, height);
    // Where the stored top-left corner appears: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    const int kCornerShown[9] = {0, 0, 1, 3, 2, 0, 1, 3, 2};
    // From here to the end of the loop the same pixels are stored each time and only the EXIF
    // value changes, so any difference in the result comes from the turning.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        JpegOptions options = Jpeg(JCS_RGB, JCS_YCbCr, 1, 1, false);
        options.quality = 100;
        options.orientation = orientation;
        const Bytes file = EncodeJpeg(rgb, width, height, options);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok) << decoded.error.reason;
        EXPECT_EQ(decoded.info.orientation, orientation);
        const bool turned = orientation >= 5;
        // The sizes have to be right before the next lines work out an index from them, hence
        // ASSERT and not EXPECT.
        ASSERT_EQ(decoded.width, turned ? height : width);
        ASSERT_EQ(decoded.height, turned ? width : height);
        // The corner's number is read as two digits: its remainder by 2 says right or left, its
        // half says bottom or top. Orientation 3 gives 3, which is column 31 and row 15, the
        // bottom right.
        const std::uint32_t cornerX = kCornerShown[orientation] % 2 ? decoded.width - 1 : 0;
        const std::uint32_t cornerY = kCornerShown[orientation] / 2 ? decoded.height - 1 : 0;
        EXPECT_GT(decoded.rgb[(cornerY * decoded.width + cornerX) * 3 + 2], 200) << "the light corner";

        // Every pixel where UprightPoint puts it, against libjpeg's decode of the stored picture.
        std::uint32_t w = 0, h = 0;
        // libjpeg doesn't act on the EXIF orientation, so this is the picture as stored, 32 x 16
        // whatever the orientation, and Upright turns it for the comparison.
        const Bytes stored = formats_test::LibjpegRgb(file, 1, &w, &h);
        EXPECT_EQ(MaxDifference(decoded.rgb, Upright(stored, w, h, orientation)), 0);

        // Scaled and cut, the turned picture is the same part of the turned scaled picture.
        formats::DecodeRequest half;
        half.scale = 2;
        const Decoded wholeHalf = Decode(file, half);
        ASSERT_TRUE(wholeHalf.ok);
        EXPECT_EQ(wholeHalf.width, (decoded.width + 1) / 2);
        // The region is counted in the picture as shown, after scaling and turning. For a half of
        // 16 x 8 it is {1, 2, 14, 5}: two rows are left off at the top but one at the bottom, so a
        // region taken from the wrong end wouldn't match.
        half.region = {1, 2, wholeHalf.width - 2, wholeHalf.height - 3};
        const Decoded partHalf = Decode(file, half);
        ASSERT_TRUE(partHalf.ok);
        EXPECT_EQ(partHalf.rgb, Cut(wholeHalf.rgb, wholeHalf.width, half.region));
    }
}

// ---- scaled decoding and regions ----

TEST(Jpeg, ScaledDecodingIsLibjpegsOwnScaledDecode) {
    for (const JpegVariant& variant : kJpegVariants) {
        const Bytes file = EncodeVariant(variant);
        for (int scale : {2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << variant.name << " at 1/" << scale);
            // The scale that really applies. Variants with unusual sampling factors come out at
            // full size whatever is asked, so their reference is libjpeg's decode at 1/1.
            const int given = variant.usualSampling ? scale : 1;
            std::uint32_t width = 0, height = 0;
            const Bytes reference = formats_test::LibjpegRgb(file, given, &width, &height);
            formats::DecodeRequest request;
            request.scale = scale;
            const Decoded decoded = Decode(file, request);
            ASSERT_TRUE(decoded.ok) << decoded.error.reason;
            // Sizes round up, so that a partial last pixel is kept: 61 at 1/8 is (61 + 7) / 8 = 8,
            // and a side of 1 stays 1 at each scale.
            EXPECT_EQ(decoded.width, (variant.width + given - 1) / given);
            EXPECT_EQ(decoded.height, (variant.height + given - 1) / given);
            EXPECT_LE(MaxDifference(decoded.rgb, reference), kJpegTolerance);
        }
    }
    // Scales the DCT cannot give decode at full size.
    formats::DecodeRequest odd;
    // A scale that can't be given is no error: the decode goes ahead and the caller sees from the
    // size, still 61 wide, that nothing was scaled.
    odd.scale = 3;
    const Decoded decoded = Decode(EncodeVariant(kJpegVariants[0]), odd);
    EXPECT_EQ(decoded.width, kJpegVariants[0].width);
}

// Regions of a 61 x 45 picture (or the scaled one): corners, edges, single pixels, strips, the middle.
std::vector<formats::Region> RegionsOf(std::uint32_t width, std::uint32_t height) {
    // Signed and wider than the sizes, because some entries go below zero for tiny pictures: w - 2
    // is -1 for a width of 1, where unsigned arithmetic would wrap to a huge column.
    const std::int64_t w = width, h = height;
    const std::int64_t regions[][4] = {
        {0, 0, 1, 1},
        {w - 1, h - 1, 1, 1},
        {0, 0, w, 1},
        {0, h - 1, w, 1},
        {w / 2, 0, 1, h},
        {0, h / 3, w, h / 3 + 1},
        {w / 3, h / 3, w / 3 + 1, h / 2},
        {1, 1, w - 2, h - 2},
        {w - w / 4, h / 5, w / 4, h - h / 5},
        // Found by the fuzzer: the first column alone, cropped to a single chroma sample, was upsampled
        // as an edge on both sides.
        {0, h / 4, 1, h / 2},
        {w - 2, h / 3, 2, 3},
    };
    // Keeps the regions that are not empty and lie inside, and converts them only after that
    // check. All eleven fit a 61 x 45 picture; for a single pixel six are left, each of them that
    // pixel.
    std::vector<formats::Region> inside;
    for (const auto& r : regions)
        if (r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[3] > 0 && r[0] + r[2] <= w && r[1] + r[3] <= h)
            inside.push_back({std::uint32_t(r[0]), std::uint32_t(r[1]), std::uint32_t(r[2]), std::uint32_t(r[3])});
    return inside;
}

TEST(Jpeg, ARegionIsExactlyThatPartOfTheWholeDecode) {
    for (const JpegVariant& variant : kJpegVariants) {
        const Bytes file = EncodeVariant(variant);
        for (int scale : {1, 2, 4, 8}) {
            // Made anew for each scale: a region left over from the last one would cut the decode
            // that is meant to be the whole picture.
            formats::DecodeRequest request;
            request.scale = scale;
            const Decoded whole = Decode(file, request);
            ASSERT_TRUE(whole.ok) << whole.error.reason;
            // The regions are laid out on the scaled size, since a request's region counts pixels
            // of the picture that comes out: at 1/8 a 61 x 45 picture is 8 x 6.
            for (const formats::Region& region : RegionsOf(whole.width, whole.height)) {
                SCOPED_TRACE(testing::Message() << variant.name << " at 1/" << scale << ": " << region.x << ","
                                                << region.y << " " << region.width << " x " << region.height);
                request.region = region;
                const Decoded part = Decode(file, request);
                ASSERT_TRUE(part.ok) << part.error.reason;
                ASSERT_EQ(part.width, region.width);
                ASSERT_EQ(part.height, region.height);
                // No tolerance: a viewer that puts regions side by side would show a seam where
                // one differs from the whole. Near a region's edge this holds only if the chroma
                // is upsampled with the neighbours outside the region.
                EXPECT_EQ(MaxDifference(part.rgb, Cut(whole.rgb, whole.width, region)), 0);
            }
        }
    }
}

// ---- colour profiles ----

// `rgb` through Little CMS from `icc` to sRGB, perceptual, as the test's own reference.
Bytes ThroughProfile(const Bytes& rgb, const Bytes& icc) {
    // The intent and flags given to the transform decide the rounding, and the test allows no
    // difference, so they have to stay in step with what the formats library uses.
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    Bytes out(rgb.size());
    // Little CMS counts pixels, not bytes, hence the division by 3.
    cmsDoTransform(transform, rgb.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
    return out;
}

TEST(ColourProfiles, AnEmbeddedProfileIsConvertedToSrgb) {
    const std::uint32_t width = 40, height = 24;
    const Bytes rgb = formats_test::TestPicture(width, height);
    const Bytes icc = formats_test::LinearRgbProfile();

    JpegOptions jpegOptions = Jpeg(JCS_RGB, JCS_YCbCr, 2, 2, false);
    jpegOptions.icc = icc;
    const Bytes jpeg = EncodeJpeg(rgb, width, height, jpegOptions);
    std::uint32_t w = 0, h = 0;
    // The JPEG reference starts from libjpeg's decode, as the compression has already changed the
    // pixels. PNG keeps them exactly, so its reference below starts from `rgb` itself.
    const Bytes jpegReference = ThroughProfile(formats_test::LibjpegRgb(jpeg, 1, &w, &h), icc);

    PngOptions pngOptions;
    pngOptions.icc = icc;
    const Bytes png = EncodePng(rgb, width, height, pngOptions);
    const Bytes pngReference = ThroughProfile(rgb, icc);

    // The members are references to the vectors above, which live until the test ends; nothing is
    // copied.
    const struct {
        const char* name;
        const Bytes& file;
        const Bytes& reference;
    } cases[] = {{"JPEG", jpeg, jpegReference}, {"PNG", png, pngReference}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.file);
        ASSERT_TRUE(decoded.ok) << decoded.error.reason;
        EXPECT_TRUE(decoded.info.hasColourProfile);
        EXPECT_EQ(MaxDifference(decoded.rgb, c.reference), 0);
        // A region goes through the profile too.
        formats::DecodeRequest request;
        request.region = {5, 3, 20, 10};
        const Decoded part = Decode(c.file, request);
        ASSERT_TRUE(part.ok);
        EXPECT_EQ(part.rgb, Cut(decoded.rgb, width, request.region));
    }
    // The linear values are brighter coded as sRGB: the mid-grey of the picture's gradient shows it.
    const Decoded png1 = Decode(png);
    // Red at column 20, row 12, outside the marked corner: 20 x 255 / 39 = 130. This checks the
    // direction of the conversion without Little CMS, which the two references above depend on.
    const std::size_t middle = (std::size_t{height / 2} * width + width / 2) * 3;
    EXPECT_NEAR(png1.rgb[middle], formats_test::LinearToSrgb(rgb[middle]), 2);
}

TEST(ColourProfiles, AGreyPngWithAGreyProfile) {
    const std::uint32_t width = 20, height = 3;
    Bytes grey;
    // 60 pixels from 0 to 236 in steps of 4, so the values never wrap past 255.
    for (std::uint32_t i = 0; i < width * height; ++i) grey.push_back(static_cast<std::uint8_t>(i * 4));
    PngOptions options;
    options.colourType = SPNG_COLOR_TYPE_GRAYSCALE;
    // A grey profile takes one channel, so ThroughProfile, which feeds RGB, can't give the
    // reference. The curve from LinearToSrgb does, and red, green and blue must each match it.
    options.icc = formats_test::LinearGreyProfile();
    const Decoded decoded = Decode(EncodePng(grey, width, height, options));
    ASSERT_TRUE(decoded.ok) << decoded.error.reason;
    EXPECT_TRUE(decoded.info.hasColourProfile);
    for (std::size_t i = 0; i < grey.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(decoded.rgb[3 * i + c], formats_test::LinearToSrgb(grey[i]), 1.5) << i;
}

TEST(ColourProfiles, AProfileLittleCmsRefusesLeavesThePixelsAsThey) {
    const std::uint32_t width = 16, height = 8;
    const Bytes rgb = formats_test::TestPicture(width, height);
    PngOptions options;
    // 300 bytes are more than an ICC header's 128, but they lack the 'acsp' signature such a
    // header must carry, so the content is what gets it refused.
    options.icc = Bytes(300, 0x42);
    const Decoded decoded = Decode(EncodePng(rgb, width, height, options));
    ASSERT_TRUE(decoded.ok) << decoded.error.reason;
    // The flag says that a profile is in use, not that the file carries one. A profile that can't
    // be read doesn't fail the decode: the pixels come out exactly as stored.
    EXPECT_FALSE(decoded.info.hasColourProfile);
    EXPECT_EQ(decoded.rgb, rgb);
}

// ---- PNG variants ----

struct PngVariant {
    const char* name;
    std::uint32_t width, height;
    PngOptions options;
};

PngOptions Png(int colourType, int depth, bool interlaced = false, int transparentEntries = 0) {
    PngOptions options;
    options.colourType = colourType;
    options.depth = depth;
    options.interlaced = interlaced;
    options.transparentEntries = transparentEntries;
    return options;
}

// Adds a transparent colour. Its values are in the picture's own sample depth, so mid-grey is 0x80
// at 8 bits and 0x8000 at 16. RandomRows plants the same values in the pixels, and the two have to
// be changed together.
PngOptions Keyed(PngOptions options) {
    options.colourKey = true;
    options.keyGrey = options.depth == 16 ? 0x8000 : 0x80;
    options.keyRed = 0x10;
    options.keyGreen = 0x20;
    options.keyBlue = 0x30;
    return options;
}

constexpr int kGrey = SPNG_COLOR_TYPE_GRAYSCALE, kRgb = SPNG_COLOR_TYPE_TRUECOLOR, kPalette = SPNG_COLOR_TYPE_INDEXED,
              kGreyAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

// The widths leave rows of low depth ending inside a byte: 19 pixels at 1 bit take 3 bytes with 5
// bits unused. In the 3 x 2 interlaced picture, Adam7's passes 2, 3 and 5 hold no pixels at all,
// and a decoder must step over them.
const PngVariant kPngVariants[] = {
    {"grey 1", 19, 7, Png(kGrey, 1)},
    {"grey 2", 19, 7, Png(kGrey, 2)},
    {"grey 4", 19, 7, Png(kGrey, 4)},
    {"grey 8", 19, 7, Png(kGrey, 8)},
    {"grey 16", 19, 7, Png(kGrey, 16)},
    {"grey 8 with a transparent grey", 19, 7, Keyed(Png(kGrey, 8))},
    {"grey 16 with a transparent grey", 19, 7, Keyed(Png(kGrey, 16))},
    {"RGB 8", 23, 9, Png(kRgb, 8)},
    {"RGB 16", 23, 9, Png(kRgb, 16)},
    {"RGB 8 with a transparent colour", 23, 9, Keyed(Png(kRgb, 8))},
    {"palette 1", 21, 5, Png(kPalette, 1)},
    {"palette 2 with tRNS", 21, 5, Png(kPalette, 2, false, 3)},
    {"palette 4", 21, 5, Png(kPalette, 4)},
    {"palette 8", 21, 5, Png(kPalette, 8)},
    {"palette 8 with tRNS", 21, 5, Png(kPalette, 8, false, 100)},
    {"grey and alpha 8", 17, 6, Png(kGreyAlpha, 8)},
    {"grey and alpha 16", 17, 6, Png(kGreyAlpha, 16)},
    {"RGBA 8", 17, 6, Png(kRgba, 8)},
    {"RGBA 16", 17, 6, Png(kRgba, 16)},
    {"interlaced grey 1", 13, 11, Png(kGrey, 1, true)},
    {"interlaced palette 4 with tRNS", 13, 11, Png(kPalette, 4, true, 9)},
    {"interlaced RGB 8", 13, 11, Png(kRgb, 8, true)},
    {"interlaced RGBA 16", 13, 11, Png(kRgba, 16, true)},
    {"interlaced, smaller than a pass", 3, 2, Png(kRgba, 8, true)},
    {"one pixel", 1, 1, Png(kRgb, 8)},
};

// Raw rows of random bytes: every value is a valid sample, and every index is in the full palette.
Bytes RandomRows(std::uint32_t width, std::uint32_t height, const PngOptions& options, unsigned seed) {
    // A fixed seed gives the same bytes on each run and platform, as the standard lays down
    // mt19937's sequence, so a failure can be repeated.
    std::mt19937 random(seed);
    Bytes raw(formats_test::PngRowBytes(width, options) * height);
    for (std::uint8_t& b : raw) b = static_cast<std::uint8_t>(random());
    // Some pixels exactly the colour key, so that it shows.
    if (options.colourKey && options.depth == 8 && options.colourType == kGrey) raw[2] = 0x80;
    // PNG stores 16-bit samples high byte first, so bytes 2 and 3 are the second pixel and read
    // 0x8000, the key that Keyed sets.
    if (options.colourKey && options.depth == 16 && options.colourType == kGrey) raw[2] = 0x80, raw[3] = 0;
    // Bytes 3 to 5 are the second pixel of an 8-bit RGB row, set to Keyed's red, green and blue.
    if (options.colourKey && options.colourType == kRgb) raw[3] = 0x10, raw[4] = 0x20, raw[5] = 0x30;
    return raw;
}

// What Info should say from the file's make-up alone: an alpha channel, a colour key or a palette
// with tRNS counts, whether or not a pixel is really see-through.
bool HasTransparency(const PngOptions& options) {
    return options.colourType == kGreyAlpha || options.colourType == kRgba || options.colourKey ||
           options.transparentEntries > 0;
}

TEST(Png, EveryVariantDecodesAsLibspngDecodesIt) {
    // Three different channel values, so that red and blue swapped in the compositing would show.
    const pixels::Rgb background{200, 30, 90};
    unsigned seed = 1;
    for (const PngVariant& variant : kPngVariants) {
        SCOPED_TRACE(variant.name);
        const Bytes file = EncodePng(RandomRows(variant.width, variant.height, variant.options, seed++),
                                     variant.width, variant.height, variant.options);
        // libspng brings 16-bit samples down to 8 bits first and Over composites afterwards. The
        // order matters for the rounding, and the comparison below allows no difference.
        const Bytes reference = Over(formats_test::LibspngRgba(file), background);
        formats::DecodeRequest request;
        request.background = background;
        const Decoded decoded = Decode(file, request);
        ASSERT_TRUE(decoded.ok) << decoded.error.reason;
        EXPECT_EQ(decoded.info.format, formats::Format::Png);
        EXPECT_EQ(decoded.info.width, variant.width);
        EXPECT_EQ(decoded.info.height, variant.height);
        EXPECT_EQ(decoded.info.hasAlpha, HasTransparency(variant.options));
        EXPECT_EQ(MaxDifference(decoded.rgb, reference), 0);

        for (const formats::Region& region : RegionsOf(variant.width, variant.height)) {
            SCOPED_TRACE(testing::Message() << region.x << "," << region.y << " " << region.width << " x "
                                            << region.height);
            // The background stays in the request, so a region is composited over the same colour
            // as the whole picture it is compared with.
            request.region = region;
            const Decoded part = Decode(file, request);
            ASSERT_TRUE(part.ok) << part.error.reason;
            EXPECT_EQ(part.rgb, Cut(decoded.rgb, variant.width, region));
        }
    }
}

TEST(Png, TransparencyIsCompositedOverTheBackground) {
    // One row: opaque red, fully transparent green, half-transparent white, a quarter-covering blue.
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 128, 0, 0, 255, 64};
    const Bytes file = EncodePng(rgba, 4, 1, Png(kRgba, 8));
    // The results are worked out by hand and don't depend on Over. The last pixel, blue with alpha
    // 64, over {10, 100, 200}: red 191 x 10 / 255 = 7.49 gives 7, green 74.9 gives 75, and blue 64
    // + 149.8 gives 214.
    const struct {
        pixels::Rgb background;
        Bytes expected;
    } cases[] = {
        {{0, 0, 0}, {255, 0, 0, 0, 0, 0, 128, 128, 128, 0, 0, 64}},
        {{255, 255, 255}, {255, 0, 0, 255, 255, 255, 255, 255, 255, 191, 191, 255}},
        {{10, 100, 200}, {255, 0, 0, 10, 100, 200, 133, 178, 228, 7, 75, 214}},
    };
    for (const auto& c : cases) {
        formats::DecodeRequest request;
        request.background = c.background;
        const Decoded decoded = Decode(file, request);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.rgb, c.expected);
    }
}

TEST(Png, AnExifOrientationIsShownUpright) {
    const std::uint32_t width = 9, height = 5;
    const Bytes rgb = formats_test::TestPicture(width, height);
    for (bool interlaced : {false, true})
        for (int orientation : {3, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (interlaced ? ", interlaced" : ""));
            PngOptions options;
            options.interlaced = interlaced;
            options.orientation = orientation;
            const Decoded decoded = Decode(EncodePng(rgb, width, height, options));
            ASSERT_TRUE(decoded.ok) << decoded.error.reason;
            EXPECT_EQ(decoded.info.orientation, orientation);
            // PNG loses nothing, so the source picture itself, turned, is the reference.
            // Orientation 3 keeps the 9 x 5 size and 6 and 7 make it 5 x 9. Interlaced, the rows
            // are complete only after the last pass, so the turning has to cope with both ways of
            // reading.
            EXPECT_EQ(decoded.rgb, Upright(rgb, width, height, orientation));
        }
}

TEST(Png, TheFilesGammaIsAppliedAsLibspngAppliesIt) {
    const std::uint32_t width = 30, height = 4;
    const Bytes rgb = formats_test::TestPicture(width, height);
    PngOptions options;
    options.gamma = 1.0;  // linear values: coded for a 2.2 screen they come out brighter
    const Bytes file = EncodePng(rgb, width, height, options);
    const Decoded decoded = Decode(file);
    ASSERT_TRUE(decoded.ok);
    // The picture has no transparency, so alpha is 255 throughout and Over merely drops it; the
    // background given doesn't matter.
    EXPECT_EQ(decoded.rgb, Over(formats_test::LibspngRgba(file, true), {}));
    // Without this the test would also pass if both decodes left the gamma out.
    EXPECT_NE(decoded.rgb, rgb);
}

// ---- detection by content ----

TEST(Detection, TheContentSaysTheFormatNotTheName) {
    const Bytes png = EncodePng(formats_test::TestPicture(4, 4), 4, 4, Png(kRgb, 8));
    test::TempFolder folder;
    const auto path = folder.path() / "picture.bmp";
    // Built from the range and not from a C string, as a PNG has zero bytes that would end the
    // text early.
    test::WriteFile(path, std::string(png.begin(), png.end()));
    const std::string bytes = test::ReadFile(path);
    const Bytes read(bytes.begin(), bytes.end());
    EXPECT_EQ(formats::DetectFormat(read), formats::Format::Png);
    const Decoded decoded = Decode(read);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.format, formats::Format::Png);
}

Bytes FileTypeBox(const char* major, std::vector<const char*> compatible) {
    // The box is its size in four bytes, 'ftyp', the major brand, four bytes of minor version and
    // then the compatible brands. Each brand must be at least four characters long, as four are
    // copied from each.
    Bytes box = {0, 0, 0, 0, 'f', 't', 'y', 'p'};
    box.insert(box.end(), major, major + 4);
    box.insert(box.end(), {0, 0, 0, 0});
    for (const char* brand : compatible) box.insert(box.end(), brand, brand + 4);
    // Set before the bytes after the box are added, so they don't count. Two compatible brands
    // make 8 + 4 + 4 + 8 = 24. Only the low byte is written, which is enough up to 255.
    box[3] = static_cast<std::uint8_t>(box.size());
    box.resize(box.size() + 16, 0);  // the next box's start
    return box;
}

TEST(Detection, FormatsByTheirFirstBytes) {
    const Bytes jpeg = EncodeVariant(kJpegVariants[0]);
    // The cases stand on both sides of each limit: three bytes make a JPEG and two don't, and a
    // PNG signature needs all eight. An unknown major brand still counts as HEIF when a compatible
    // one says so, while a film's brands don't.
    const struct {
        const char* what;
        Bytes head;
        formats::Format format;
    } cases[] = {
        {"a JPEG", jpeg, formats::Format::Jpeg},
        {"a JPEG's first three bytes", {0xFF, 0xD8, 0xFF}, formats::Format::Jpeg},
        {"two bytes of a JPEG", {0xFF, 0xD8}, formats::Format::Unknown},
        {"a PNG signature cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, formats::Format::Unknown},
        {"HEIC", FileTypeBox("heic", {"mif1", "heic"}), formats::Format::Heif},
        {"AVIF", FileTypeBox("avif", {"mif1", "miaf"}), formats::Format::Heif},
        {"HEIF by a compatible brand", FileTypeBox("XXXX", {"isom", "mif1"}), formats::Format::Heif},
        {"an MP4 film", FileTypeBox("isom", {"isom", "mp41"}), formats::Format::Unknown},
        {"a BMP", {'B', 'M', 0, 0}, formats::Format::Bmp},
        {"one byte", {0xFF}, formats::Format::Unknown},
        {"nothing", {}, formats::Format::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::DetectFormat(c.head), c.format) << c.what;
}

// ---- damaged and hostile files ----

// A sound PNG whose IHDR says `width` x `height`, its CRC made right again.
Bytes PngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes file = EncodePng(formats_test::TestPicture(8, 8), 8, 8, Png(kRgb, 8));
    // IHDR is the first chunk: after the 8-byte signature, 4 of length and 4 of type, the width is
    // at 16 and the height at 20, high byte first. 100000 is written as 00 01 86 A0. The pixel
    // data stays that of an 8 x 8 picture.
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers the type and the 13 bytes of data, 17 bytes from offset 12, and is stored at
    // 29. Left as it was, the file would be refused for its checksum and never reach the check on
    // its size.
    const std::uint32_t crc = formats_test::PngCrc(file.data() + 12, 17);
    for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return file;
}

// A sound JPEG whose frame header says `width` x `height`.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes file = EncodeVariant(kJpegVariants[0]);
    // Looks for the frame header, FF C0 for baseline or FF C2 for progressive, from just past the
    // two-byte start marker. JPEG has no checksum, so the sizes can be changed without mending
    // anything else.
    for (std::size_t at = 2; at + 9 < file.size(); ++at)
        if (file[at] == 0xFF && (file[at + 1] == 0xC0 || file[at + 1] == 0xC2)) {
            // After the marker come two bytes of length and one of precision, then the height
            // before the width. The scan still holds the blocks of a 61 x 45 picture.
            file[at + 5] = static_cast<std::uint8_t>(height >> 8);
            file[at + 6] = static_cast<std::uint8_t>(height);
            file[at + 7] = static_cast<std::uint8_t>(width >> 8);
            file[at + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return file;
}

// The offset of the CRC of the first chunk of `type`, just after its data.
std::size_t PngChunkEnd(const Bytes& file, const char* type) {
    // `at` stays on a chunk's length field. A chunk takes 12 bytes besides its data: length, type
    // and CRC of 4 each. The loop's condition makes sure the length and type can be read.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length =
            (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (std::memcmp(file.data() + at + 4, type, 4) == 0) return at + 8 + length;
        at += 12 + length;
    }
    // 0 means there is no such chunk; a real offset is at least 16, past the signature and the
    // first chunk's length and type.
    return 0;
}

// The PNG with its pixel data in IDAT chunks of `pieceBytes` (as most encoders write them, in 8 KiB).
Bytes WithIdatsOf(const Bytes& file, std::size_t pieceBytes) {
    const std::size_t crcAt = PngChunkEnd(file, "IDAT");
    // Walks to the start of the first IDAT, past the signature. The file must have one, as nothing
    // else stops the walk.
    std::size_t chunk = 8;
    while (std::memcmp(file.data() + chunk + 4, "IDAT", 4) != 0)
        chunk += 12 + ((std::size_t{file[chunk]} << 24) | (file[chunk + 1] << 16) | (file[chunk + 2] << 8) | file[chunk + 3]);
    Bytes out(file.begin(), file.begin() + chunk);
    // Cuts the compressed data without regard to rows, as a decoder has to join the chunks anyway.
    // 1200 bytes in pieces of 500 become chunks of 500, 500 and 200.
    for (std::size_t at = chunk + 8; at < crcAt; at += pieceBytes) {
        const std::size_t count = std::min(pieceBytes, crcAt - at);
        const std::size_t start = out.size();
        out.insert(out.end(), {std::uint8_t(count >> 24), std::uint8_t(count >> 16), std::uint8_t(count >> 8),
                               std::uint8_t(count), 'I', 'D', 'A', 'T'});
        out.insert(out.end(), file.begin() + at, file.begin() + at + count);
        // Computed once the data is in place: it covers the type and the data but not the length,
        // so it starts 4 bytes into the new chunk.
        const std::uint32_t crc = formats_test::PngCrc(out.data() + start + 4, count + 4);
        out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                               std::uint8_t(crc)});
    }
    // Goes on after the old chunk's CRC, which fits none of the new ones.
    out.insert(out.end(), file.begin() + crcAt + 4, file.end());
    return out;
}

// The first IDAT's CRC wrong: found when the decoder moves on to the next.
Bytes WithBadCrcInTheFirstIdat(const Bytes& file) {
    // The file needs more than 1000 bytes of pixel data for there to be a next chunk. The 40 x 30
    // picture of random bytes has 30 x 121 = 3630 before compression, and noise hardly shrinks.
    Bytes out = WithIdatsOf(file, 1000);
    out[PngChunkEnd(out, "IDAT")] ^= 0x01;
    return out;
}

// Flips one bit, so the byte is sure to change; an offset past the end throws. At offset 17 of a
// PNG it alters the width and leaves the header's CRC as it was.
Bytes WithByteChanged(Bytes file, std::size_t at) {
    file.at(at) ^= 0x40;
    return file;
}

// `head` followed by random bytes, the same ones on each call because the seed is fixed.
Bytes Signature(const Bytes& head, std::size_t garbage) {
    Bytes file = head;
    std::mt19937 random(7);
    for (std::size_t i = 0; i < garbage; ++i) file.push_back(static_cast<std::uint8_t>(random()));
    return file;
}

TEST(Regions, ARegionAboveWhereTheFileIsCutStillDecodes) {
    // Only the rows down to the region's last are read: a file cut further down still gives them.
    // libspng reads an IDAT chunk whole: the cut is in the last of several.
    const Bytes png = WithIdatsOf(EncodePng(RandomRows(40, 30, Png(kRgb, 8), 5), 40, 30, Png(kRgb, 8)), 500);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {{"baseline JPEG", EncodeVariant(kJpegVariants[0])}, {"PNG", png}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded whole = Decode(c.file);
        ASSERT_TRUE(whole.ok);
        // The region needs the first 8 rows, for the PNG 968 of 3630 bytes before compression, so
        // a cut at three quarters lies well below it.
        const Bytes cut = CutTo(c.file, c.file.size() * 3 / 4);
        formats::DecodeRequest request;
        request.region = {3, 0, 30, 8};
        const Decoded part = Decode(cut, request);
        ASSERT_TRUE(part.ok) << part.error.reason;
        EXPECT_EQ(part.rgb, Cut(whole.rgb, whole.width, request.region));
        // The same cut file, asked for whole, must fail: this shows that the cut really removed
        // rows, and that the region succeeded because it never needed them.
        const Decoded cutWhole = Decode(cut);
        EXPECT_FALSE(cutWhole.ok);
        EXPECT_TRUE(cutWhole.error.reason.ends_with("data ends early")) << cutWhole.error.reason;
    }
}

TEST(HostileFiles, EachIsRefusedWithItsReason) {
    const Bytes jpeg = EncodeVariant(kJpegVariants[1]);  // progressive: the whole file is read at the start
    const Bytes baseline = EncodeVariant(kJpegVariants[0]);
    const Bytes png = EncodePng(RandomRows(40, 30, Png(kRgb, 8), 3), 40, 30, Png(kRgb, 8));
    const Bytes pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The limit in the messages is 16384 x 16384 pixels. 65500 x 65500 is the most extreme JPEG
    // here, near the format's own limit of 65535 a side, and comes to some 4.29 thousand million
    // pixels.
    const struct {
        const char* what;
        Bytes file;
        pixels::PictureErrorCode code;
        std::string reason;  // the whole reason, or its start when it ends in "("
    } cases[] = {
        {"a progressive JPEG cut in half", CutTo(jpeg, jpeg.size() / 2), pixels::PictureErrorCode::Damaged,
         "the JPEG data ends early"},
        {"a baseline JPEG cut in its last rows", CutTo(baseline, baseline.size() - 40),
         pixels::PictureErrorCode::Damaged, "the JPEG data ends early"},
        {"a JPEG cut in its header", CutTo(baseline, 100), pixels::PictureErrorCode::Damaged,
         "the JPEG data ends early"},
        {"a JPEG declaring 65500 x 65500", JpegDeclaring(65500, 65500), pixels::PictureErrorCode::TooLarge,
         "65500 x 65500 is larger than the program can hold (at most 268435456 pixels)"},
        // Found by the fuzzer: libjpeg fills in the rows a scan lacks, differently when a region is cropped.
        {"a JPEG declaring more rows than its scan holds", JpegDeclaring(61, 90), pixels::PictureErrorCode::Damaged,
         "the JPEG data ends early"},
        {"a JPEG declaring more columns than its scan holds", JpegDeclaring(255, 45),
         pixels::PictureErrorCode::Damaged, "the JPEG data ends early"},
        {"a JPEG declaring 0 rows", JpegDeclaring(64, 0), pixels::PictureErrorCode::Damaged,
         "the JPEG file is damaged ("},
        {"garbage after a JPEG signature", Signature({0xFF, 0xD8, 0xFF}, 500), pixels::PictureErrorCode::Damaged,
         "the JPEG file is damaged ("},
        {"a PNG cut in its pixels", CutTo(png, png.size() / 2), pixels::PictureErrorCode::Damaged,
         "the PNG data ends early"},
        {"a PNG cut in its header", CutTo(png, 20), pixels::PictureErrorCode::Damaged, "the PNG data ends early"},
        {"a PNG with a bad CRC in its first IDAT", WithBadCrcInTheFirstIdat(png),
         pixels::PictureErrorCode::Damaged, "PNG checksum mismatch"},
        {"a PNG with a bad CRC in its header", WithByteChanged(png, 17), pixels::PictureErrorCode::Damaged,
         "PNG checksum mismatch"},
        {"a PNG declaring 100000 x 100000", PngDeclaring(100000, 100000), pixels::PictureErrorCode::TooLarge,
         "100000 x 100000 is larger than the program can hold (at most 268435456 pixels)"},
        {"a PNG declaring 0 x 8", PngDeclaring(0, 8), pixels::PictureErrorCode::Damaged, "the PNG file is damaged ("},
        {"garbage after a PNG signature", Signature(pngSignature, 500), pixels::PictureErrorCode::Damaged,
         "the PNG file is damaged ("},
        {"a PNG signature alone", pngSignature, pixels::PictureErrorCode::Damaged, "the PNG data ends early"},
        {"an empty file", {}, pixels::PictureErrorCode::NotBmp, "it is not a picture in a format the program reads"},
        {"a BMP", {'B', 'M', 0, 0, 0, 0}, pixels::PictureErrorCode::Unsupported,
         "it is a BMP file, which the BMP readers read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = Decode(c.file);
        ASSERT_FALSE(decoded.ok);
        EXPECT_EQ(decoded.error.code, c.code);
        // A reason expected to end in "(" goes on with details that aren't pinned down here, so
        // only its start is compared.
        if (c.reason.ends_with("("))
            EXPECT_TRUE(decoded.error.reason.starts_with(c.reason)) << decoded.error.reason;
        else
            EXPECT_EQ(decoded.error.reason, c.reason);
        // Refused on what the header says, before any rows are asked for.
        if (c.code == pixels::PictureErrorCode::TooLarge) {
            // Decode asks for the size only after Open has succeeded, so a width of 0 shows that
            // Open itself refused the file, before a caller could allocate memory for the rows.
            EXPECT_EQ(decoded.width, 0u) << "it was opened";
        }
    }
}

TEST(HostileFiles, ARequestTheRowsCannotHoldIsRefused) {
    const Bytes file = EncodeVariant(kJpegVariants[0]);
    pixels::PictureError error;
    const auto decoder = formats::PictureDecoder::Open(file, &error);
    ASSERT_NE(decoder, nullptr);
    // Exactly enough for the whole picture with a stride of 183 and no padding, so one byte less
    // in the buffer or in the stride is already too little.
    Bytes rows(3 * 61 * 45, 0x11);
    formats::DecodeRequest outside;
    // Columns 60 and 61 of a picture whose last column is 60: it starts inside and ends one past
    // the edge.
    outside.region = {60, 0, 2, 1};
    EXPECT_FALSE(decoder->DecodeInto(outside, rows, 3 * 61, &error));
    EXPECT_EQ(error.reason, "the part asked for lies outside the picture");
    EXPECT_FALSE(decoder->DecodeInto({}, std::span<std::uint8_t>(rows).first(rows.size() - 1), 3 * 61, &error));
    EXPECT_FALSE(decoder->DecodeInto({}, rows, 3 * 61 - 1, &error));
    EXPECT_EQ(error.reason, "the rows given are too small for the picture");
    // None of the three refused calls wrote a byte, so the checks come before the decoding and a
    // caller's buffer stays as it was.
    EXPECT_EQ(rows, Bytes(rows.size(), 0x11));
}

}  // namespace
