// Writes small pictures of every JPEG and PNG variant the formats tests cover into a folder, as the seeds
// of fuzz_pictures: make_picture_seeds FOLDER.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/formats/encoders.h"
#include "tests/formats/profile_fixtures.h"

namespace {

using formats_test::Bytes;

// The stream is a temporary, so the file is flushed and closed when the statement ends. A file of
// the same name is replaced, and binary mode keeps the bytes unchanged.
void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the green sample of each RGB triple as the grey level, so six bytes give two. The length
// must be a multiple of three, or the last index would pass the end.
Bytes Grey(const Bytes& rgb) {
    Bytes grey;
    for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i + 1]);
    return grey;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Missing parent folders are made too, and a folder that already exists is no error, so the
    // program can be run again on the same one.
    std::filesystem::create_directories(folder);
    // Neither side is a multiple of 8, so JPEG blocks at the right and bottom edges are only
    // partly covered, and a 1-bit PNG row of 19 pixels ends inside its third byte.
    const std::uint32_t w = 19, h = 13;
    const Bytes rgb = formats_test::TestPicture(w, h);

    using formats_test::JpegOptions;
    using formats_test::PngOptions;
    const Bytes profile = formats_test::LinearRgbProfile();
    // Options not named in an entry keep the defaults of JpegOptions, so an entry lists only what
    // sets it apart.
    const struct {
        const char* name;
        JpegOptions options;
    } jpegs[] = {
        {"420.jpg", {.quality = 50}},
        {"420_progressive.jpg", {.progressive = true, .quality = 50}},
        {"422_turned6.jpg", {.lumaV = 1, .quality = 50, .orientation = 6}},
        {"444_turned3_progressive.jpg", {.lumaH = 1, .lumaV = 1, .progressive = true, .quality = 50, .orientation = 3}},
        {"420_partial_scans.jpg", {.progressive = true, .partialScans = true, .quality = 50}},
        {"grey.jpg", {.input = JCS_GRAYSCALE, .stored = JCS_GRAYSCALE, .quality = 50}},
        {"cmyk.jpg", {.input = JCS_CMYK, .stored = JCS_CMYK, .lumaH = 1, .lumaV = 1, .quality = 50}},
        {"ycck_progressive.jpg", {.input = JCS_CMYK, .stored = JCS_YCCK, .progressive = true, .quality = 50}},
        {"420_profile_turned8.jpg", {.quality = 50, .icc = profile, .orientation = 8}},
    };
    // The samples must have the layout that options.input announces: one byte a pixel for grey,
    // four for CMYK, otherwise the RGB triples as they are.
    for (const auto& jpeg : jpegs) {
        Bytes pixels = rgb;
        if (jpeg.options.input == JCS_GRAYSCALE) pixels = Grey(rgb);
        if (jpeg.options.input == JCS_CMYK) {
            pixels.clear();
            // The RGB samples serve as the first three inks and the fourth is a constant 200, so
            // 19 x 13 pixels become 988 bytes.
            for (std::size_t i = 0; i < rgb.size(); i += 3) pixels.insert(pixels.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 200});
        }
        Write(folder, jpeg.name, formats_test::EncodeJpeg(pixels, w, h, jpeg.options));
    }

    const struct {
        const char* name;
        PngOptions options;
    } pngs[] = {
        {"grey1.png", {.colourType = SPNG_COLOR_TYPE_GRAYSCALE, .depth = 1}},
        {"grey16.png", {.colourType = SPNG_COLOR_TYPE_GRAYSCALE, .depth = 16}},
        {"rgb8_profile.png", {.icc = profile}},
        {"rgb16_interlaced.png", {.depth = 16, .interlaced = true}},
        {"palette4_trns.png", {.colourType = SPNG_COLOR_TYPE_INDEXED, .depth = 4, .transparentEntries = 5}},
        {"palette8_interlaced.png", {.colourType = SPNG_COLOR_TYPE_INDEXED, .interlaced = true}},
        {"grey_alpha8.png", {.colourType = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA}},
        {"rgba16.png", {.colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, .depth = 16}},
        {"rgb8_gamma.png", {.gamma = 1.0}},
        {"rgb8_turned6.png", {.orientation = 6}},
    };
    for (const auto& png : pngs) {
        Bytes raw(formats_test::PngRowBytes(w, png.options) * h);
        // The row size depends on colour type and depth, so raw can be longer than rgb; the
        // remainder makes the index start again at the beginning. The bytes are mere sample data
        // and need not look like the test picture.
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = rgb[i % rgb.size()];
        Write(folder, png.name, formats_test::EncodePng(raw, w, h, png.options));
    }
    return 0;
}
