// Pictures that do not come in their upright rows (interlaced PNGs, and PNGs and JPEGs an EXIF
// orientation turns), whole, in regions and handed over in bands (DecodeBands, as the converter's shrink
// reads them): an interlaced PNG is the same picture as the one stored row after row, a turned picture
// is that picture turned, a region is that part of it and the bands are its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/orientation.h"
#include "formats/picture_decoder.h"
#include "tests/formats/encoders.h"
#include "tests/formats/profile_fixtures.h"

namespace {

using formats_test::Bytes;
using formats_test::EncodePng;
using formats_test::PngOptions;

// libspng's colour types under short names, as int because PngKind stores them so; SampleBits and
// RawRows choose the pixel layout by comparing against them.
constexpr int kGrey = SPNG_COLOR_TYPE_GRAYSCALE, kRgb = SPNG_COLOR_TYPE_TRUECOLOR, kPalette = SPNG_COLOR_TYPE_INDEXED,
              kGreyAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

// What both ways of decoding, Whole and InBands, hand back, so that a test can compare them byte
// for byte. The size is filled in before decoding starts, so it can be set while ok is still
// false. After a failure Whole leaves rgb empty, but InBands leaves the rows it had received by
// then.
struct Result {
    bool ok = false;
    pixels::PictureError error;
    std::uint32_t width = 0, height = 0;
    Bytes rgb;  // top row first
};

// A BMP row (blue, green, red) appended as red, green, blue.
void AppendRow(const std::uint8_t* bgr, std::uint32_t width, Bytes* rgb) {
    // The offsets 2, 1, 0 swap blue and red. Just 3 * width bytes are read, so padding at the end
    // of a row does not reach the result.
    for (std::uint32_t x = 0; x < width; ++x) rgb->insert(rgb->end(), {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
}

// Decodes in one call into a buffer laid out like a BMP, then flips it to top row first. A file
// that does not open gives ok false, size 0 x 0 and the reason in error.
Result Whole(const Bytes& file, const formats::DecodeRequest& request) {
    Result result;
    const auto decoder = formats::PictureDecoder::Open(file, &result.error);
    if (decoder == nullptr) return result;
    decoder->OutputSize(request, &result.width, &result.height);
    // One byte more than the pixels need, so a decoder that works out its own row length instead
    // of using the stride shows up: 19 pixels give 58 bytes, neither the packed 57 nor the 60 of
    // rows rounded up to four.
    const std::size_t stride = 3 * std::size_t{result.width} + 1;
    Bytes bmp(stride * result.height, 0);
    result.ok = decoder->DecodeInto(request, bmp, stride, &result.error);
    // The last row of the buffer is the top of the picture: with 13 rows, y = 0 reads row 12.
    // Testing ok in the condition keeps a half-filled buffer of a failed decode out of rgb.
    for (std::uint32_t y = 0; result.ok && y < result.height; ++y)
        AppendRow(bmp.data() + std::size_t{result.height - 1 - y} * stride, result.width, &result.rgb);
    return result;
}

// The bands, each checked to follow the one before and to have `bandRows` rows but the last, joined.
Result InBands(const Bytes& file, const formats::DecodeRequest& request, std::uint32_t bandRows) {
    // The sink below measures each band against result.height, so OutputSize has to run before
    // DecodeBands. Bands come from the top of the picture down, while the rows inside a band lie
    // bottom up as in a BMP.
    Result result;
    const auto decoder = formats::PictureDecoder::Open(file, &result.error);
    if (decoder == nullptr) return result;
    decoder->OutputSize(request, &result.width, &result.height);
    std::uint32_t next = 0;
    result.ok = decoder->DecodeBands(request, bandRows, [&](std::uint32_t top, std::uint32_t rows, const std::uint8_t* bgr,
                                                           std::size_t stride) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return a bool.
        EXPECT_EQ(top, next);
        // The last band takes what is left: 13 rows in bands of 4 come as 4, 4, 4 and 1, and bands
        // of 1000 come as a single one of 13.
        EXPECT_EQ(rows, std::min(bandRows, result.height - top));
        // The decoder chooses the stride here, so it may have padding but must hold a full row of
        // pixels.
        EXPECT_GE(stride, 3 * std::size_t{result.width});
        // Undoes the bottom-up order within the band: of 4 rows, r = 0 reads row 3. As the bands
        // themselves arrive in order, appending is enough to join them.
        for (std::uint32_t r = 0; r < rows; ++r) AppendRow(bgr + std::size_t{rows - 1 - r} * stride, result.width, &result.rgb);
        next = top + rows;
        return true;
    }, &result.error);
    // The checks in the sink cannot notice bands missing at the end, so the total is compared
    // here. After a failure a shorter picture is to be expected.
    if (result.ok) {
        EXPECT_EQ(next, result.height) << "rows are missing";
    }
    return result;
}

// `region` of an RGB picture `width` wide, top row first.
Bytes Cut(const Bytes& rgb, std::uint32_t width, const formats::Region& region) {
    // The region must lie inside the picture, as nothing is clipped. Rows in rgb have no padding,
    // and width is that of the whole picture, not of the region; a wrong one would shear the
    // result.
    Bytes part;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const auto* row = rgb.data() + (std::size_t{y} * width + region.x) * 3;
        part.insert(part.end(), row, row + 3 * std::size_t{region.width});
    }
    return part;
}

// A stored RGB picture turned upright, each pixel where UprightPoint puts it.
Bytes Upright(const Bytes& stored, std::uint32_t width, std::uint32_t height, int orientation) {
    // Orientations 5 to 8 swap the sides, so a stored 19 x 13 picture is 13 wide when upright. The
    // number of bytes stays the same.
    const std::uint32_t uprightWidth = orientation >= 5 ? height : width;
    Bytes upright(stored.size());
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t ux = 0, uy = 0;
            // Takes the stored size and stored position and gives the upright position. The copy
            // therefore runs from stored to upright: the source is indexed with the stored width,
            // the target with the upright one.
            formats::UprightPoint(orientation, width, height, x, y, &ux, &uy);
            std::copy_n(stored.data() + (std::size_t{y} * width + x) * 3, 3,
                        upright.data() + (std::size_t{uy} * uprightWidth + ux) * 3);
        }
    return upright;
}

// Regions that touch the edges and corners, then some from the inside: the picture without its
// border, an off-centre part and a single column. For 19 x 13 the off-centre one is {6, 3, 9, 7}.
// The sizes are unsigned, so the conditions keep w - 2 and h - 2 from becoming zero or wrapping
// round. In a 1 x 1 picture the first four are all the same pixel. Both w and h must be at least
// 1.
std::vector<formats::Region> RegionsOf(std::uint32_t w, std::uint32_t h) {
    std::vector<formats::Region> regions = {{0, 0, w, h}, {0, 0, 1, 1}, {w - 1, h - 1, 1, 1}, {0, h - 1, w, 1}};
    if (w > 2 && h > 2) regions.push_back({1, 1, w - 2, h - 2});
    if (w > 3 && h > 4) regions.push_back({w / 3, h / 4, w / 2, h / 2 + 1});
    if (w > 1) regions.push_back({w / 2, 0, 1, h});
    return regions;
}

// One way of storing pixels in a PNG. Interlacing and orientation are not part of it, because the
// tests vary them for the same pixels through OptionsOf. The defaults let a table row name just
// what is special about it.
struct PngKind {
    const char* name;
    int colourType, depth;
    int transparentEntries = 0;
    bool colourKey = false;
    double gamma = 0;
    Bytes icc = {};
};

// Takes and returns a copy, so it can wrap a row of the table and be nested with WithGamma.
PngKind Keyed(PngKind kind) {
    kind.colourKey = true;
    return kind;
}

PngKind WithGamma(PngKind kind) {
    kind.gamma = 1.0;  // linear: every value comes out changed
    return kind;
}

// The first test picks "grey 1", "palette 8 with tRNS" and "RGBA 16" by name for the small sizes,
// so renaming one of them here silently drops those cases. The seed there counts up along this
// table, so a row put in the middle changes the random pixels of the rows after it.
const PngKind kPngKinds[] = {
    {"grey 1", kGrey, 1},
    {"grey 2", kGrey, 2},
    {"grey 4", kGrey, 4},
    {"grey 8", kGrey, 8},
    {"grey 16", kGrey, 16},
    Keyed({"grey 2 with a transparent grey", kGrey, 2}),
    Keyed({"grey 8 with a transparent grey", kGrey, 8}),
    Keyed({"grey 16 with a transparent grey", kGrey, 16}),
    WithGamma(Keyed({"grey 8 with a transparent grey and gamma", kGrey, 8})),
    WithGamma({"grey 16 with gamma", kGrey, 16}),
    {"grey 8 with a grey profile", kGrey, 8, 0, false, 0, formats_test::LinearGreyProfile()},
    {"palette 1", kPalette, 1},
    {"palette 2 with tRNS", kPalette, 2, 3},
    {"palette 4", kPalette, 4},
    {"palette 8", kPalette, 8},
    {"palette 8 with tRNS", kPalette, 8, 100},
    WithGamma({"palette 8 with tRNS and gamma", kPalette, 8, 100}),
    {"grey and alpha 8", kGreyAlpha, 8},
    WithGamma({"grey and alpha 8 with gamma", kGreyAlpha, 8}),
    {"grey and alpha 16", kGreyAlpha, 16},
    {"RGB 8", kRgb, 8},
    {"RGB 16", kRgb, 16},
    Keyed({"RGB 8 with a transparent colour", kRgb, 8}),
    Keyed({"RGB 16 with a transparent colour", kRgb, 16}),
    WithGamma(Keyed({"RGB 8 with a transparent colour and gamma", kRgb, 8})),
    {"RGB 8 with a profile", kRgb, 8, 0, false, 0, formats_test::LinearRgbProfile()},
    {"RGBA 8", kRgba, 8},
    {"RGBA 16", kRgba, 16},
    {"RGBA 8 with a profile", kRgba, 8, 0, false, 0, formats_test::LinearRgbProfile()},
};

// Bits of a whole pixel, not of one sample: RGBA 16 gives 64, grey and alpha 8 gives 16. A palette
// index counts as one channel.
int SampleBits(const PngKind& kind) {
    const int channels = kind.colourType == kRgb ? 3 : kind.colourType == kRgba ? 4 : kind.colourType == kGreyAlpha ? 2 : 1;
    return channels * kind.depth;
}

PngOptions OptionsOf(const PngKind& kind, bool interlaced, int orientation) {
    PngOptions options;
    options.colourType = kind.colourType;
    options.depth = kind.depth;
    options.interlaced = interlaced;
    options.transparentEntries = kind.transparentEntries;
    options.colourKey = kind.colourKey;
    // The key has to fit the depth: 1 can be stored in 1, 2 and 4 bits, and the deeper kinds use a
    // value from the middle of their range. The keys are filled in for kinds without a colour key
    // too; colourKey says whether one is wanted.
    options.keyGrey = kind.depth == 16 ? 0x8000 : kind.depth == 8 ? 0x80 : 1;
    options.keyRed = kind.depth == 16 ? 0x1010 : 0x10;
    options.keyGreen = kind.depth == 16 ? 0x2020 : 0x20;
    options.keyBlue = kind.depth == 16 ? 0x3030 : 0x30;
    options.icc = kind.icc;
    options.gamma = kind.gamma;
    options.orientation = orientation == 1 ? 0 : orientation;
    return options;
}

// Random raw rows in the layout libspng's encoder takes (16-bit samples in the machine's order), every
// seventh pixel the colour key when there is one.
Bytes RawRows(const PngKind& kind, std::uint32_t width, std::uint32_t height, unsigned seed) {
    // Raw rows are the same however the file is stored, so the options of a plain upright picture
    // serve for the row length, and one result can be encoded interlaced and in all orientations.
    const PngOptions options = OptionsOf(kind, false, 1);
    const std::size_t rowBytes = formats_test::PngRowBytes(width, options);
    Bytes raw(rowBytes * height);
    // The standard fixes the sequence of mt19937 for a given seed, so a failing picture comes out
    // the same on the next run.
    std::mt19937 random(seed);
    for (std::uint8_t& b : raw) b = static_cast<std::uint8_t>(random());
    if (!kind.colourKey) return raw;
    const int bits = SampleBits(kind);
    // Starting at y % 7 moves the key one column to the right on each row: columns 0, 7, 14 in row
    // 0, then 1, 8, 15 in row 1. This spreads it over different columns and interlace passes.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = y % 7; x < width; x += 7) {
            std::uint8_t* row = raw.data() + y * rowBytes;
            if (kind.colourType == kGrey && kind.depth < 8) {
                // Several pixels share a byte, the leftmost in the highest bits. With 2 bits and x
                // = 5, bit is 10, so the pixel is in byte 1 with shift 8 - 2 - 2 = 4; the mask
                // clears 0x30 and the key 1 goes in as 0x10, leaving the neighbours alone.
                const std::size_t bit = std::size_t{x} * bits;
                const int shift = 8 - bits - static_cast<int>(bit % 8);
                row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~(((1 << bits) - 1) << shift)) | (options.keyGrey << shift));
            } else if (kind.colourType == kGrey && kind.depth == 8) {
                row[x] = static_cast<std::uint8_t>(options.keyGrey);
            } else if (kind.colourType == kGrey) {
                // Copied as bytes to keep the machine's order, and because the row is a byte
                // buffer with no promise of 16-bit alignment.
                std::memcpy(row + 2 * x, &options.keyGrey, 2);
            } else if (kind.depth == 8) {
                row[3 * x] = static_cast<std::uint8_t>(options.keyRed);
                row[3 * x + 1] = static_cast<std::uint8_t>(options.keyGreen);
                row[3 * x + 2] = static_cast<std::uint8_t>(options.keyBlue);
            } else {
                const std::uint16_t key[3] = {options.keyRed, options.keyGreen, options.keyBlue};
                std::memcpy(row + 6 * x, key, 6);
            }
        }
    return raw;
}

// Looks at the alpha, the fourth byte of each pixel, in libspng's own decode. It shows that the
// key written by RawRows really matches what the file declares.
bool HasTransparentPixels(const Bytes& png) {
    const Bytes rgba = formats_test::LibspngRgba(png);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] == 0) return true;
    return false;
}

// Works in steps that build on each other: the plain file gives the reference, each variant
// decoded whole must be the reference turned, and regions and bands must be cuts of that whole
// picture. The ASSERTs in between stop the test, since later comparisons mean nothing once an
// earlier step is wrong.
TEST(PngBands, EveryKindInterlacedOrTurnedIsTheSamePictureWholeOrInBands) {
    // 19 x 13 is no multiple of the 8 x 8 pattern of PNG interlacing, so passes end partway
    // through it. In 1 x 1 only the first of the seven passes has a pixel.
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{19, 13}, {1, 1}, {2, 3}, {1, 9}, {9, 1}};
    formats::DecodeRequest request;
    // Three different values, so a transparent pixel shown on a background with its channels
    // swapped would differ.
    request.background = {200, 30, 90};
    unsigned seed = 1;
    for (const PngKind& kind : kPngKinds)
        for (const auto& size : sizes) {
            // The edge sizes, where passes are empty, for a few kinds of stored pixel.
            if (size.width != 19 && std::string(kind.name) != "grey 1" && std::string(kind.name) != "palette 8 with tRNS" &&
                std::string(kind.name) != "RGBA 16")
                continue;
            const Bytes raw = RawRows(kind, size.width, size.height, seed++);
            const Bytes plain = EncodePng(raw, size.width, size.height, OptionsOf(kind, false, 1));
            // Without a keyed pixel the kinds with a colour key would pass without testing the key
            // at all.
            if (kind.colourKey && size.width == 19) {
                ASSERT_TRUE(HasTransparentPixels(plain)) << kind.name << ": no pixel is the key";
            }
            // Stored row after row and upright: decoded straight by libspng, the picture the others must be.
            const Result reference = Whole(plain, request);
            ASSERT_TRUE(reference.ok) << kind.name << ": " << reference.error.reason;
            for (bool interlaced : {false, true})
                for (int orientation = 1; orientation <= 8; ++orientation) {
                    SCOPED_TRACE(testing::Message() << kind.name << ", " << size.width << " x " << size.height
                                                    << (interlaced ? ", interlaced" : "") << ", orientation " << orientation);
                    const Bytes file = EncodePng(raw, size.width, size.height, OptionsOf(kind, interlaced, orientation));
                    // A copy for each file, because the loop below sets its region while request
                    // has to go on asking for the whole picture.
                    formats::DecodeRequest asked = request;
                    const Result whole = Whole(file, asked);
                    ASSERT_TRUE(whole.ok) << whole.error.reason;
                    ASSERT_EQ(whole.rgb, Upright(reference.rgb, size.width, size.height, orientation));
                    for (const formats::Region& region : RegionsOf(whole.width, whole.height)) {
                        SCOPED_TRACE(testing::Message() << region.x << "," << region.y << " " << region.width << " x "
                                                        << region.height);
                        asked.region = region;
                        const Bytes expected = Cut(whole.rgb, whole.width, region);
                        const Result part = Whole(file, asked);
                        ASSERT_TRUE(part.ok) << part.error.reason;
                        EXPECT_EQ(part.rgb, expected);
                        // Single rows, bands that leave a remainder, and a band larger than the
                        // picture.
                        for (std::uint32_t bandRows : {1u, 4u, 1000u}) {
                            const Result bands = InBands(file, asked, bandRows);
                            ASSERT_TRUE(bands.ok) << bands.error.reason;
                            EXPECT_EQ(bands.rgb, expected) << "in bands of " << bandRows;
                        }
                    }
                }
        }
}

TEST(PngBands, EveryValueOfAKindIsShownAsLibspngShowsIt) {
    // Each stored value at least once (every 16-bit value of a 256 x 256 picture) in a held picture:
    // what each value is shown as is looked up, and the table must hold what libspng makes of each.
    const PngKind kinds[] = {WithGamma(Keyed({"grey 16", kGrey, 16})), WithGamma({"grey and alpha 8", kGreyAlpha, 8}),
                             WithGamma({"palette 8", kPalette, 8, 77}), Keyed({"grey 4", kGrey, 4})};
    formats::DecodeRequest request;
    request.background = {17, 250, 3};
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A 16-bit pixel gives 65536 values in 256 x 256, an 8-bit one 256 x 1 and a 4-bit one 16
        // x 1. For grey and alpha that covers each pair of the two.
        const std::uint32_t values = 1u << SampleBits(kind);
        const std::uint32_t width = std::min<std::uint32_t>(values, 256), height = std::max<std::uint32_t>(values / 256, 1);
        PngOptions options = OptionsOf(kind, false, 1);
        Bytes raw(formats_test::PngRowBytes(width, options) * height, 0);
        for (std::uint32_t v = 0; v < values; ++v) {
            // One counter serves both 16-bit kinds: it is a single sample for grey 16 and two
            // neighbouring bytes for grey and alpha. Whichever byte comes first, all the pairs
            // turn up.
            if (SampleBits(kind) == 16) {
                const std::uint16_t sample = static_cast<std::uint16_t>(v);
                std::memcpy(raw.data() + 2 * std::size_t{v}, &sample, 2);
            } else if (SampleBits(kind) == 8) {
                raw[v] = static_cast<std::uint8_t>(v);
            } else {
                // Two pixels to a byte, the even one in the high half: values 2 and 3 make 0x23 in
                // byte 1. This relies on raw starting out as zeros.
                raw[v / 2] |= static_cast<std::uint8_t>(v << (v % 2 == 0 ? 4 : 0));
            }
        }
        const Result reference = Whole(EncodePng(raw, width, height, options), request);
        ASSERT_TRUE(reference.ok) << reference.error.reason;
        // Nothing but the storage order changes, so the reference still holds for the new file.
        options.interlaced = true;
        const Bytes interlaced = EncodePng(raw, width, height, options);
        // Needs no check of ok: a failed decode leaves rgb empty, which does not equal the
        // reference.
        EXPECT_EQ(Whole(interlaced, request).rgb, reference.rgb);
        const Result bands = InBands(interlaced, request, 7);
        ASSERT_TRUE(bands.ok) << bands.error.reason;
        EXPECT_EQ(bands.rgb, reference.rgb);
    }
}

// Covers both reasons for holding a picture, interlacing alone and interlacing with a turn, and
// expects the same words whether it is decoded in bands or whole.
TEST(PngBands, ADamagedHeldPictureIsRefusedWithItsReason) {
    const PngKind kinds[] = {{"palette 8", kPalette, 8}, {"RGB 8", kRgb, 8}};
    for (const PngKind& kind : kinds)
        for (int orientation : {1, 6}) {
            SCOPED_TRACE(testing::Message() << kind.name << ", orientation " << orientation);
            Bytes file = EncodePng(RawRows(kind, 40, 30, 9), 40, 30, OptionsOf(kind, true, orientation));
            // Keeps the first two thirds, so the header survives and the end of the file is gone.
            // Whether opening or decoding refuses it, the reason lands in the same Result.
            file.resize(file.size() * 2 / 3);
            const Result bands = InBands(file, {}, 8);
            EXPECT_FALSE(bands.ok);
            EXPECT_EQ(bands.error.reason, "the PNG data ends early");
            const Result whole = Whole(file, {});
            EXPECT_FALSE(whole.ok);
            EXPECT_EQ(whole.error.reason, "the PNG data ends early");
        }
}

struct JpegCase {
    const char* name;
    formats_test::JpegOptions options;
};

// Stores grey as grey and everything else as YCbCr, so a CMYK caller has to set input and stored
// itself. The tests pass orientation 0 for a picture that is stored upright.
formats_test::JpegOptions JpegOf(bool progressive, int orientation, J_COLOR_SPACE input = JCS_RGB) {
    formats_test::JpegOptions options;
    options.input = input;
    options.stored = input == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_YCbCr;
    options.progressive = progressive;
    options.orientation = orientation;
    return options;
}

TEST(JpegTurned, EachOrientationOfEachKindIsThePictureTurnedAndARegionThatPartOfIt) {
    // Neither side is a multiple of 8, so the JPEG blocks at the right and bottom edges are only
    // partly covered by the picture.
    const std::uint32_t width = 45, height = 29;
    const Bytes rgb = formats_test::TestPicture(width, height);
    Bytes grey, cmyk;
    // Grey takes the green channel. CMYK takes the inverted red, green and blue with a constant
    // fourth value of 30, giving four bytes a pixel where rgb has three.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        grey.push_back(rgb[i + 1]);
        cmyk.insert(cmyk.end(), {std::uint8_t(255 - rgb[i]), std::uint8_t(255 - rgb[i + 1]), std::uint8_t(255 - rgb[i + 2]), 30});
    }
    // The luma factors set how coarse the colour is: 2, 2 halves it both ways, 2, 1 halves it
    // across, and 4, 1 quarters it across.
    const auto sampled = [](int lumaH, int lumaV, bool progressive) {
        formats_test::JpegOptions options = JpegOf(progressive, 0);
        options.lumaH = lumaH;
        options.lumaV = lumaV;
        return options;
    };
    formats_test::JpegOptions cmykOptions = JpegOf(false, 0);
    cmykOptions.input = JCS_CMYK;
    cmykOptions.stored = JCS_YCCK;
    const struct {
        const char* name;
        // A reference to one of the buffers above, which must outlive this table.
        const Bytes& pixels;
        formats_test::JpegOptions options;
        bool libjpegsColours;  // what libjpeg's RGB decode gives (not CMYK, which goes through a profile)
    } kinds[] = {
        {"4:2:0", rgb, sampled(2, 2, false), true},
        {"4:2:2 progressive", rgb, sampled(2, 1, true), true},
        {"4:1:1, neither cropped nor skipped", rgb, sampled(4, 1, false), true},
        {"greyscale", grey, JpegOf(false, 0, JCS_GRAYSCALE), true},
        {"YCCK", cmyk, cmykOptions, false},
    };
    for (const auto& kind : kinds) {
        const Bytes upright = formats_test::EncodeJpeg(kind.pixels, width, height, kind.options);
        for (int scale : {1, 2}) {
            formats::DecodeRequest request;
            request.scale = scale;
            const Result reference = Whole(upright, request);
            ASSERT_TRUE(reference.ok) << kind.name << ": " << reference.error.reason;
            // Ties the reference to libjpeg's own decode; the other comparisons only set the
            // decoder against itself. The libjpeg picture is full size, hence the condition on
            // scale.
            if (kind.libjpegsColours && scale == 1) {
                std::uint32_t w = 0, h = 0;
                ASSERT_EQ(reference.rgb, formats_test::LibjpegRgb(upright, 1, &w, &h)) << kind.name;
            }
            for (int orientation = 2; orientation <= 8; ++orientation) {
                formats_test::JpegOptions options = kind.options;
                options.orientation = orientation;
                const Bytes file = formats_test::EncodeJpeg(kind.pixels, width, height, options);
                const Result whole = Whole(file, request);
                ASSERT_TRUE(whole.ok) << whole.error.reason;
                // The reference is already reduced, so its own size goes to Upright and not 45 x
                // 29. A turned file must equal the reduced picture turned afterwards.
                ASSERT_EQ(whole.rgb, Upright(reference.rgb, reference.width, reference.height, orientation))
                    << kind.name << " at 1/" << scale << ", orientation " << orientation;
                for (const formats::Region& region : RegionsOf(whole.width, whole.height)) {
                    SCOPED_TRACE(testing::Message() << kind.name << " at 1/" << scale << ", orientation " << orientation
                                                    << ": " << region.x << "," << region.y << " " << region.width << " x "
                                                    << region.height);
                    formats::DecodeRequest part = request;
                    // Regions are counted in the picture as it comes out, after scaling and
                    // turning, which is why they are made from the size of whole.
                    part.region = region;
                    const Result cut = Whole(file, part);
                    ASSERT_TRUE(cut.ok) << cut.error.reason;
                    EXPECT_EQ(cut.rgb, Cut(whole.rgb, whole.width, region));
                }
            }
        }
    }
}

// Checks that cutting into bands changes no pixel, for files read in order as well as progressive
// and turned ones. The whole decode is the measure here; the test above checks that decode itself.
TEST(JpegBands, TheBandsAreTheRowsOfTheWholeDecode) {
    const std::uint32_t width = 61, height = 45;
    const Bytes rgb = formats_test::TestPicture(width, height);
    Bytes grey;
    for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i + 1]);
    const JpegCase cases[] = {
        {"baseline", JpegOf(false, 0)},
        {"progressive", JpegOf(true, 0)},
        {"greyscale", JpegOf(false, 0, JCS_GRAYSCALE)},
        {"turned", JpegOf(false, 6)},
        {"progressive, turned", JpegOf(true, 3)},
    };
    for (const JpegCase& c : cases) {
        // The buffer has to match the input the options declare: one byte a pixel for grey, three
        // for RGB.
        const Bytes file = formats_test::EncodeJpeg(c.options.input == JCS_GRAYSCALE ? grey : rgb, width, height, c.options);
        for (int scale : {1, 2, 8}) {
            // Made anew for each scale, so the region left by the loop below does not reach the
            // next whole decode.
            formats::DecodeRequest request;
            request.scale = scale;
            const Result whole = Whole(file, request);
            ASSERT_TRUE(whole.ok) << c.name << ": " << whole.error.reason;
            for (const formats::Region& region : RegionsOf(whole.width, whole.height)) {
                SCOPED_TRACE(testing::Message() << c.name << " at 1/" << scale << ": " << region.x << "," << region.y
                                                << " " << region.width << " x " << region.height);
                request.region = region;
                // Six rows do not line up with the 8-row blocks of a JPEG, so at full size bands
                // begin and end inside a block.
                for (std::uint32_t bandRows : {1u, 6u, 1000u}) {
                    const Result bands = InBands(file, request, bandRows);
                    ASSERT_TRUE(bands.ok) << bands.error.reason;
                    EXPECT_EQ(bands.rgb, Cut(whole.rgb, whole.width, region)) << "in bands of " << bandRows;
                }
            }
        }
    }
}

// Goes through stored, interlaced and turned files of both formats, since a stop has to be obeyed
// and reported alike in each.
TEST(Bands, ASinkThatStopsStopsTheDecoding) {
    const std::uint32_t width = 30, height = 20;
    const Bytes rgb = formats_test::TestPicture(width, height);
    const PngKind palette{"palette 8", kPalette, 8};
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"PNG row after row", EncodePng(rgb, width, height, OptionsOf({"RGB 8", kRgb, 8}, false, 1))},
        {"interlaced PNG", EncodePng(RawRows(palette, width, height, 3), width, height, OptionsOf(palette, true, 1))},
        {"turned PNG", EncodePng(rgb, width, height, OptionsOf({"RGB 8", kRgb, 8}, false, 8))},
        {"JPEG", formats_test::EncodeJpeg(rgb, width, height, JpegOf(false, 0))},
        {"turned JPEG", formats_test::EncodeJpeg(rgb, width, height, JpegOf(true, 5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pixels::PictureError error;
        const auto decoder = formats::PictureDecoder::Open(c.file, &error);
        ASSERT_NE(decoder, nullptr) << error.reason;
        int bands = 0;
        const bool done = decoder->DecodeBands({}, 3, [&](std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t) {
            // True for the first band and false for the second. In bands of 3 the 20 rows would
            // make 7 bands, and the 30 rows of a turned picture 10, so a count of 2 proves that
            // the decoding ended early.
            return ++bands < 2;
        }, &error);
        // A stop by the sink counts as a failure with a reason of its own, so a caller can tell it
        // from a finished picture.
        EXPECT_FALSE(done);
        EXPECT_EQ(bands, 2);
        EXPECT_EQ(error.reason, "the decoding was stopped");
        formats::DecodeRequest outside;
        // Starts at column 28 and is 3 wide, so it ends at 31 in a picture of 30; in the turned
        // ones, 20 wide, it lies wholly outside. The same decoder is asked again, so it must still
        // answer after a stop and replace the old reason.
        outside.region = {width - 2, 0, 3, 1};
        // This sink accepts everything, so the refusal can only come from the region.
        EXPECT_FALSE(decoder->DecodeBands(outside, 3, [](std::uint32_t, std::uint32_t, const std::uint8_t*, std::size_t) {
            return true;
        }, &error));
        EXPECT_EQ(error.reason, "the part asked for lies outside the picture");
    }
}

}  // namespace
