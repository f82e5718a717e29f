// What the JPEG and PNG decoders refuse before decoding: a JPEG with more scans of a component than any
// encoder writes (checked as its markers say, before libjpeg reads a block), and sizes past the
// program's limits or libjpeg's, with the reason the BMP readers give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture_decoder.h"
#include "tests/formats/encoders.h"

namespace {

using formats_test::Bytes;

struct Scan {
    std::vector<int> components;
    int ss = 0, se = 0;
};

// A progressive JPEG of `pixels` (RGB or grey) sent in `scans`, which libjpeg's encoder checks are a sound
// progression (every scan a first one, without successive approximation).
Bytes ProgressiveJpeg(const Bytes& pixels, std::uint32_t width, std::uint32_t height, bool grey,
                      const std::vector<Scan>& scans) {
    std::vector<jpeg_scan_info> script;
    for (const Scan& scan : scans) {
        jpeg_scan_info info{};
        info.comps_in_scan = static_cast<int>(scan.components.size());
        for (std::size_t i = 0; i < scan.components.size(); ++i) info.component_index[i] = scan.components[i];
        info.Ss = scan.ss;
        info.Se = scan.se;
        script.push_back(info);
    }
    formats_test::JpegOptions options;
    options.input = grey ? JCS_GRAYSCALE : JCS_RGB;
    options.stored = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    options.scans = script;
    return formats_test::EncodeJpeg(pixels, width, height, options);
}

// The DC of every component in one scan, then `acScans[c]` scans of one coefficient each for component c.
std::vector<Scan> ScansOf(const std::vector<int>& acScans) {
    std::vector<Scan> scans(1);
    for (std::size_t c = 0; c < acScans.size(); ++c) scans[0].components.push_back(static_cast<int>(c));
    for (std::size_t c = 0; c < acScans.size(); ++c)
        for (int k = 1; k <= acScans[c]; ++k) scans.push_back({{static_cast<int>(c)}, k, k});
    return scans;
}

TEST(JpegScans, AComponentInMoreScansThanAnyEncoderWritesIsRefusedBeforeDecoding) {
    const std::uint32_t width = 40, height = 24;
    const Bytes rgb = formats_test::TestPicture(width, height);
    Bytes grey;
    for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
    const struct {
        const char* what;
        bool grey;
        std::vector<int> acScans;  // of each component, after the DC scan they share
        bool refused;
    } cases[] = {
        {"grey in 16 scans", true, {15}, false},
        {"grey in 17 scans", true, {16}, true},
        // 46 scans in all, but none of the components in more than 16.
        {"YCbCr, each component in 16 scans", false, {15, 15, 15}, false},
        {"YCbCr, Cr in 17 scans", false, {15, 15, 16}, true},
        {"YCbCr, the luma in 17 scans", false, {16, 2, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = ProgressiveJpeg(c.grey ? grey : rgb, width, height, c.grey, ScansOf(c.acScans));
        pixels::PictureError error;
        const auto decoder = formats::PictureDecoder::Open(file, &error);
        if (c.refused) {
            EXPECT_EQ(decoder, nullptr);
            EXPECT_EQ(error.code, pixels::PictureErrorCode::Unsupported);
            EXPECT_EQ(error.reason, "the JPEG has more than 16 scans of one component");
            continue;
        }
        ASSERT_NE(decoder, nullptr) << error.reason;
        const std::size_t stride = 3 * std::size_t{width};
        Bytes bmp(stride * height);
        ASSERT_TRUE(decoder->DecodeInto({}, bmp, stride, &error)) << error.reason;
        std::uint32_t w = 0, h = 0;
        const Bytes reference = formats_test::LibjpegRgb(file, 1, &w, &h);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(bmp[std::size_t{height - 1 - y} * stride + 3 * x + k], reference[(std::size_t{y} * width + x) * 3 + 2 - k])
                        << x << "," << y;
    }
}

// A baseline grey JPEG's header declaring `width` x `height`, with one scan and no more.
Bytes JpegHeader(std::uint16_t width, std::uint16_t height) {
    Bytes file = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    file.resize(file.size() + 64, 1);
    const Bytes frame = {0xFF, 0xC0, 0, 11, 8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
                         std::uint8_t(width), 1, 1, 0x11, 0};
    file.insert(file.end(), frame.begin(), frame.end());
    const Bytes table = {0xFF, 0xC4, 0, 20, 0x00, 1};  // DC: one code, for no difference
    file.insert(file.end(), table.begin(), table.end());
    file.resize(file.size() + 15, 0);
    file.push_back(0);
    const Bytes scan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0, 0xFF, 0xD9};
    file.insert(file.end(), scan.begin(), scan.end());
    return file;
}

// A PNG signature and header declaring `width` x `height` (RGB 8), its CRC right, and nothing after it.
Bytes PngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(value >> shift));
    file.insert(file.end(), {8, 2, 0, 0, 0});
    const std::uint32_t crc = formats_test::PngCrc(file.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(crc >> shift));
    return file;
}

TEST(DeclaredSizes, ASizeTooLargeIsRefusedAsTooLargeWhateverLibraryReadsIt) {
    const std::string limit = " is larger than the program can hold (at most 268435456 pixels)";
    const struct {
        const char* what;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"JPEG of 65535 x 65535", JpegHeader(65535, 65535), "65535 x 65535" + limit},
        {"JPEG of 65500 x 65535, each side what libjpeg reads", JpegHeader(65500, 65535), "65500 x 65535" + limit},
        // Within the program's pixels but wider than libjpeg reads.
        {"JPEG of 65501 x 8", JpegHeader(65501, 8), "65501 x 8 is larger than the program reads (at most 65500 pixels a side)"},
        {"PNG of 100000 x 100000", PngHeader(100000, 100000), "100000 x 100000" + limit},
        {"PNG of 300000000 x 1", PngHeader(300000000, 1), "300000000 x 1" + limit},
        // libspng cannot count the bytes of such rows.
        {"PNG of 2147483647 x 1", PngHeader(2147483647u, 1), "2147483647 x 1" + limit},
        // Wider than any PNG may be.
        {"PNG of 4294967295 x 2", PngHeader(4294967295u, 2), "4294967295 x 2" + limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pixels::PictureError error;
        EXPECT_EQ(formats::PictureDecoder::Open(c.file, &error), nullptr);
        EXPECT_EQ(error.code, pixels::PictureErrorCode::TooLarge);
        EXPECT_EQ(error.reason, c.reason);
    }
    // A side of 0 is no size at all.
    pixels::PictureError error;
    EXPECT_EQ(formats::PictureDecoder::Open(PngHeader(0, 5), &error), nullptr);
    EXPECT_EQ(error.code, pixels::PictureErrorCode::Damaged);
}

}  // namespace
