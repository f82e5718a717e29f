// The WebP, GIF, TIFF and HEIF decoders, against files each format's own library writes here, files
// ImageMagick writes, and damaged and hostile files.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "formats/picture_decoder.h"
#include "tests/formats/profile_fixtures.h"

// The HEVC encoder (x265) keeps allocations it never frees; the leak checker of a sanitizer build is
// told so. Nothing of the formats library's is behind it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::PictureDecoder;
using formats::Region;
using pixels::PictureErrorCode;
using pixels::Rgb;

// Three clearly different channel values, so a composite that mixes up the red and blue bytes
// cannot match by chance.
constexpr Rgb kBackground{30, 200, 90};

// A picture the tests encode: RGBA, straight alpha, the top row first.
struct Picture {
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
    // Rows lie one after the other without padding, four bytes a pixel: in a picture 45 wide,
    // pixel (2, 1) starts at byte (1 * 45 + 2) * 4 = 188. The row offset is computed as size_t.
    // Coordinates are not checked, so they must lie inside the picture.
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return rgba.data() + (std::size_t{y} * width + x) * 4; }
};

// Smooth ramps (lossy codecs keep them well), with alpha from fully transparent at the left through
// partial to opaque at the right when `alpha`.
Picture Ramps(std::uint32_t width, std::uint32_t height, bool alpha) {
    // Integer ramps that stay inside a byte: red runs from 40 to at most 219, green from 30 to at
    // most 219, blue from 200 down to at least 51. Alpha reaches 255 four fifths of the way
    // across: at width 20, column 15 has 15 * 320 / 20 = 240, and column 16 gives 256, held to
    // 255. Column 0 has alpha 0 whatever the width, and the tests of transparency rely on that.
    Picture picture{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            picture.rgba.push_back(static_cast<std::uint8_t>(40 + x * 180 / width));
            picture.rgba.push_back(static_cast<std::uint8_t>(30 + y * 190 / height));
            picture.rgba.push_back(static_cast<std::uint8_t>(200 - (x + y) * 150 / (width + height)));
            picture.rgba.push_back(alpha ? static_cast<std::uint8_t>(std::min<std::uint32_t>(255, x * 320 / width)) : 255);
        }
    return picture;
}

// Drops every fourth byte and does no compositing, so a partly transparent pixel keeps its full
// colour here. Encoders without alpha are given these bytes.
Bytes RgbOf(const Picture& picture) {
    Bytes rgb;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) rgb.insert(rgb.end(), &picture.rgba[i], &picture.rgba[i] + 3);
    return rgb;
}

// Straight RGBA over the background, rounded to the nearest.
std::vector<Rgb> Composited(const std::uint8_t* rgba, std::size_t count, int channels, Rgb background) {
    std::vector<Rgb> out;
    auto over = [](unsigned alpha, unsigned colour, unsigned under) {
        // Adding 127, half of 255, before the division rounds to the nearest: alpha 128 with
        // colour 200 over 30 is (25600 + 3810 + 127) / 255 = 115. Alpha 0 gives exactly the
        // background and alpha 255 exactly the colour, which is what lets the lossless cases
        // demand a difference of 0.
        return static_cast<std::uint8_t>((alpha * colour + (255 - alpha) * under + 127) / 255);
    };
    // The pointer advances by `channels`, so the same loop serves RGBA and RGB data; with three
    // channels there is no alpha byte to read and the pixel counts as opaque. The pixels must be
    // contiguous: a buffer with padded rows has to be passed row by row, as LibHeifDecode does.
    for (std::size_t i = 0; i < count; ++i, rgba += channels) {
        const unsigned alpha = channels == 4 ? rgba[3] : 255;
        out.push_back({over(alpha, rgba[0], background.red), over(alpha, rgba[1], background.green),
                       over(alpha, rgba[2], background.blue)});
    }
    return out;
}

std::vector<Rgb> Composited(const Picture& picture, Rgb background) {
    return Composited(picture.rgba.data(), std::size_t{picture.width} * picture.height, 4, background);
}

// What one decode gave. Success is judged by the error alone, so after a failure `pixels` is empty
// although the sizes may already be filled in; tests assert ok() before they index the pixels.
struct Decoded {
    pixels::PictureError error;
    formats::PictureInfo info;
    std::uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;  // upright, the top row first
    bool ok() const { return !error.failed(); }
};

// Decodes through an open decoder, reading the BMP rows back top row first.
Decoded DecodeWith(PictureDecoder* decoder, Rgb background, Region region) {
    // The decoder is asked for its output size with the very request it then decodes, and the
    // buffer is made from that answer. The decoder is borrowed and stays open, so a caller can
    // decode a region and then the whole picture through it.
    Decoded result;
    result.info = decoder->Info();
    formats::DecodeRequest request;
    request.background = background;
    request.region = region;
    decoder->OutputSize(request, &result.width, &result.height);
    // Five spare bytes after each row's pixels, so a row 45 pixels wide takes 140 bytes. A decoder
    // that assumed tightly packed rows would put every row but the first in the wrong place.
    const std::size_t stride = std::size_t{result.width} * 3 + 5;  // padded rows
    // The filler value marks bytes nobody has written; the check after each row looks for it in
    // the padding.
    Bytes out(stride * result.height, 0xCD);
    if (!decoder->DecodeInto(request, out, stride, &result.error)) {
        // A decoder that returns false without setting an error is given one here. Otherwise ok()
        // would report success for a result with no pixels.
        if (!result.error.failed()) result.error = {PictureErrorCode::Damaged, "failed without a reason"};
        return result;
    }
    for (std::uint32_t y = 0; y < result.height; ++y) {
        // The buffer holds the bottom row first, so the picture's row y is buffer row height - 1 -
        // y: with 31 rows, row 0 is read from buffer row 30.
        const std::uint8_t* row = out.data() + (result.height - 1 - y) * stride;
        // The bytes of a pixel are stored blue, green, red, so they are read back in reverse to
        // fill an Rgb.
        for (std::uint32_t x = 0; x < result.width; ++x) result.pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        // Nothing is written past a row's pixels.
        EXPECT_TRUE(std::all_of(row + 3 * result.width, row + stride, [](std::uint8_t b) { return b == 0xCD; })) << "row " << y;
    }
    return result;
}

// Opens and decodes through the formats library.
Decoded Decode(const Bytes& file, Rgb background = kBackground, Region region = {}) {
    // Both ways to fail, at opening and at decoding, end in the same Decoded, so a test needs to
    // look in one place only. The default region asks for the whole picture.
    pixels::PictureError error;
    std::unique_ptr<PictureDecoder> decoder = PictureDecoder::Open(file, &error);
    if (decoder != nullptr) return DecodeWith(decoder.get(), background, region);
    Decoded refused;
    // A null decoder must count as a failure even if no error was set, so a missing reason is
    // replaced by one that says so.
    refused.error = error.failed() ? error : pixels::PictureError{PictureErrorCode::Damaged, "refused without a reason"};
    return refused;
}

// The largest difference of any channel of any pixel; the sizes must agree.
int MaxDifference(const std::vector<Rgb>& got, const std::vector<Rgb>& expected) {
    // An EXPECT does not leave the function, so differing sizes are caught again below. The answer
    // is then 256, one more than two bytes can differ by, and no tolerance accepts it. Two empty
    // pictures give 0, which proves nothing, so callers assert first that the decode succeeded.
    EXPECT_EQ(got.size(), expected.size());
    if (got.size() != expected.size()) return 256;
    int most = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        most = std::max({most, std::abs(got[i].red - expected[i].red), std::abs(got[i].green - expected[i].green),
                         std::abs(got[i].blue - expected[i].blue)});
    return most;
}

// The linear-light picture as sRGB codes it (what a picture tagged with the linear profile means).
std::vector<Rgb> LinearToSrgb(std::vector<Rgb> linear) {
    // The qualified name is needed: a plain LinearToSrgb would find this function, which takes a
    // whole picture, and not the fixture that converts one value.
    auto code = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(formats_test::LinearToSrgb(v))); };
    for (Rgb& pixel : linear) pixel = {code(pixel.red), code(pixel.green), code(pixel.blue)};
    return linear;
}

// The picture's colours as sRGB codes them when the picture is tagged with the linear profile.
Picture ConvertedToSrgb(Picture picture) {
    // Alpha, every fourth byte, is left alone because a colour profile does not describe it. The
    // result is still straight alpha and has to be composited afterwards: the curve is not linear,
    // so converting after blending with the sRGB background would give other colours.
    for (std::size_t i = 0; i < picture.rgba.size(); ++i)
        if (i % 4 != 3) picture.rgba[i] = static_cast<std::uint8_t>(std::lround(formats_test::LinearToSrgb(picture.rgba[i])));
    return picture;
}

// The same name gives the same path throughout a process, so a later write replaces the earlier
// file. Callers therefore read a file's bytes back before they write the next one of that name.
std::filesystem::path ScratchFile(const std::string& name) {
    // Named for the process: ctest runs the tests side by side.
    return std::filesystem::path(testing::TempDir()) / ("other_formats_" + std::to_string(getpid()) + "_" + name);
}

// Binary mode keeps every byte as stored. A file that cannot be opened yields an empty vector and
// no error, which then shows up as a refused decode.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- WebP ----

Bytes WebPOwned(std::uint8_t* data, std::size_t size) {
    // Copies the encoder's buffer into a vector and releases the original with libwebp's own
    // function, since libwebp allocated it. A null pointer with size 0 gives an empty file.
    Bytes file(data, data + size);
    WebPFree(data);
    return file;
}

// The four arguments of a variant pick one of libwebp's simple encoders, each of which takes the
// row length in bytes: width * 4 with alpha, width * 3 without. Quality 90 applies to the lossy
// ones. Lossless encoding may still change the colour under fully transparent pixels, which is
// harmless here because pictures are compared after compositing.
Bytes EncodeWebP(const Picture& picture, bool lossless, bool alpha) {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
    const Bytes rgb = RgbOf(picture);
    if (lossless)
        size = alpha ? WebPEncodeLosslessRGBA(picture.rgba.data(), width, height, width * 4, &data)
                     : WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &data);
    else
        size = alpha ? WebPEncodeRGBA(picture.rgba.data(), width, height, width * 4, 90, &data)
                     : WebPEncodeRGB(rgb.data(), width, height, width * 3, 90, &data);
    EXPECT_GT(size, 0u);
    return WebPOwned(data, size);
}

// libwebp's own decode of the file, over the background.
std::vector<Rgb> LibWebPDecode(const Bytes& file) {
    // The library returns straight RGBA with alpha 255 for files without transparency, so one
    // compositing path serves all variants. If it rejects the file, the empty result makes the
    // size check of MaxDifference fail.
    int width = 0, height = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    EXPECT_NE(rgba, nullptr);
    if (rgba == nullptr) return {};
    std::vector<Rgb> pixels = Composited(rgba, std::size_t(width) * height, 4, kBackground);
    WebPFree(rgba);
    return pixels;
}

struct WebPCase {
    const char* name;
    bool lossless, alpha;
    int toleranceAgainstSource;  // against the picture encoded; libwebp's own decode is matched exactly
};

// Lossless files must give back the source exactly; lossy ones may differ by up to 12 levels in a
// channel.
const WebPCase kWebPCases[] = {
    {"lossless", true, false, 0},
    {"lossless with alpha", true, true, 0},
    {"lossy", false, false, 12},
    {"lossy with alpha", false, true, 12},
};

TEST(WebPDecoder, EachVariantMatchesLibWebPAndTheSource) {
    // Both sides are odd and not multiples of 16, so lossy files end in partly used blocks and in
    // colour samples shared by fewer than four pixels, where edge handling goes wrong most easily.
    const Picture picture = Ramps(45, 31, true);
    for (const WebPCase& c : kWebPCases) {
        SCOPED_TRACE(c.name);
        const Picture source = c.alpha ? picture : Ramps(45, 31, false);
        const Bytes file = EncodeWebP(source, c.lossless, c.alpha);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_EQ(decoded.info.format, formats::Format::WebP);
        EXPECT_EQ(decoded.info.hasAlpha, c.alpha);
        ASSERT_EQ(decoded.width, 45u);
        ASSERT_EQ(decoded.height, 31u);
        // Two comparisons that catch different mistakes: exact agreement with libwebp shows the
        // decoder adds no error of its own, and the looser one against the source would also show
        // a mistake that both decodes share, such as a file encoded from the wrong bytes.
        EXPECT_EQ(MaxDifference(decoded.pixels, LibWebPDecode(file)), 0);
        const int difference = MaxDifference(decoded.pixels, Composited(source, kBackground));
        EXPECT_LE(difference, c.toleranceAgainstSource);
        std::printf("WebP %s: at most %d from the source\n", c.name, difference);
    }
}

// A two-frame animation whose first frame has a transparent border (the encoder keeps only the part that
// shows, so the frame is smaller than the canvas).
Bytes EncodeWebPAnimation(const Picture& first, const Picture& second) {
    WebPAnimEncoderOptions options;
    EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(static_cast<int>(first.width), static_cast<int>(first.height), &options);
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    // Lossless frames let the test compare the first frame exactly.
    config.lossless = 1;
    int timestamp = 0;
    for (const Picture* frame : {&first, &second}) {
        WebPPicture pic;
        EXPECT_TRUE(WebPPictureInit(&pic));
        // Makes the import keep full ARGB pixels. Without it libwebp would convert them to YUV
        // with halved colour resolution on import, and the loss would be there before the lossless
        // encoder ran.
        pic.use_argb = 1;
        pic.width = static_cast<int>(frame->width);
        pic.height = static_cast<int>(frame->height);
        EXPECT_TRUE(WebPPictureImportRGBA(&pic, frame->rgba.data(), static_cast<int>(frame->width) * 4));
        // Timestamps are start times in milliseconds, and a frame lasts until the next one starts:
        // the first is shown from 0 to 100, the second from 100 to 200. The picture may be freed
        // as soon as it has been added.
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &pic, timestamp, &config));
        WebPPictureFree(&pic);
        timestamp += 100;
    }
    // A null frame ends the sequence; its timestamp, 200, gives the last frame its duration. It
    // has to come before the assembly.
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &assembled));
    // The bytes are copied out before the assembled data is cleared, because the library owns that
    // buffer.
    Bytes file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPAnimEncoderDelete(encoder);
    return file;
}

TEST(WebPDecoder, AnAnimationShowsItsFirstFrameOnTheCanvas) {
    Picture first = Ramps(40, 28, true);
    // Clears all four bytes of the border pixels, leaving columns 6 to 32 and rows 4 to 24, a part
    // of 27 x 21 at (6, 4). Both offsets are even, as frame offsets in WebP have to be. Alpha at
    // column 6 is already 6 * 320 / 40 = 48, so the part that shows really starts there.
    for (std::uint32_t y = 0; y < first.height; ++y)
        for (std::uint32_t x = 0; x < first.width; ++x)
            if (x < 6 || y < 4 || x >= 33 || y >= 25) std::memset(first.rgba.data() + (y * first.width + x) * 4, 0, 4);
    Picture second = Ramps(40, 28, false);
    // This reverses bytes, not pixels, so each pixel's channels are turned round too: the old
    // alpha of 255 becomes red and the old red becomes alpha. The second frame thus looks nothing
    // like the first, and a decoder that showed it would fail the comparison.
    std::reverse(second.rgba.begin(), second.rgba.end());
    const Bytes file = EncodeWebPAnimation(first, second);
    const Decoded decoded = Decode(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
    EXPECT_TRUE(decoded.info.hasAlpha);
    ASSERT_EQ(decoded.width, 40u);
    ASSERT_EQ(decoded.height, 28u);
    // Exact, border included: if the smaller frame were placed at the canvas's corner, or the
    // canvas cut down to the frame, the sizes or the pixels would disagree.
    EXPECT_EQ(MaxDifference(decoded.pixels, Composited(first, kBackground)), 0);
}

// Puts the profile into a finished file without encoding the picture again. The 1 passed to both
// calls makes the mux copy its input, so neither vector has to outlive the calls. Assembling also
// writes the extended header that a file with a profile needs, even when the input was a simple
// one.
Bytes WithIccpChunk(const Bytes& file, const Bytes& profile) {
    const WebPData image{file.data(), file.size()}, icc{profile.data(), profile.size()};
    WebPMux* mux = WebPMuxCreate(&image, 1);
    EXPECT_NE(mux, nullptr);
    EXPECT_EQ(WebPMuxSetChunk(mux, "ICCP", &icc, 1), WEBP_MUX_OK);
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    Bytes tagged(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return tagged;
}

TEST(WebPDecoder, AnIccpProfileIsConvertedToSrgb) {
    const Picture opaque = Ramps(32, 20, false), translucent = Ramps(32, 20, true);
    Picture turned = opaque;
    std::reverse(turned.rgba.begin(), turned.rgba.end());
    const struct {
        const char* name;
        Bytes file;
        // A reference to a picture declared above the table, so those pictures have to live as
        // long as the table does.
        const Picture& shown;
    } kTagged[] = {
        {"opaque", EncodeWebP(opaque, true, false), opaque},
        {"with alpha", EncodeWebP(translucent, true, true), translucent},
        {"an animation's first frame", EncodeWebPAnimation(translucent, turned), translucent},
    };
    for (const auto& c : kTagged) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(WithIccpChunk(c.file, formats_test::LinearRgbProfile()));
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_TRUE(decoded.info.hasColourProfile);
        // The profile's colours are converted, then composited over the (sRGB) background.
        const int difference = MaxDifference(decoded.pixels, Composited(ConvertedToSrgb(c.shown), kBackground));
        // Two levels are allowed because the colours are rounded once by the conversion and again
        // by the compositing.
        EXPECT_LE(difference, 2);
        std::printf("WebP %s with a linear profile: at most %d from sRGB\n", c.name, difference);
    }
}

// ---- GIF ----

struct GifFrame {
    // A frame's place on the screen and how it is stored. A transparent index of -1 means none,
    // which is also giflib's value for it, so it can be handed on unchanged.
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false, localColours = false;
    int transparentIndex = -1;
};

// Colour i of the global table, and of a local one (which differs).
Rgb GifColour(int index, bool local) {
    // The casts wrap modulo 256: index 100 has global blue 700 - 512 = 188 and local green 300 -
    // 256 = 44. Red is the index in one table and 255 minus the index in the other; these are
    // never equal, so a pixel looked up in the wrong table always differs.
    return local ? Rgb{static_cast<std::uint8_t>(255 - index), static_cast<std::uint8_t>(index * 3), 77}
                 : Rgb{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(255 - index),
                       static_cast<std::uint8_t>(index * 7)};
}

// The steps 3 and 5 make neighbours across and down differ, so a picture shifted by a row or a
// column is noticed. The sum wraps modulo 256: (80, 10) gives 290 - 256 = 34.
std::uint8_t GifIndex(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x * 3 + y * 5); }

// giflib copies the colours into the new map, so the local array may go. The caller owns the map
// and frees it with GifFreeMapObject.
ColorMapObject* GifColourMap(bool local) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        const Rgb c = GifColour(i, local);
        colours[i] = {c.red, c.green, c.blue};
    }
    return GifMakeMapObject(256, colours);
}

// giflib's output callback: the vector given to EGifOpen comes back as UserData. The return value
// is the number of bytes taken, and anything less than `count` would be treated as a write error.
int AppendToBytes(GifFileType* gif, const GifByteType* data, int count) {
    Bytes& file = *static_cast<Bytes*>(gif->UserData);
    file.insert(file.end(), data, data + count);
    return count;
}

// A GIF of a screen and its frames (the first is the one shown), written with giflib.
Bytes EncodeGif(std::uint32_t screenWidth, std::uint32_t screenHeight, const std::vector<GifFrame>& frames) {
    // The encoder holds a pointer to this vector and appends to it until it is closed, so the file
    // is complete only after EGifCloseFile.
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, AppendToBytes, &error);
    EXPECT_NE(gif, nullptr);
    // Selects the 89a version, the one that has the control extensions written below.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = GifColourMap(false);
    ColorMapObject* local = GifColourMap(true);
    EXPECT_EQ(EGifPutScreenDesc(gif, static_cast<int>(screenWidth), static_cast<int>(screenHeight), 8, 0, global), GIF_OK);
    for (const GifFrame& frame : frames) {
        // giflib replaces the previous frame's local colour table without freeing it.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
        // Written for every frame, even one without transparency. GifClaimingHugeFrame counts on
        // these eight bytes when it works out where the frame's descriptor starts. The delay is in
        // hundredths of a second, so 10 is a tenth of a second.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, frame.transparentIndex};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, static_cast<int>(frame.left), static_cast<int>(frame.top),
                                   static_cast<int>(frame.width), static_cast<int>(frame.height), frame.interlaced,
                                   frame.localColours ? local : nullptr),
                  GIF_OK);
        // An interlaced frame stores every eighth row from 0, every eighth from 4, every fourth from 2,
        // then every second from 1.
        std::vector<std::uint32_t> rows;
        const std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        // giflib writes lines in the order they are given and only records the interlaced flag, so
        // the order is worked out here. Nineteen rows come as 0, 8, 16, then 4, 12, then 2, 6, 10,
        // 14, 18, then the nine odd rows, and each row appears once.
        for (int pass = 0; pass < (frame.interlaced ? 4 : 1); ++pass)
            for (std::uint32_t y = frame.interlaced ? starts[pass] : 0; y < frame.height; y += frame.interlaced ? steps[pass] : 1)
                rows.push_back(y);
        // The first frame is recognised by its address in the vector, hence the loop by reference.
        // A shift of 11 columns adds 33 to each index of a later frame.
        const std::uint32_t shift = &frame == &frames.front() ? 0 : 11;  // later frames differ from the first
        for (std::uint32_t y : rows) {
            std::vector<GifPixelType> line;
            for (std::uint32_t x = 0; x < frame.width; ++x) line.push_back(GifIndex(x + shift, y));
            EXPECT_EQ(EGifPutLine(gif, line.data(), static_cast<int>(frame.width)), GIF_OK);
        }
    }
    // Writes the trailer and frees the encoder, so `gif` must not be used after this. The two
    // colour maps are still this function's to free, since giflib worked with copies.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return file;
}

// What a viewer shows of the first frame on the screen.
std::vector<Rgb> GifScreen(std::uint32_t screenWidth, std::uint32_t screenHeight, const GifFrame& frame) {
    // Built from the same index and colour rules as the file, without any decoder. It composites
    // over kBackground, so the decode it is compared with has to use that default background.
    std::vector<Rgb> screen;
    for (std::uint32_t y = 0; y < screenHeight; ++y)
        for (std::uint32_t x = 0; x < screenWidth; ++x) {
            const bool inside = x >= frame.left && x < frame.left + frame.width && y >= frame.top && y < frame.top + frame.height;
            // Coordinates are taken relative to the frame, and -1 marks a place the frame does not
            // cover. That is tested separately from the transparent index, because a frame without
            // one also holds -1 there.
            const int index = inside ? GifIndex(x - frame.left, y - frame.top) : -1;
            screen.push_back(index < 0 || index == frame.transparentIndex ? kBackground : GifColour(index, frame.localColours));
        }
    return screen;
}

struct GifCase {
    const char* name;
    std::uint32_t screenWidth, screenHeight;
    GifFrame frame;
    bool secondFrame;
    // Whether the decoder should report transparency: it does when the frame names a transparent
    // index, and also when the frame leaves part of the screen uncovered, since the background
    // shows there.
    bool hasAlpha;
};

const GifCase kGifCases[] = {
    {"the whole screen, global colours", 23, 17, {0, 0, 23, 17, false, false, -1}, false, false},
    {"interlaced, 19 rows (every pass partly filled)", 21, 19, {0, 0, 21, 19, true, false, -1}, false, false},
    {"a local colour table and a transparent index", 24, 16, {0, 0, 24, 16, false, true, 7}, true, true},
    {"a frame placed inside the screen", 30, 20, {5, 3, 12, 9, true, false, -1}, true, true},
    {"a frame reaching past the screen grows it", 10, 8, {4, 2, 12, 9, false, false, 40}, false, true},
};

TEST(GifDecoder, TheFirstFrameIsShownOnItsScreen) {
    for (const GifCase& c : kGifCases) {
        SCOPED_TRACE(c.name);
        std::vector<GifFrame> frames{c.frame};
        // The second frame covers the whole screen and has no transparent index, so drawing it as
        // well, or instead, would change the picture.
        if (c.secondFrame) frames.push_back({0, 0, c.screenWidth, c.screenHeight, false, false, -1});
        const Bytes file = EncodeGif(c.screenWidth, c.screenHeight, frames);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_EQ(decoded.info.format, formats::Format::Gif);
        EXPECT_EQ(decoded.info.hasAlpha, c.hasAlpha);
        // The shown size reaches to the frame's far edges if they lie beyond the screen: the last
        // case has a 10 x 8 screen and a 12 x 9 frame at (4, 2), which gives 16 x 11.
        const std::uint32_t width = std::max(c.screenWidth, c.frame.left + c.frame.width),
                            height = std::max(c.screenHeight, c.frame.top + c.frame.height);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        EXPECT_EQ(MaxDifference(decoded.pixels, GifScreen(width, height, c.frame)), 0);
    }
}

// ---- TIFF ----

struct TiffLayout {
    // One way to store a picture. The defaults describe plain 8-bit RGB, so a case names only what
    // differs, in the order of the fields, as designated initializers require. `samples` has to
    // count the alpha sample too: 4 for RGBA, 2 for grey with alpha.
    const char* name;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t alpha = 0;  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA, 0 for none
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    Bytes profile{};
};

// Writes the picture with libtiff: grey takes the red channel, a palette the index red / 8 (whose
// colours are the grey ramp's), 16 bits the 8-bit value times 257, associated alpha premultiplied.
Bytes EncodeTiff(const Picture& picture, const TiffLayout& layout) {
    // The file goes through the disk because libtiff is opened by path here; the bytes are read
    // back once it has been closed.
    const std::filesystem::path path = ScratchFile("written.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.alpha != 0) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &layout.alpha);
    if (!layout.profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(layout.profile.size()), layout.profile.data());
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // TIFF colour tables hold 16-bit values, hence the factor 257. Entry i is the grey i * 8,
        // held at 255 from entry 32 on. The pixels use entries up to 255 / 8 = 31 at most, so the
        // largest grey shown is 248.
        for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = static_cast<std::uint16_t>(std::min(255, i * 8) * 257);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK;
    const bool palette = layout.photometric == PHOTOMETRIC_PALETTE;
    const std::uint32_t bytesPerSample = layout.bits / 8;
    // The samples of every pixel, interleaved, as 8- or 16-bit values.
    std::vector<std::uint16_t> samples;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            const unsigned alpha = p[3];
            auto value = [&](unsigned v) {
                // Premultiplying is done on the 8-bit value, rounded to the nearest, before any
                // widening: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. It applies to
                // colours only; the alpha sample is added below unchanged.
                if (layout.alpha == EXTRASAMPLE_ASSOCALPHA) v = (v * alpha + 127) / 255;
                // The factor 257 repeats the byte in both halves, so 255 becomes 65535 and the
                // high byte alone gives the 8-bit value back.
                return static_cast<std::uint16_t>(layout.bits == 16 ? v * 257 : v);
            };
            if (palette) samples.push_back(static_cast<std::uint16_t>(p[0] / 8));
            else if (grey) samples.push_back(value(p[0]));
            else for (int c = 0; c < 3; ++c) samples.push_back(value(p[c]));
            if (layout.alpha != 0) samples.push_back(static_cast<std::uint16_t>(layout.bits == 16 ? alpha * 257 : alpha));
        }
    // Collects `count` samples, starting at `first` and moving `step` samples each time: a step of
    // 1 takes interleaved pixels, and a step of the samples per pixel takes a single plane. 16-bit
    // values are copied in the machine's byte order, which is what libtiff expects from a caller.
    auto sampleBytes = [&](std::size_t first, std::size_t count, std::size_t step) {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t v = samples[first + i * step];
            if (bytesPerSample == 2) bytes.insert(bytes.end(), {0, 0}), std::memcpy(&bytes[bytes.size() - 2], &v, 2);
            else bytes.push_back(static_cast<std::uint8_t>(v));
        }
        return bytes;
    };
    const std::uint32_t perPixel = layout.samples;
    if (layout.tiled) {
        // Tile sides have to be multiples of 16. A picture of 37 x 23 then takes three by two
        // tiles, of which the right ones hold 5 columns of the picture and the lower ones 7 rows.
        const std::uint32_t tile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
        for (std::uint32_t ty = 0; ty < picture.height; ty += tile)
            for (std::uint32_t tx = 0; tx < picture.width; tx += tile) {
                // A tile is always written at its full size, so the part past the picture's edge
                // is filled with zeros. Black at the right or bottom of a decoded picture would
                // mean that this filling was shown.
                Bytes tileBytes(std::size_t{tile} * tile * perPixel * bytesPerSample, 0);
                for (std::uint32_t y = ty; y < std::min(ty + tile, picture.height); ++y) {
                    const std::uint32_t count = std::min(tile, picture.width - tx);
                    const Bytes row = sampleBytes((std::size_t{y} * picture.width + tx) * perPixel, count * perPixel, 1);
                    // Rows within the tile are a full tile width apart even where the picture
                    // fills only part of them; using the copied row's length instead would slant
                    // the edge tiles.
                    std::memcpy(&tileBytes[std::size_t{y - ty} * tile * perPixel * bytesPerSample], row.data(), row.size());
                }
                // Samples are interleaved and go to plane 0, so a tiled layout has to keep its
                // planes together.
                EXPECT_GT(TIFFWriteTile(tiff, tileBytes.data(), tx, ty, 0, 0), 0);
            }
    } else {
        // Seven rows do not divide the heights used: 23 rows give three full strips and a last one
        // of 2, which tests a short final strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7u);
        // Planes apart: each sample's plane whole, one after the other.
        const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
        for (std::uint16_t s = 0; s < (separate ? perPixel : 1); ++s)
            for (std::uint32_t y = 0; y < picture.height; ++y) {
                const std::size_t first = std::size_t{y} * picture.width * perPixel;
                Bytes row = separate ? sampleBytes(first + s, picture.width, perPixel)
                                     : sampleBytes(first, std::size_t{picture.width} * perPixel, 1);
                EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, s), 1);
            }
    }
    // Closing writes the last strip and the directory, so it must come before the file is read.
    // The directory thus ends up after the pixels, and the case of a TIFF cut short relies on
    // that.
    TIFFClose(tiff);
    return ReadFile(path);
}

// What the written picture shows (before any orientation).
Picture TiffShown(const Picture& picture, const TiffLayout& layout) {
    // Repeats on the source what EncodeTiff does to it. A palette index keeps only steps of eight,
    // so red 45 becomes 5 and is shown as 40. Without an alpha sample the colours were written as
    // they are, with no compositing, so such pixels count as opaque.
    Picture shown = picture;
    for (std::size_t i = 0; i < shown.rgba.size(); i += 4) {
        std::uint8_t* p = &shown.rgba[i];
        if (layout.photometric == PHOTOMETRIC_PALETTE) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::min(255, p[0] / 8 * 8));
        if (layout.photometric == PHOTOMETRIC_MINISBLACK) p[1] = p[2] = p[0];
        if (layout.alpha == 0) p[3] = 255;
    }
    return shown;
}

const TiffLayout kTiffLayouts[] = {
    {.name = "8-bit RGB"},
    {.name = "8-bit RGB, LZW", .compression = COMPRESSION_LZW},
    {.name = "8-bit RGB, deflate, planes apart", .planar = PLANARCONFIG_SEPARATE, .compression = COMPRESSION_ADOBE_DEFLATE},
    {.name = "8-bit RGB, tiled (partial tiles at the edges)", .tiled = true},
    {.name = "16-bit RGB", .bits = 16},
    {.name = "RGBA, unassociated alpha", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA},
    {.name = "RGBA, associated (premultiplied) alpha", .samples = 4, .alpha = EXTRASAMPLE_ASSOCALPHA},
    {.name = "16-bit RGBA, unassociated alpha, LZW", .samples = 4, .bits = 16, .alpha = EXTRASAMPLE_UNASSALPHA,
     .compression = COMPRESSION_LZW},
    {.name = "8-bit grey", .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1},
    {.name = "8-bit grey, unassociated alpha", .photometric = PHOTOMETRIC_MINISBLACK, .samples = 2,
     .alpha = EXTRASAMPLE_UNASSALPHA},
    {.name = "8-bit palette", .photometric = PHOTOMETRIC_PALETTE, .samples = 1},
};

TEST(TiffDecoder, EachLayoutShowsThePictureWritten) {
    // The source has alpha for all layouts, so those without an alpha sample also show that its
    // colours come through unblended.
    const Picture picture = Ramps(37, 23, true);
    for (const TiffLayout& layout : kTiffLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes file = EncodeTiff(picture, layout);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_EQ(decoded.info.format, formats::Format::Tiff);
        EXPECT_EQ(decoded.info.hasAlpha, layout.alpha != 0);
        ASSERT_EQ(decoded.width, 37u);
        ASSERT_EQ(decoded.height, 23u);
        // Premultiplying rounds once more: one level at most.
        EXPECT_LE(MaxDifference(decoded.pixels, Composited(TiffShown(picture, layout), kBackground)), layout.alpha != 0 ? 1 : 0);
    }
}

// libtiff's own decode, upright as its RGBA reader turns it (which it does right for orientations 1-4).
std::vector<Rgb> LibTiffDecode(const Bytes& file) {
    const std::filesystem::path path = ScratchFile("read.tif");
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before libtiff opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // Asks for the top row first; libtiff's plain RGBA call would start at the bottom. The last
    // argument makes it stop at an error. Alpha is dropped from the result, so this helper suits
    // opaque pictures only.
    EXPECT_TRUE(TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1));
    TIFFClose(tiff);
    std::vector<Rgb> pixels;
    for (std::uint32_t p : raster)
        pixels.push_back({static_cast<std::uint8_t>(TIFFGetR(p)), static_cast<std::uint8_t>(TIFFGetG(p)), static_cast<std::uint8_t>(TIFFGetB(p))});
    return pixels;
}

// The stored 3 x 2 picture
//   0 1 2
//   3 4 5
// (pixel n has red 40 n) as each Orientation value asks it to be shown.
struct OrientationCase {
    std::uint16_t orientation;
    // The expected pixel numbers, one inner vector for each shown row. Values 5 to 8 swap the
    // sides, so those have three rows of two.
    std::vector<std::vector<int>> upright;
};

const OrientationCase kOrientations[] = {
    {1, {{0, 1, 2}, {3, 4, 5}}},      {2, {{2, 1, 0}, {5, 4, 3}}},      {3, {{5, 4, 3}, {2, 1, 0}}},
    {4, {{3, 4, 5}, {0, 1, 2}}},      {5, {{0, 3}, {1, 4}, {2, 5}}},    {6, {{3, 0}, {4, 1}, {5, 2}}},
    {7, {{5, 2}, {4, 1}, {3, 0}}},    {8, {{2, 5}, {1, 4}, {0, 3}}},
};

TEST(TiffDecoder, EveryOrientationComesOutUpright) {
    Picture numbered{3, 2, {}};
    // The largest red is 40 * 5 = 200, which fits a byte. The picture is stored uncompressed, so
    // dividing a decoded red by 40 gives the pixel's number back exactly.
    for (int n = 0; n < 6; ++n) numbered.rgba.insert(numbered.rgba.end(), {static_cast<std::uint8_t>(40 * n), 9, 99, 255});
    for (const OrientationCase& c : kOrientations) {
        SCOPED_TRACE(c.orientation);
        const TiffLayout layout{.name = "numbered", .orientation = c.orientation};
        const Bytes file = EncodeTiff(numbered, layout);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_EQ(decoded.info.orientation, c.orientation);
        // The sizes are checked before the pixels, since a decoder that forgot to swap the sides
        // would otherwise be read as a scrambled picture.
        ASSERT_EQ(decoded.height, c.upright.size());
        ASSERT_EQ(decoded.width, c.upright[0].size());
        std::vector<std::vector<int>> shown(decoded.height);
        for (std::uint32_t y = 0; y < decoded.height; ++y)
            for (std::uint32_t x = 0; x < decoded.width; ++x) shown[y].push_back(decoded.pixels[y * decoded.width + x].red / 40);
        EXPECT_EQ(shown, c.upright);
        if (c.orientation <= 4) {
            EXPECT_EQ(MaxDifference(decoded.pixels, LibTiffDecode(file)), 0);
        }
    }
}

TEST(TiffDecoder, AnIccProfileIsConvertedToSrgb) {
    const Picture picture = Ramps(30, 18, true);  // the layouts without alpha leave it out
    const TiffLayout tagged[] = {
        {.name = "RGB, linear profile", .profile = formats_test::LinearRgbProfile()},
        {.name = "grey, linear grey profile", .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1,
         .profile = formats_test::LinearGreyProfile()},
        {.name = "RGBA, linear profile", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA,
         .profile = formats_test::LinearRgbProfile()},
    };
    for (const TiffLayout& layout : tagged) {
        SCOPED_TRACE(layout.name);
        const Decoded decoded = Decode(EncodeTiff(picture, layout));
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_TRUE(decoded.info.hasColourProfile);
        // The order of the helpers matters: TiffShown first turns the picture into what was
        // stored, grey included, then the colours are converted, and only then is the result
        // blended with the sRGB background.
        const int difference =
            MaxDifference(decoded.pixels, Composited(ConvertedToSrgb(TiffShown(picture, layout)), kBackground));
        EXPECT_LE(difference, 2);
        std::printf("TIFF %s: at most %d from sRGB\n", layout.name, difference);
    }
}

// ---- HEIF ----

heif_error AppendHeif(heif_context*, const void* data, size_t size, void* userdata) {
    // libheif's output callback: it may be called with the file in pieces, so the data is
    // appended. `userdata` is the vector passed to heif_context_write.
    Bytes& file = *static_cast<Bytes*>(userdata);
    file.insert(file.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The picture encoded by libheif (x265 for HEVC, aom for AV1), with the orientation written as the
// file's rotation and mirroring boxes.
Bytes EncodeHeif(const Picture& picture, heif_compression_format codec, bool alpha, int orientation,
                 const Bytes& profile = {}) {
    heif_image* image = nullptr;
    EXPECT_EQ(heif_image_create(static_cast<int>(picture.width), static_cast<int>(picture.height), heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image).code,
              heif_error_Ok);
    EXPECT_EQ(heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(picture.width),
                                   static_cast<int>(picture.height), 8).code,
              heif_error_Ok);
    // libheif chooses the row length and may pad its rows, so each pixel's address is computed
    // from the stride it reports and not from the width. Without alpha only three of the source's
    // four bytes are copied.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            std::memcpy(plane + std::size_t(y) * stride + x * channels, picture.At(x, y), channels);
    // The type "prof" marks an unrestricted ICC profile in the file's colour box. The profile is
    // only attached; the pixels stay as they are.
    if (!profile.empty()) heif_image_set_raw_color_profile(image, "prof", profile.data(), profile.size());
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context, codec, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif's orientation values are numbered like those of EXIF, 1 to 8, so the number can be
    // cast directly. The stored pixels are not turned.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    const heif_error encoded = heif_context_encode_image(context, image, encoder, options, nullptr);
    EXPECT_EQ(encoded.code, heif_error_Ok) << encoded.message;
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    Bytes file;
    heif_writer writer{1, AppendHeif};
    // Nothing reaches the vector before this call, which hands over the whole file through
    // AppendHeif. The context must still be alive here, as it holds the encoded image.
    EXPECT_EQ(heif_context_write(context, &writer, &file).code, heif_error_Ok);
    heif_context_free(context);
    heif_image_release(image);
    return file;
}

// libheif's own decode of the primary image, with the file's transformations, over the background.
std::vector<Rgb> LibHeifDecode(const Bytes& file, std::uint32_t* width, std::uint32_t* height) {
    heif_context* context = heif_context_alloc();
    // The context reads straight from the caller's bytes, so the vector must stay alive and
    // unchanged until the context is freed.
    EXPECT_EQ(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    heif_image* image = nullptr;
    // Null options leave the library's defaults in place, under which the file's rotation and
    // mirroring are applied. The sizes are therefore taken from the decoded image below, not from
    // the handle.
    EXPECT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    *width = static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved));
    *height = static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved));
    std::vector<Rgb> pixels;
    for (std::uint32_t y = 0; y < *height; ++y) {
        // Composited row by row, since the decoded rows may be padded to a longer stride.
        const std::vector<Rgb> row = Composited(plane + std::size_t(y) * stride, *width, alpha ? 4 : 3, kBackground);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return pixels;
}

// The picture as an EXIF orientation shows it, over the background.
std::vector<Rgb> Oriented(const Picture& picture, int orientation, std::uint32_t* width, std::uint32_t* height) {
    // The orientations from 5 on turn the picture by a quarter or transpose it, so width and
    // height change places.
    const bool turned = orientation >= 5;
    *width = turned ? picture.height : picture.width;
    *height = turned ? picture.width : picture.height;
    const std::vector<Rgb> stored = Composited(picture, kBackground);
    std::vector<Rgb> shown;
    // The last column and row, not the sizes, so that w - u mirrors column 0 to the far edge and
    // stays inside the picture.
    const std::uint32_t w = picture.width - 1, h = picture.height - 1;
    for (std::uint32_t v = 0; v < *height; ++v)
        for (std::uint32_t u = 0; u < *width; ++u) {
            // Goes backwards, from a shown place (u, v) to the stored pixel (x, y), so each shown
            // pixel is filled exactly once. With orientation 6 and a stored 48 x 32 picture, the
            // shown top right corner (31, 0) reads x = 0, y = 31 - 31 = 0: the stored top left
            // corner has moved to the right, a clockwise turn.
            std::uint32_t x = u, y = v;
            switch (orientation) {
                case 2: x = w - u; break;
                case 3: x = w - u; y = h - v; break;
                case 4: y = h - v; break;
                case 5: x = v; y = u; break;
                case 6: x = v; y = h - u; break;
                case 7: x = w - v; y = h - u; break;
                case 8: x = w - v; y = u; break;
                default: break;
            }
            shown.push_back(stored[std::size_t{y} * picture.width + x]);
        }
    return shown;
}

struct HeifCase {
    const char* name;
    heif_compression_format codec;
    bool alpha;
    int orientation;
    int toleranceAgainstSource;  // libheif's own decode is matched exactly
};

const HeifCase kHeifCases[] = {
    {"HEIC (x265)", heif_compression_HEVC, false, 1, 12},
    {"HEIC with alpha", heif_compression_HEVC, true, 1, 12},
    {"HEIC turned 90 clockwise (irot)", heif_compression_HEVC, false, 6, 12},
    {"HEIC transposed (irot and imir)", heif_compression_HEVC, false, 5, 12},
    {"AVIF (aom)", heif_compression_AV1, false, 1, 12},
    {"AVIF with alpha", heif_compression_AV1, true, 1, 12},
    {"AVIF mirrored (imir)", heif_compression_AV1, false, 2, 12},
    {"AVIF turned 180 (irot)", heif_compression_AV1, true, 3, 12},
};

TEST(HeifDecoder, EachCodecAndTransformationMatchesLibHeif) {
    const Picture picture = Ramps(48, 32, true);
    for (const HeifCase& c : kHeifCases) {
        SCOPED_TRACE(c.name);
        if (!heif_have_encoder_for_format(c.codec) || !heif_have_decoder_for_format(c.codec)) {
            // A missing codec counts as a failure and is not skipped, but the loop goes on so that
            // the other codec's cases still run.
            ADD_FAILURE() << "this system's libheif lacks the codec";
            continue;
        }
        const Picture source = c.alpha ? picture : Ramps(48, 32, false);
        const Bytes file = EncodeHeif(source, c.codec, c.alpha, c.orientation);
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_EQ(decoded.info.format, formats::Format::Heif);
        EXPECT_EQ(decoded.info.hasAlpha, c.alpha);
        std::uint32_t width = 0, height = 0;
        // The sizes are checked twice, against libheif's decode here and against the orientation
        // worked out by Oriented below. The second check would notice if the file's boxes did not
        // mean the turn that was asked for.
        const std::vector<Rgb> own = LibHeifDecode(file, &width, &height);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        EXPECT_EQ(MaxDifference(decoded.pixels, own), 0);
        const std::vector<Rgb> shown = Oriented(source, c.orientation, &width, &height);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        const int difference = MaxDifference(decoded.pixels, shown);
        EXPECT_LE(difference, c.toleranceAgainstSource);
        std::printf("%s: at most %d from the source\n", c.name, difference);
    }
}

TEST(HeifDecoder, AnIccProfileIsConvertedToSrgb) {
    const Picture picture = Ramps(40, 24, false);
    for (heif_compression_format codec : {heif_compression_HEVC, heif_compression_AV1}) {
        SCOPED_TRACE(codec == heif_compression_HEVC ? "HEIC" : "AVIF");
        const Bytes file = EncodeHeif(picture, codec, false, 1, formats_test::LinearRgbProfile());
        const Decoded decoded = Decode(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        EXPECT_TRUE(decoded.info.hasColourProfile);
        std::uint32_t width = 0, height = 0;
        // Compared with libheif's decode and not with the source, so the codec's losses do not
        // count and only the conversion is measured. LibHeifDecode has already blended with the
        // background, which would spoil the conversion of a translucent picture; this one is
        // opaque.
        const int difference = MaxDifference(decoded.pixels, LinearToSrgb(LibHeifDecode(file, &width, &height)));
        EXPECT_LE(difference, 2);
        std::printf("HEIF with a linear profile: at most %d from libheif's decode in sRGB\n", difference);
    }
}

// ---- All four formats ----

// A part of the picture is the same pixels as that part of the whole, decoded by the same decoder
// one after the other.
TEST(OtherFormats, ARegionIsThatPartOfTheWholePicture) {
    const Picture picture = Ramps(36, 26, true);
    // Turning the stored 36 x 26 picture shows it as 26 x 36, so the region has to be taken in the
    // upright picture and not in the stored rows.
    const TiffLayout turned{.name = "turned 90 clockwise", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA, .orientation = 6};
    const std::pair<const char*, Bytes> files[] = {
        {"WebP lossless", EncodeWebP(picture, true, true)},
        {"WebP, the straight path", EncodeWebP(Ramps(36, 26, false), false, false)},
        {"GIF", EncodeGif(36, 26, {{4, 3, 25, 20, true, false, 9}})},
        {"TIFF", EncodeTiff(picture, turned)},
        {"HEIC", EncodeHeif(picture, heif_compression_HEVC, true, 8)},
    };
    // The region ends at column 18 and row 18, inside both the 36 x 26 pictures and those turned
    // to 26 x 36. Its odd corner falls between the two-pixel colour samples of lossy files, where
    // a cut made before the colours are widened would differ from the whole picture.
    const Region region{5, 7, 13, 11};
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        pixels::PictureError error;
        const std::unique_ptr<PictureDecoder> decoder = PictureDecoder::Open(file, &error);
        ASSERT_NE(decoder, nullptr) << error.reason;
        // The region is decoded first, as the declarations run in order. The whole picture after
        // it thus also shows that a partial decode leaves the decoder usable and nothing behind.
        const Decoded part = DecodeWith(decoder.get(), kBackground, region), whole = DecodeWith(decoder.get(), kBackground, {});
        ASSERT_TRUE(whole.ok()) << whole.error.reason;
        ASSERT_TRUE(part.ok()) << part.error.reason;
        ASSERT_EQ(part.width, region.width);
        ASSERT_EQ(part.height, region.height);
        std::vector<Rgb> cut;
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y)
            for (std::uint32_t x = region.x; x < region.x + region.width; ++x) cut.push_back(whole.pixels[y * whole.width + x]);
        EXPECT_EQ(MaxDifference(part.pixels, cut), 0);
    }
}

TEST(OtherFormats, TransparencyShowsTheBackgroundAskedFor) {
    const Picture picture = Ramps(20, 12, true);  // column 0 fully transparent, the right ones opaque
    const std::pair<const char*, Bytes> files[] = {
        {"WebP", EncodeWebP(picture, true, true)},
        {"TIFF", EncodeTiff(picture, {.name = "RGBA", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA})},
        {"AVIF", EncodeHeif(picture, heif_compression_AV1, true, 1)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        // Black and white are the extremes, and the third has three different channels, so a fixed
        // background or swapped channels would show.
        for (Rgb background : {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{250, 10, 120}}) {
            const Decoded decoded = Decode(file, background);
            ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
            for (std::uint32_t y = 0; y < decoded.height; ++y) {
                // The first pixel of each row has alpha 0 and must be the background itself. One
                // level is allowed because the alpha of the AVIF file is coded with loss.
                const Rgb left = decoded.pixels[y * decoded.width];
                EXPECT_LE(MaxDifference({left}, {background}), 1) << "row " << y;
            }
            const Rgb right = decoded.pixels[decoded.width - 1];
            const std::uint8_t* source = picture.At(picture.width - 1, 0);
            // The last column is opaque, since 19 * 320 / 20 = 304 is held to 255, so it must keep
            // its own colour whatever the background.
            EXPECT_LE(MaxDifference({right}, {Rgb{source[0], source[1], source[2]}}), 12);
        }
    }
}

// Files ImageMagick writes, each decoded as ImageMagick itself decodes it (through the same libraries;
// its 16-bit pipeline rounds where libtiff and libheif's 8-bit output truncate: one level at most).
TEST(OtherFormats, FilesImageMagickWritesAreRead) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Written {
        const char* extension;
        int tolerance;
    };
    // The largest difference allowed for each format.
    const Written kWritten[] = {{"webp", 0}, {"gif", 0}, {"tif", 1}, {"heic", 1}, {"avif", 1}};
    for (const Written& w : kWritten) {
        SCOPED_TRACE(w.extension);
        const std::filesystem::path file = ScratchFile(std::string("magick.") + w.extension), raw = ScratchFile("magick.rgb");
        // The # signs stand inside a word, so the shell does not take them for the start of a
        // comment.
        const std::string write = "convert -size 41x27 gradient:#d02010-#1040e0 " + file.string() + " 2>/dev/null";
        ASSERT_EQ(std::system(write.c_str()), 0) << write;
        // Writes bare 8-bit red, green and blue bytes without a header, which is why the pixel
        // count below is the file's size divided by 3. The raw file is overwritten for each
        // format.
        const std::string read = "convert " + file.string() + " -depth 8 rgb:" + raw.string() + " 2>/dev/null";
        ASSERT_EQ(std::system(read.c_str()), 0) << read;
        const Decoded decoded = Decode(ReadFile(file));
        ASSERT_TRUE(decoded.ok()) << decoded.error.reason;
        ASSERT_EQ(decoded.width, 41u);
        ASSERT_EQ(decoded.height, 27u);
        const Bytes rgb = ReadFile(raw);
        const std::vector<Rgb> magick = Composited(rgb.data(), rgb.size() / 3, 3, kBackground);
        const int difference = MaxDifference(decoded.pixels, magick);
        EXPECT_LE(difference, w.tolerance);
        std::printf("ImageMagick's %s: at most %d from its own decode\n", w.extension, difference);
    }
}

// ---- Damaged and hostile files ----

Bytes Truncated(Bytes file, double kept) {
    // `kept` is the share of the file to keep, from 0 to 1, and the length is rounded down.
    file.resize(static_cast<std::size_t>(file.size() * kept));
    return file;
}

Bytes SignatureThenGarbage(const char* signature, std::size_t signatureSize) {
    // The length is passed in because the signatures contain zero bytes, at which a string
    // function would stop.
    Bytes file(signature, signature + signatureSize);
    std::uint32_t state = 12345;
    // The seed is fixed, so the garbage is the same in every run. The unsigned state wraps at 32
    // bits by definition, and its top byte is used because the low bits of such a generator repeat
    // quickly.
    for (int i = 0; i < 200; ++i) file.push_back(static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24));
    return file;
}

void PutLittle32(Bytes* file, std::size_t at, std::uint32_t value) {
    // Lowest byte first: 100000 is 0x186A0 and is written as A0 86 01 00. The four bytes must
    // already exist, as nothing is appended.
    for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An animated WebP whose canvas (VP8X, 24-bit sizes less one) claims 20000 x 20000.
Bytes WebPClaimingHugeCanvas() {
    Bytes file = EncodeWebPAnimation(Ramps(8, 8, true), Ramps(8, 8, false));
    // Offset 24, where the canvas width is followed directly by the height, three bytes each.
    // 19999 is 0x4E1F and is stored as 1F 4E 00. The frames stay 8 x 8, so only the canvas makes
    // the claim.
    const std::size_t at = 12 + 8 + 4;  // RIFF header, VP8X chunk header, flags
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 3; ++i) file[at + side * 3 + i] = static_cast<std::uint8_t>(19999 >> (8 * i));
    return file;
}

// A GIF whose first frame claims 65535 x 65535 on an 8 x 8 screen (which it would grow).
Bytes GifClaimingHugeFrame() {
    Bytes file = EncodeGif(8, 8, {{0, 0, 8, 8, false, false, -1}});
    // 13 + 768 + 8 = 789. The check below makes sure a frame descriptor's comma is really there
    // before the bytes after it are changed. Left and top take the four bytes after the comma, so
    // width and height are bytes 5 to 8, and all of them set to 0xFF make each side 65535.
    const std::size_t descriptor = 13 + 3 * 256 + 8;  // header and screen, global colours, control extension
    EXPECT_EQ(file[descriptor], ',');
    std::fill(file.begin() + descriptor + 5, file.begin() + descriptor + 9, 0xFF);
    return file;
}

Bytes GifClaimingHugeScreen() {
    Bytes file = EncodeGif(8, 8, {{0, 0, 8, 8, false, false, -1}});
    file[6] = file[7] = file[8] = file[9] = 0xFF;  // 65535 x 65535
    return file;
}

// A grey TIFF laid out by hand, its directory before its pixels: the page's size and where its one
// strip is can be anything.
Bytes HandMadeTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::uint16_t entries = 8;
    // The pixels follow the 8-byte header, the 2-byte entry count, eight entries of 12 bytes and
    // the 4-byte link to the next directory: 8 + 2 + 96 + 4 = 110. An entry added to the table has
    // to be counted in `entries`, or this offset would be wrong.
    const std::uint32_t pixelsAt = 8 + 2 + entries * 12 + 4;
    // Each row is a tag, its type (3 for a 16-bit value, 4 for a 32-bit one) and its value. The
    // tags have to be in rising order. The number of samples per pixel is left out, and TIFF then
    // takes it as 1.
    const std::uint32_t tags[entries][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1},
                                            {262, 3, 1},     {273, 4, pixelsAt}, {278, 4, height}, {279, 4, stripBytes}};
    file.insert(file.end(), {static_cast<std::uint8_t>(entries), 0});
    for (const auto& tag : tags) {
        Bytes entry(12, 0);
        entry[0] = static_cast<std::uint8_t>(tag[0]);
        entry[1] = static_cast<std::uint8_t>(tag[0] >> 8);
        entry[2] = static_cast<std::uint8_t>(tag[1]);
        entry[4] = 1;
        // The value goes into the entry's last four bytes. With the low byte first, a 16-bit value
        // lands in the first two of them, where a reader looks for it, so both types can be
        // written the same way.
        PutLittle32(&entry, 8, tag[2]);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    file.insert(file.end(), 4, 0);  // no next directory
    // At most 4096 pixel bytes are written, enough for a full 64 x 64 strip, however many the
    // directory claims. Cutting that file of 110 + 4096 bytes in half leaves the directory whole
    // and breaks off the strip.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(stripBytes, 64 * 64); ++i) file.push_back(static_cast<std::uint8_t>(i));
    return file;
}

// A HEIC whose image spatial extents boxes (the coded image's and the picture's) claim `width` x `height`.
Bytes HeifClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes file = EncodeHeif(Ramps(16, 16, false), heif_compression_HEVC, false, 1);
    const char kIspe[] = "ispe";
    int patched = 0;
    // Goes on after each match, so all the boxes found are changed alike. The bytes are
    // overwritten in place and the file does not grow, so the iterators stay valid.
    for (auto at = file.begin(); (at = std::search(at, file.end(), kIspe, kIspe + 4)) != file.end(); ++at, ++patched) {
        const std::size_t sizes = static_cast<std::size_t>(at - file.begin()) + 4 + 4;  // past the type, version, flags
        for (int i = 0; i < 4; ++i) {
            // Highest byte first, unlike in the TIFF and WebP helpers: 20000 is 0x4E20 and is
            // written as 00 00 4E 20.
            file[sizes + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            file[sizes + 4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
    }
    // Without this check, a file in which no such box was found would go through unchanged and be
    // a perfectly good picture.
    EXPECT_GT(patched, 0);
    return file;
}

struct HostileCase {
    const char* name;
    Bytes file;
    PictureErrorCode code;
    // A part of the reason, not all of it, so a library's own wording around it may vary.
    const char* reasonHas;
};

// Builds the files anew with the real encoders and then damages them, so each one is valid up to
// the point its name describes. Signatures with zero bytes come with their length, such as 4 for
// the TIFF one.
std::vector<HostileCase> HostileCases() {
    const Picture picture = Ramps(40, 30, true);
    return {
        {"WebP cut short", Truncated(EncodeWebP(picture, false, false), 0.6), PictureErrorCode::Damaged, "the WebP data ends early"},
        {"WebP animation cut short", Truncated(EncodeWebPAnimation(picture, picture), 0.5), PictureErrorCode::Damaged,
         "the WebP data ends early"},
        {"WebP claiming a 20000 x 20000 canvas", WebPClaimingHugeCanvas(), PictureErrorCode::TooLarge, "20000 x 20000 is larger"},
        {"WebP garbage after the signature", SignatureThenGarbage("RIFF\x40\0\0\0WEBP", 12), PictureErrorCode::Damaged,
         "the WebP data is damaged"},
        {"GIF cut short", Truncated(EncodeGif(40, 30, {{0, 0, 40, 30, false, false, -1}}), 0.7), PictureErrorCode::Damaged,
         "the GIF data ends early"},
        {"GIF cut inside its header", Truncated(EncodeGif(40, 30, {{0, 0, 40, 30, false, false, -1}}), 0.01),
         PictureErrorCode::Damaged, "the GIF data ends early"},
        {"GIF claiming a 65535 x 65535 screen", GifClaimingHugeScreen(), PictureErrorCode::TooLarge, "65535 x 65535 is larger"},
        {"GIF whose frame claims 65535 x 65535", GifClaimingHugeFrame(), PictureErrorCode::TooLarge, "65535 x 65535 is larger"},
        {"GIF garbage after the screen", [] {
             // A header for a 16 x 16 screen without a global colour table, followed by a byte
             // that starts no kind of GIF record.
             Bytes f = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, 'x'};
             return f;
         }(), PictureErrorCode::Damaged, "record"},
        {"TIFF cut short (its directory written last, lost)", Truncated(EncodeTiff(picture, {.name = "RGB"}), 0.6),
         PictureErrorCode::Damaged, "the TIFF data is damaged ("},
        {"TIFF whose strip runs past the end", Truncated(HandMadeTiff(64, 64, 64 * 64), 0.5), PictureErrorCode::Damaged,
         "the TIFF data ends early"},
        {"TIFF claiming 100000 x 100000", HandMadeTiff(100000, 100000, 16), PictureErrorCode::TooLarge, "100000 x 100000 is larger"},
        {"TIFF garbage after the signature", SignatureThenGarbage("II*\0", 4), PictureErrorCode::Damaged, "the TIFF data is damaged"},
        {"HEIC cut short", Truncated(EncodeHeif(picture, heif_compression_HEVC, false, 1), 0.5), PictureErrorCode::Damaged,
         "the HEIF data ends early"},
        {"HEIC claiming 20000 x 20000", HeifClaiming(20000, 20000), PictureErrorCode::TooLarge, "20000 x 20000 is larger"},
        {"HEIC claiming sides past libheif's limit", HeifClaiming(40000, 16), PictureErrorCode::TooLarge, "the HEIF picture is larger"},
        {"HEIC garbage after the file type box", SignatureThenGarbage("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24),
         PictureErrorCode::Damaged, "the HEIF data is damaged"},
    };
}

TEST(OtherFormats, DamagedAndHostileFilesAreRefusedWithTheirReason) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const Decoded decoded = Decode(c.file);
        // Ends the capture before the first ASSERT, which could leave the test; a capture still
        // open then would upset the next one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the libraries' messages go into the reason, not out";
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error.code, c.code) << decoded.error.reason;
        // The code alone would not show that the file was refused for the right cause, as many
        // cases share Damaged.
        EXPECT_NE(decoded.error.reason.find(c.reasonHas), std::string::npos) << decoded.error.reason;
        std::printf("%s: %s\n", c.name, decoded.error.reason.c_str());
    }
}

}  // namespace

namespace {

// Bytes overwritten here and there in files of every format: each is read or refused with a reason,
// never read out of bounds (a sanitizer build checks that) and never half reported.
TEST(OtherFormats, DamagedBytesAreReadOrRefusedWithAReason) {
    const Picture picture = Ramps(24, 18, true);
    const std::pair<const char*, Bytes> files[] = {
        {"WebP lossy", EncodeWebP(picture, false, true)},
        {"WebP lossless", EncodeWebP(picture, true, true)},
        {"WebP animation", EncodeWebPAnimation(picture, Ramps(24, 18, false))},
        {"GIF interlaced", EncodeGif(24, 18, {{2, 1, 20, 15, true, true, 3}})},
        {"TIFF LZW", EncodeTiff(picture, {.name = "LZW", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA,
                                          .compression = COMPRESSION_LZW})},
        {"TIFF tiled", EncodeTiff(picture, {.name = "tiled", .tiled = true})},
        {"HEIC", EncodeHeif(picture, heif_compression_HEVC, true, 6)},
        {"AVIF", EncodeHeif(picture, heif_compression_AV1, false, 1)},
    };
    // A fixed start makes the damage the same in every run, so a failure can be repeated. The
    // state runs on from one format to the next, so adding, removing or reordering a file changes
    // the damage done to those after it.
    std::uint32_t state = 2026;
    // The low eight bits are dropped because they repeat quickly in such a generator; what is left
    // is below 2^24.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        int read = 0, refused = 0;
        for (int round = 0; round < 150; ++round) {
            // Each round starts from the intact file, so damage does not pile up.
            Bytes damaged = file;
            const int changes = 1 + static_cast<int>(next() % 4);
            // The right side of an assignment is evaluated first, so the new byte is drawn before
            // its position. A position can be hit twice or be given the value it already had, so a
            // damaged file may still be a good one.
            for (int i = 0; i < changes; ++i) damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next());
            testing::internal::CaptureStderr();
            const Decoded decoded = Decode(damaged);
            // The messages are thrown away here and only kept out of the test's output; the test
            // above is the one that demands silence.
            testing::internal::GetCapturedStderr();
            if (decoded.ok()) {
                // Either outcome is accepted and the counts are only printed, because damage to
                // pixel data often leaves a readable file. A picture that is read has also passed
                // DecodeWith's check of the row padding.
                ++read;
            } else {
                ++refused;
                EXPECT_FALSE(decoded.error.reason.empty());
            }
        }
        std::printf("%s with damaged bytes: %d read, %d refused\n", name, read, refused);
    }
}

}  // namespace
