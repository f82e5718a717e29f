#pragma once
// Test pictures written with the format libraries' own encoders, and the libraries' own decodes to
// compare the formats library with.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace formats_test {

using Bytes = std::vector<std::uint8_t>;

// An RGB picture with gradients, hard edges and a marked corner: nothing in it is symmetric.
inline Bytes TestPicture(std::uint32_t width, std::uint32_t height) {
    Bytes rgb(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = rgb.data() + (std::size_t{y} * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = static_cast<std::uint8_t>(((x / 5 + y / 3) % 2) ? 220 : 40);
            if (x < width / 4 && y < height / 4) p[0] = p[1] = p[2] = 250;  // the top left corner
        }
    return rgb;
}

// Big-endian TIFF block with one directory holding Orientation (as EXIF's APP1 carries it after "Exif\0\0").
inline Bytes ExifWithOrientation(int orientation) {
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
            0, static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
}

struct JpegOptions {
    J_COLOR_SPACE input = JCS_RGB;     // what `pixels` hold: JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;  // what the file holds: JCS_YCbCr, JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
    int lumaH = 2, lumaV = 2;          // the luma sampling factors (2 x 2: 4:2:0)
    int crH = 1, crV = 1;              // Cr's
    bool progressive = false;
    // Progressive with the DC and the luma's first five AC coefficients only: the rest never sent.
    bool partialScans = false;
    // A progression of the test's own (libjpeg checks that it is sound); empty: as the options above say.
    std::vector<jpeg_scan_info> scans;
    int quality = 92;
    int restartRows = 0;
    Bytes icc;
    int orientation = 0;  // 0: no EXIF block
};

inline Bytes EncodeJpeg(const Bytes& pixels, std::uint32_t width, std::uint32_t height, const JpegOptions& options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.in_color_space = options.input;
    info.input_components = options.input == JCS_GRAYSCALE ? 1 : options.input == JCS_CMYK ? 4 : 3;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, options.stored);  // CMYK and YCCK get Adobe's marker
    jpeg_set_quality(&info, options.quality, TRUE);
    if (info.num_components >= 3) {
        info.comp_info[0].h_samp_factor = options.lumaH;
        info.comp_info[0].v_samp_factor = options.lumaV;
        info.comp_info[2].h_samp_factor = options.crH;
        info.comp_info[2].v_samp_factor = options.crV;
        if (info.num_components == 4) {  // YCCK's black goes with the luma
            info.comp_info[3].h_samp_factor = options.lumaH;
            info.comp_info[3].v_samp_factor = options.lumaV;
        }
    }
    info.restart_in_rows = options.restartRows;
    if (options.progressive) jpeg_simple_progression(&info);
    jpeg_scan_info partial[2] = {};
    if (options.partialScans) {
        partial[0].comps_in_scan = info.num_components;
        for (int c = 0; c < info.num_components; ++c) partial[0].component_index[c] = c;
        partial[1] = {1, {0}, 1, 5, 0, 0};
        info.scan_info = partial;
        info.num_scans = 2;
    }
    if (!options.scans.empty()) {
        info.scan_info = options.scans.data();
        info.num_scans = static_cast<int>(options.scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    if (options.orientation != 0) {
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes exif = ExifWithOrientation(options.orientation);
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    if (!options.icc.empty())
        jpeg_write_icc_profile(&info, options.icc.data(), static_cast<unsigned>(options.icc.size()));
    const std::size_t rowBytes = std::size_t{width} * info.input_components;
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// libjpeg's own decode of `file` at 1/scale into RGB, top row first: its default settings but for block
// smoothing, which guesses the coefficients a progressive file leaves out (a file with every scan is
// never smoothed).
inline Bytes LibjpegRgb(const Bytes& file, int scale, std::uint32_t* width, std::uint32_t* height) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    Bytes rgb(std::size_t{info.output_width} * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + std::size_t{info.output_scanline} * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

struct PngOptions {
    int colourType = SPNG_COLOR_TYPE_TRUECOLOR;
    int depth = 8;
    bool interlaced = false;
    // Palette pictures: a palette of every index the depth allows; alpha for the first `transparentEntries`.
    int transparentEntries = 0;
    bool colourKey = false;  // grey or RGB: tRNS names one colour transparent
    std::uint16_t keyGrey = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
    Bytes icc;
    double gamma = 0;     // 0: no gAMA
    int orientation = 0;  // 0: no eXIf
};

inline std::size_t PngRowBytes(std::uint32_t width, const PngOptions& options) {
    const int channels = options.colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3
                         : options.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                         : options.colourType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                               : 1;
    return (std::size_t{width} * channels * options.depth + 7) / 8;
}

// A PNG of the raw rows `raw` (PngRowBytes each, the format's own byte layout).
inline Bytes EncodePng(const Bytes& raw, std::uint32_t width, std::uint32_t height, const PngOptions& options) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{width, height, static_cast<std::uint8_t>(options.depth),
                     static_cast<std::uint8_t>(options.colourType), 0, 0,
                     static_cast<std::uint8_t>(options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
    spng_set_ihdr(context, &header);
    if (options.colourType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte palette{};
        palette.n_entries = 1u << options.depth;
        for (std::uint32_t i = 0; i < palette.n_entries; ++i)
            palette.entries[i] = {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i * 11),
                                  static_cast<std::uint8_t>(i * 91 + 7), 255};
        spng_set_plte(context, &palette);
        if (options.transparentEntries > 0) {
            spng_trns transparency{};
            transparency.n_type3_entries = static_cast<std::uint32_t>(options.transparentEntries);
            for (int i = 0; i < options.transparentEntries; ++i)
                transparency.type3_alpha[i] = static_cast<std::uint8_t>(i * 255 / options.transparentEntries);
            spng_set_trns(context, &transparency);
        }
    }
    if (options.colourKey) {
        spng_trns transparency{};
        transparency.gray = options.keyGrey;
        transparency.red = options.keyRed;
        transparency.green = options.keyGreen;
        transparency.blue = options.keyBlue;
        spng_set_trns(context, &transparency);
    }
    if (!options.icc.empty()) {
        spng_iccp profile{};
        std::strcpy(profile.profile_name, "test profile");
        profile.profile_len = options.icc.size();
        profile.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(options.icc.data()));
        spng_set_iccp(context, &profile);
    }
    if (options.gamma > 0) spng_set_gama(context, options.gamma);
    Bytes exif = ExifWithOrientation(options.orientation);
    spng_exif exifChunk{exif.size(), reinterpret_cast<char*>(exif.data())};
    if (options.orientation != 0) spng_set_exif(context, &exifChunk);
    int code = spng_encode_image(context, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* buffer = code == 0 ? spng_get_png_buffer(context, &size, &code) : nullptr;
    spng_ctx_free(context);
    if (buffer == nullptr) throw std::runtime_error(std::string("spng encoding failed: ") + spng_strerror(code));
    Bytes file(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    std::free(buffer);
    return file;
}

// libspng's own decode of `file` into RGBA8 with its transparency applied (and gamma when asked).
inline Bytes LibspngRgba(const Bytes& file, bool gamma = false) {
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    std::size_t size = 0;
    spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size);
    Bytes rgba(size);
    const int code = spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8,
                                       SPNG_DECODE_TRNS | (gamma ? SPNG_DECODE_GAMMA : 0));
    spng_ctx_free(context);
    if (code != 0) throw std::runtime_error(std::string("spng decoding failed: ") + spng_strerror(code));
    return rgba;
}

// The CRC of a PNG chunk's type and data, so that a test can change a chunk and keep the file sound.
inline std::uint32_t PngCrc(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace formats_test
