// The TIFF, GIF and WebP decoders read a part of a picture, or hand it over in bands, from only the pieces
// of the file under it: each part and each band must be exactly those pixels of the whole picture, and
// the whole picture the pixels the format's library gives. Layouts that take different ways through the
// decoders (strips, large strips read row by row, tiles, planes apart, subsampled YCbCr, turned pages,
// interlaced frames, cropped lossy WebP, animations, lossless pictures decoded in slabs) each have a case.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "formats/orientation.h"
#include "formats/picture_decoder.h"
#include "tests/formats/profile_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::PictureDecoder;
using formats::Region;
using pixels::Rgb;

// Decoded rows, the top row first, 3 bytes a pixel (blue, green, red) and nothing between them.
struct Rows {
    std::uint32_t width = 0, height = 0;
    // Holds exactly width * height * 3 bytes, so pixel (x, y) starts at (y * width + x) * 3. The
    // pixel loops below and Cut count on this.
    Bytes bgr;
    // Sizes are compared as well as bytes, so a 2 x 3 picture never equals a 3 x 2 one that
    // happens to hold the same bytes.
    bool operator==(const Rows&) const = default;
};

// A function that returns a value cannot use ASSERT, so a failed opening is recorded here with its
// reason and the null pointer is handed back. Callers must check it with ASSERT_NE before they use
// the decoder.
std::unique_ptr<PictureDecoder> Open(const Bytes& file) {
    pixels::PictureError error;
    std::unique_ptr<PictureDecoder> decoder = PictureDecoder::Open(file, &error);
    EXPECT_NE(decoder, nullptr) << error.reason;
    return decoder;
}

// An empty region asks for the whole picture, which is how the tests write Request({}). The
// background shows wherever the picture is transparent or a frame does not cover its screen; black
// is the default, as the library references below are made over black.
formats::DecodeRequest Request(Region region, Rgb background = {0, 0, 0}) {
    formats::DecodeRequest request;
    request.region = region;
    request.background = background;
    return request;
}

// Decodes in one call and turns the result into top-first packed rows. A failed decoding is only
// recorded as an expectation, so the rows then hold whatever the buffer held and the comparison in
// the caller fails too.
Rows Into(PictureDecoder& decoder, const formats::DecodeRequest& request) {
    Rows rows;
    decoder.OutputSize(request, &rows.width, &rows.height);
    // One byte more than the pixels need, so a decoder that ignores the stride and packs its rows
    // is caught: 5 pixels take 15 bytes, but rows start 16 apart. The 0x5A filling makes pixels
    // that were never written stand out from black ones.
    const std::size_t stride = std::size_t{rows.width} * 3 + 1;
    Bytes out(stride * rows.height, 0x5A);
    pixels::PictureError error;
    EXPECT_TRUE(decoder.DecodeInto(request, out, stride, &error)) << error.reason;
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        // The decoder writes the bottom row first, so the picture's top row lies last in the
        // buffer: with 41 rows, y = 0 is read from 40 * stride. Only width * 3 bytes are taken,
        // which drops the spare byte.
        const std::uint8_t* row = out.data() + std::size_t{rows.height - 1 - y} * stride;
        rows.bgr.insert(rows.bgr.end(), row, row + std::size_t{rows.width} * 3);
    }
    return rows;
}

// The bands DecodeBands hands over, checked as they come (in order, `bandRows` each but the last), put
// together.
Rows Banded(PictureDecoder& decoder, const formats::DecodeRequest& request, std::uint32_t bandRows) {
    Rows rows;
    decoder.OutputSize(request, &rows.width, &rows.height);
    std::uint32_t next = 0;
    // The sink appends to `rows` as it is called, so the result is right only if the bands come
    // from the top down without gaps or overlaps. `next` holds the row the following band has to
    // start at.
    const auto sink = [&](std::uint32_t top, std::uint32_t count, const std::uint8_t* bgr, std::size_t stride) {
        EXPECT_EQ(top, next);
        // Every band is full except one that meets the bottom edge: 41 rows in bands of 4 are ten
        // bands of 4 and a last one of 1. A band height above the picture's gives a single band of
        // all its rows.
        EXPECT_EQ(count, std::min(bandRows, rows.height - top));
        EXPECT_GE(stride, std::size_t{rows.width} * 3);
        for (std::uint32_t y = 0; y < count; ++y) {
            // Bands come top first, but the rows inside a band lie bottom first, as in DecodeInto,
            // so each band is turned over by itself.
            const std::uint8_t* row = bgr + std::size_t{count - 1 - y} * stride;
            rows.bgr.insert(rows.bgr.end(), row, row + std::size_t{rows.width} * 3);
        }
        next = top + count;
        return true;
    };
    pixels::PictureError error;
    EXPECT_TRUE(decoder.DecodeBands(request, bandRows, sink, &error)) << error.reason;
    // Catches a decoder that reports success but stops before the last band, or hands over none at
    // all; the checks inside the sink cannot see a call that never comes.
    EXPECT_EQ(next, rows.height);
    return rows;
}

// The reference for a part, cut from the finished whole. The region must lie inside the picture,
// since nothing is checked here, and an empty region gives an empty picture rather than the whole
// one, unlike in a decode request.
Rows Cut(const Rows& whole, const Region& region) {
    Rows part{region.width, region.height, {}};
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const std::uint8_t* row = whole.bgr.data() + (std::size_t{y} * whole.width + region.x) * 3;
        part.bgr.insert(part.bgr.end(), row, row + std::size_t{region.width} * 3);
    }
    return part;
}

// Parts across the picture: its corners, odd places and sizes, a part reaching its right and bottom edges.
std::vector<Region> PartsOf(std::uint32_t width, std::uint32_t height) {
    // The subtractions are unsigned, so the picture must be at least 7 wide and 9 high or they
    // wrap round. For 67 x 41 the last four parts are 33 x 13 at (1, 2), 45 x 21 at (22, 20), 60 x
    // 32 at (3, 5) and the single row 20.
    std::vector<Region> parts = {{0, 0, 1, 1},
                                 {width - 1, height - 1, 1, 1},
                                 {1, 2, width / 2, height / 3},
                                 {width / 3, height / 2, width - width / 3, height - height / 2},
                                 {3, 5, width - 7, height - 9},
                                 {0, height / 2, width, 1}};
    // Empty parts have to go because the decoder takes an empty region as the whole picture, while
    // Cut would return nothing for it. Parts reaching outside would make Cut read past the rows.
    parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const Region& r) {
                    return r.Empty() || r.x + r.width > width || r.y + r.height > height;
                }), parts.end());
    return parts;
}

// Each part and the bands (of the whole picture and of a part) are the whole picture's pixels.
void ExpectPartsAndBandsOfWhole(PictureDecoder& decoder, const Rows& whole, const std::vector<Region>& parts,
                                const std::vector<std::uint32_t>& bandRows, Rgb background = {0, 0, 0}) {
    // All parts and bands go through the one decoder, one after another, so anything a decoding
    // leaves behind in it that changes the next result shows up here as a difference.
    for (const Region& part : parts) {
        SCOPED_TRACE(testing::Message() << "part " << part.x << "," << part.y << " " << part.width << " x " << part.height);
        EXPECT_TRUE(Into(decoder, Request(part, background)) == Cut(whole, part));
    }
    for (std::uint32_t rows : bandRows) {
        SCOPED_TRACE(testing::Message() << "bands of " << rows << " rows");
        EXPECT_TRUE(Banded(decoder, Request({}, background), rows) == whole);
        // Only the last part of the list is also read in bands, so the order of the list matters
        // to callers, and it must not be empty. With PartsOf that last part is a single row across
        // the full width.
        const Region part = parts.back();
        EXPECT_TRUE(Banded(decoder, Request(part, background), rows) == Cut(whole, part));
    }
}

// The process id keeps test programs running at the same time from writing over each other's
// files. Within one process a name is used again, and each case replaces the file of the one
// before.
std::filesystem::path ScratchFile(const std::string& name) {
    return std::filesystem::path(testing::TempDir()) / ("parts_and_bands_" + std::to_string(getpid()) + "_" + name);
}

// The stream buffer iterator takes the bytes as they are, whitespace included. A file that cannot
// be opened gives an empty vector, which the caller notices only when it opens the picture.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- TIFF ----

struct TiffCase {
    const char* name;
    // The size as stored, before the orientation is applied: a 67 x 41 page with orientation 6
    // shows as 41 x 67.
    std::uint32_t width, height;
    std::uint16_t photometric = PHOTOMETRIC_RGB, samples = 3, bits = 8;
    std::uint16_t alpha = 0;  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA, 0 for none
    std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 0;             // 0: one strip
    std::uint32_t tileWidth = 0, tileLength = 0;  // 0: strips
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // Zero leaves the tag unwritten, so the JPEG cases keep libtiff's own subsampling. The
    // uncompressed YCbCr cases set both, and their strips then hold packed groups of luma samples
    // with one pair of chroma samples each.
    std::uint16_t subsampleH = 0, subsampleV = 0;  // YCbCr
    bool straightAlpha = false;  // libtiff hands the alpha over as stored (8-bit grey, contiguous, unassociated)
    bool large = false;          // fewer parts and bands: the picture is large
};

// Bytes for `count` bytes of a piece: smooth enough to compress, different in every row and plane.
void FillPiece(std::uint8_t* bytes, std::size_t count, std::uint32_t piece) {
    // Each piece number gives other bytes, so a piece read in the place of another is noticed:
    // piece 0 begins 0, 7, 14, 21 and piece 1 begins 31, 39, 47, 55. The sum is cut to its low 8
    // bits.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + piece * 31 + (i / 97) * 13 + (i * piece) % 5) & 0xFF);
}

// A TIFF of the case's layout written by libtiff, every strip or tile filled by FillPiece.
Bytes WriteTiff(const TiffCase& c) {
    // The tags go in before any pixels, because libtiff works out the sizes and number of strips
    // or tiles from them. The compression comes before the JPEG settings, which libtiff knows only
    // once the JPEG codec is chosen.
    const std::filesystem::path path = ScratchFile("written.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, c.orientation);
    if (c.alpha != 0) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &c.alpha);
    if (c.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (c.subsampleH != 0) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, c.subsampleH, c.subsampleV);
    if (c.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB rows given, YCbCr stored
    }
    std::vector<std::uint16_t> map(std::size_t{1} << c.bits);
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        // Red rises over the full 16-bit range, green is the same ramp backwards and blue is
        // constant, so exchanged channels show. With 4 bits there are 16 entries in steps of 4369:
        // entry 1 has red 4369 and green 61166.
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 65535 / (map.size() - 1));
        std::vector<std::uint16_t> green(map.rbegin(), map.rend()), blue(map.size(), 40000);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), green.data(), blue.data());
    }
    const std::uint32_t planes = c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1;
    if (c.tileWidth != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, c.tileWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, c.tileLength);
        Bytes tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        // With planes apart the count covers the tiles of all planes: 40 x 33 RGBA in 16 x 16
        // tiles has 3 across, 3 down and 4 planes, so 36. Tiles at the right and bottom edges are
        // written at full size, and what lies past the picture must not appear in it.
        for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t) {
            FillPiece(tile.data(), tile.size(), t);
            EXPECT_GE(TIFFWriteEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
        }
    } else {
        const std::uint32_t rows = c.rowsPerStrip == 0 ? c.height : c.rowsPerStrip;
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
        // Rounded up so that the remaining rows get a strip: 41 rows in strips of 5 make 9 strips,
        // the last with 1 row.
        const std::uint32_t strips = (c.height + rows - 1) / rows;
        for (std::uint32_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t s = 0; s < strips; ++s) {
                // The size is asked for the rows this strip really has, so the last one is
                // shorter. Libtiff also counts the packed chroma groups here, which width times
                // samples would get wrong for subsampled YCbCr.
                Bytes strip(static_cast<std::size_t>(TIFFVStripSize(tiff, std::min(rows, c.height - s * rows))));
                // Strips are numbered plane after plane: with 27 rows in strips of 4 each plane
                // has 7, so the third plane starts at strip 14.
                FillPiece(strip.data(), strip.size(), plane * strips + s);
                EXPECT_GE(TIFFWriteEncodedStrip(tiff, plane * strips + s, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
            }
    }
    // Closing writes the directory, so the file can be read back only after this.
    TIFFClose(tiff);
    return ReadFile(path);
}

// What the page shows upright over black, from libtiff's own RGBA reader.
Rows LibTiffUpright(const Bytes& file, const TiffCase& c) {
    const std::filesystem::path path = ScratchFile("read.tif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::vector<std::uint32_t> raster(std::size_t{c.width} * c.height);
    // Asked in the page's own orientation, libtiff flips nothing.
    EXPECT_TRUE(TIFFReadRGBAImageOriented(tiff, c.width, c.height, raster.data(), c.orientation, 1));
    TIFFClose(tiff);
    Rows rows;
    // Orientations 5 to 8 exchange the sides, so the upright page is as wide as the stored one is
    // high.
    const bool turned = c.orientation >= 5;
    rows.width = turned ? c.height : c.width;
    rows.height = turned ? c.width : c.height;
    rows.bgr.assign(std::size_t{rows.width} * rows.height * 3, 0);
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const std::uint32_t pixel = raster[std::size_t{y} * c.width + x];
            // With alpha 255 the rounding below returns the colour unchanged, which suits both
            // opaque pages and those libtiff has already multiplied. A straight colour of 200 with
            // alpha 128 becomes (25600 + 127) / 255 = 100.
            const unsigned alpha = c.straightAlpha ? TIFFGetA(pixel) : 255;
            // Premultiplied colours over black stay as they are; straight ones are scaled by their alpha.
            auto over = [&](unsigned colour) { return static_cast<std::uint8_t>((colour * alpha + 127) / 255); };
            std::uint32_t u = 0, v = 0;
            // The raster is in stored order, so each stored pixel (x, y) is carried to its upright
            // place (u, v). The index below therefore uses the upright width, not the stored one.
            formats::UprightPoint(c.orientation, c.width, c.height, x, y, &u, &v);
            std::uint8_t* to = rows.bgr.data() + (std::size_t{v} * rows.width + u) * 3;
            to[0] = over(TIFFGetB(pixel));
            to[1] = over(TIFFGetG(pixel));
            to[2] = over(TIFFGetR(pixel));
        }
    return rows;
}

// Designated initialisers must follow the order of the fields in TiffCase, so a new field can be
// put in without touching the cases that leave it at its default. Many widths make rows end inside
// a byte or a block: 35 pixels of 2 bits are 70 bits, so 9 bytes with 2 bits unused.
const TiffCase kTiffCases[] = {
    {.name = "RGB, LZW strips of 5 rows", .width = 67, .height = 41, .compression = COMPRESSION_LZW, .rowsPerStrip = 5},
    {.name = "RGB strips of 5 rows, mirrored", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 2},
    {.name = "RGB strips of 5 rows, turned 180", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 3},
    {.name = "RGB strips of 5 rows, flipped", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 4},
    {.name = "RGB strips of 5 rows, transposed", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 5},
    {.name = "RGB strips of 5 rows, turned 90 clockwise", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 6},
    {.name = "RGB strips of 5 rows, transversed", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 7},
    {.name = "RGB strips of 5 rows, turned 90 anticlockwise", .width = 67, .height = 41, .rowsPerStrip = 5, .orientation = 8},
    {.name = "RGBA associated, deflate tiles 32 x 16 (partial at the edges)", .width = 70, .height = 45, .samples = 4,
     .alpha = EXTRASAMPLE_ASSOCALPHA, .compression = COMPRESSION_ADOBE_DEFLATE, .tileWidth = 32, .tileLength = 16},
    {.name = "RGBA unassociated, tiles 16 x 16, mirrored", .width = 50, .height = 35, .samples = 4,
     .alpha = EXTRASAMPLE_UNASSALPHA, .tileWidth = 16, .tileLength = 16, .orientation = 2},
    {.name = "RGB tiles 16 x 32, turned 90 anticlockwise", .width = 50, .height = 70, .tileWidth = 16, .tileLength = 32,
     .orientation = 8},
    {.name = "RGB, planes apart, strips of 4 rows", .width = 38, .height = 27, .planar = PLANARCONFIG_SEPARATE,
     .compression = COMPRESSION_LZW, .rowsPerStrip = 4},
    {.name = "RGBA unassociated, planes apart, tiles 16 x 16", .width = 40, .height = 33, .samples = 4,
     .alpha = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE, .tileWidth = 16, .tileLength = 16},
    {.name = "grey with unassociated alpha, planes apart", .width = 39, .height = 28, .photometric = PHOTOMETRIC_MINISBLACK,
     .samples = 2, .alpha = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE, .rowsPerStrip = 3},
    {.name = "grey with unassociated alpha, contiguous (alpha as stored)", .width = 33, .height = 21,
     .photometric = PHOTOMETRIC_MINISBLACK, .samples = 2, .alpha = EXTRASAMPLE_UNASSALPHA, .rowsPerStrip = 4,
     .straightAlpha = true},
    {.name = "grey 16-bit, deflate tiles 16 x 16", .width = 50, .height = 35, .photometric = PHOTOMETRIC_MINISBLACK,
     .samples = 1, .bits = 16, .compression = COMPRESSION_ADOBE_DEFLATE, .tileWidth = 16, .tileLength = 16},
    {.name = "grey 16-bit, strips of 4 rows", .width = 37, .height = 22, .photometric = PHOTOMETRIC_MINISBLACK,
     .samples = 1, .bits = 16, .rowsPerStrip = 4},
    {.name = "RGBA 16-bit unassociated, LZW strips of 5 rows", .width = 29, .height = 23, .samples = 4, .bits = 16,
     .alpha = EXTRASAMPLE_UNASSALPHA, .compression = COMPRESSION_LZW, .rowsPerStrip = 5},
    {.name = "grey 2-bit, strips of 6 rows, 35 wide", .width = 35, .height = 26, .photometric = PHOTOMETRIC_MINISBLACK,
     .samples = 1, .bits = 2, .rowsPerStrip = 6},
    {.name = "RGB 16-bit, tiles 16 x 16", .width = 41, .height = 30, .bits = 16, .tileWidth = 16, .tileLength = 16},
    {.name = "palette 8-bit, tiles 16 x 16", .width = 37, .height = 20, .photometric = PHOTOMETRIC_PALETTE,
     .samples = 1, .bits = 8, .tileWidth = 16, .tileLength = 16},
    {.name = "grey with associated alpha, tiles 16 x 32", .width = 45, .height = 40, .photometric = PHOTOMETRIC_MINISBLACK,
     .samples = 2, .alpha = EXTRASAMPLE_ASSOCALPHA, .tileWidth = 16, .tileLength = 32},
    {.name = "palette 4-bit, strips of 3 rows", .width = 45, .height = 20, .photometric = PHOTOMETRIC_PALETTE,
     .samples = 1, .bits = 4, .rowsPerStrip = 3},
    {.name = "bilevel, white is zero, PackBits, 61 wide", .width = 61, .height = 19, .photometric = PHOTOMETRIC_MINISWHITE,
     .samples = 1, .bits = 1, .compression = COMPRESSION_PACKBITS, .rowsPerStrip = 7},
    {.name = "CMYK, planes apart", .width = 40, .height = 30, .photometric = PHOTOMETRIC_SEPARATED, .samples = 4,
     .planar = PLANARCONFIG_SEPARATE, .rowsPerStrip = 8},
    {.name = "YCbCr 2 x 2, strips of 6 rows, odd sizes", .width = 53, .height = 37, .photometric = PHOTOMETRIC_YCBCR,
     .rowsPerStrip = 6, .subsampleH = 2, .subsampleV = 2},
    {.name = "YCbCr 4 x 2, tiles 32 x 16", .width = 70, .height = 45, .photometric = PHOTOMETRIC_YCBCR, .tileWidth = 32,
     .tileLength = 16, .subsampleH = 4, .subsampleV = 2},
    {.name = "YCbCr 2 x 2, one strip, turned 90 clockwise", .width = 41, .height = 30, .photometric = PHOTOMETRIC_YCBCR,
     .orientation = 6, .subsampleH = 2, .subsampleV = 2},
    // Strips past what is read whole: row by row.
    {.name = "RGB, one deflate strip of 17 MB", .width = 2048, .height = 2900, .compression = COMPRESSION_ADOBE_DEFLATE,
     .large = true},
    {.name = "RGB, JPEG, one strip of 17 MB", .width = 2048, .height = 2900, .photometric = PHOTOMETRIC_YCBCR,
     .compression = COMPRESSION_JPEG, .large = true},
    {.name = "RGB, planes apart, one LZW strip of 17 MB each", .width = 4100, .height = 4100,
     .planar = PLANARCONFIG_SEPARATE, .compression = COMPRESSION_LZW, .large = true},
};

TEST(TiffParts, EveryLayoutIsLibTiffsPictureInEveryPartAndBand) {
    for (const TiffCase& c : kTiffCases) {
        SCOPED_TRACE(c.name);
        const Bytes file = WriteTiff(c);
        const std::unique_ptr<PictureDecoder> decoder = Open(file);
        ASSERT_NE(decoder, nullptr);
        const Rows whole = Into(*decoder, Request({}));
        // Everything after this is measured against `whole`, so it must first be proved against
        // libtiff. Being an assertion, a mismatch ends the test and the cases that follow are not
        // run.
        ASSERT_TRUE(whole == LibTiffUpright(file, c));
        // The last part is the one also read in bands, here the bottom three rows, which lie at
        // the far end of the single strip. All three parts fit both large sizes, 2048 x 2900 and
        // 4100 x 4100.
        const std::vector<Region> parts =
            c.large ? std::vector<Region>{{0, 0, 5, 5}, {100, 2000, 700, 300}, {0, whole.height - 3, whole.width, 3}}
                    : PartsOf(whole.width, whole.height);
        // Bands of 700 cut 2900 rows into four full bands and one of 100. For the small pages, 1,
        // 4 and 7 rows fall across the strip and tile edges, and 1000 rows is more than any of
        // them has.
        ExpectPartsAndBandsOfWhole(*decoder, whole, parts,
                                   c.large ? std::vector<std::uint32_t>{700} : std::vector<std::uint32_t>{1, 4, 7, 1000});
    }
}

// A page whose rows are read row by row is read again from its first row when a later decoding asks for
// rows above where the last one stopped.
TEST(TiffParts, RowByRowReadingStartsOverForEarlierRows) {
    const TiffCase c{.name = "one strip", .width = 2048, .height = 2900, .compression = COMPRESSION_ADOBE_DEFLATE};
    const Bytes file = WriteTiff(c);
    const std::unique_ptr<PictureDecoder> decoder = Open(file);
    ASSERT_NE(decoder, nullptr);
    const Rows whole = LibTiffUpright(file, c);
    // The order of the parts is the point of the test. Rows 2800 to 2849 come first, then row 3
    // forces a new start, then the reading goes forward to the end, and the last part asks for row
    // 2850 again after row 2899 was read.
    for (const Region& part : {Region{0, 2800, 100, 50}, Region{7, 3, 60, 40}, Region{10, 2850, 2000, 50}, Region{0, 2850, 9, 9}})
        EXPECT_TRUE(Into(*decoder, Request(part)) == Cut(whole, part)) << part.y;
}

// A zlib stream of one stored block of `count` bytes: libtiff's deflate codec (through libdeflate) takes a
// stream longer than its piece as a good one, and leaves the piece unwritten.
Bytes StoredTooLong(std::size_t count) {
    // The block's length is 16 bits, low byte first, followed by its complement, so `count` must
    // stay below 65536. For the 257 bytes used here the four bytes are 01 01 FE FE.
    Bytes stream = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                    static_cast<std::uint8_t>(~count), static_cast<std::uint8_t>(~count >> 8)};
    // The stream ends with an Adler-32 checksum, which must be right so that the length is the
    // only thing wrong with it. After the first two bytes, 0 and 13, a is 14 and b is 15.
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(i * 13);
        stream.push_back(byte);
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // The checksum is stored high byte first, the other way round from the block length above.
    for (int shift : {24, 16, 8, 0}) stream.push_back(static_cast<std::uint8_t>(((b << 16) | a) >> shift));
    return stream;
}

// Pieces libtiff reads without filling them show the same in every part and band as in the whole picture
// (as black), whichever piece was read before them.
TEST(TiffParts, APieceLibTiffLeavesUnfilledIsTheSameInEveryPartAndBand) {
    for (bool tiled : {true, false}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        const std::filesystem::path path = ScratchFile("unfilled.tif");
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        // Both layouts make 12 pieces of 256 bytes: 4 x 3 tiles of 16 x 16, or 12 strips of 4 rows
        // of 64 pixels.
        const std::uint32_t width = 64, height = 48;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        }
        const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        const std::size_t pieceBytes = static_cast<std::size_t>(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff));
        for (std::uint32_t piece = 0; piece < pieces; ++piece) {
            Bytes data(pieceBytes);
            // Counting from 1 makes the first piece begin 31, 39, so the pixel checked below as
            // not black has the grey value 39.
            FillPiece(data.data(), data.size(), piece + 1);
            const Bytes tooLong = StoredTooLong(pieceBytes + 1);
            // Pieces 1, 4, 7 and 10 get the overlong stream, written raw so that libtiff stores it
            // as it is. Each one follows a properly filled piece, so pixels left over in a buffer
            // from the piece before would show in place of black.
            if (piece % 3 == 1)
                ASSERT_GT(tiled ? TIFFWriteRawTile(tiff, piece, const_cast<std::uint8_t*>(tooLong.data()), static_cast<tmsize_t>(tooLong.size()))
                                : TIFFWriteRawStrip(tiff, piece, const_cast<std::uint8_t*>(tooLong.data()), static_cast<tmsize_t>(tooLong.size())),
                          0);
            else
                ASSERT_GT(tiled ? TIFFWriteEncodedTile(tiff, piece, data.data(), static_cast<tmsize_t>(data.size()))
                                : TIFFWriteEncodedStrip(tiff, piece, data.data(), static_cast<tmsize_t>(data.size())),
                          0);
        }
        TIFFClose(tiff);
        const std::unique_ptr<PictureDecoder> decoder = Open(ReadFile(path));
        ASSERT_NE(decoder, nullptr);
        const Rows whole = Into(*decoder, Request({}));
        // The second piece is black; the first is not.
        const std::size_t second = tiled ? 16 * 3 : std::size_t{4} * width * 3;
        // In tiles this is pixel (16, 0), byte 48; in strips it is pixel (0, 4), byte 768. Both
        // are the first pixel of piece 1.
        EXPECT_EQ(whole.bgr[second], 0);
        EXPECT_NE(whole.bgr[3], 0);
        ExpectPartsAndBandsOfWhole(*decoder, whole, PartsOf(width, height), {1, 3, 5});
    }
}

// A JPEG-compressed TIFF whose strip defines a quantisation table after its scan: libtiff keeps the tables
// a strip leaves from one reading to the next on a handle, so a second reading would differ from the first.
// Every decoding reads the page as the first one does.
TEST(TiffParts, AStripThatChangesItsTablesReadsTheSameEveryTime) {
    const TiffCase c{.name = "JPEG", .width = 40, .height = 24, .photometric = PHOTOMETRIC_YCBCR,
                     .compression = COMPRESSION_JPEG};
    Bytes file = WriteTiff(c);
    // The strip again at the end of the file, a table of ones before its end; the directory pointed at it.
    const auto little = [&](std::size_t at, int count) {
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = value << 8 | file[at + static_cast<std::size_t>(i)];
        return value;
    };
    // The patching below reads and writes numbers low byte first. Libtiff writes in the byte order
    // of the machine, so on a big-endian one the test stops here.
    ASSERT_EQ(file[0], 'I');
    // The header holds the directory's offset at byte 4. The directory starts with a 2-byte count,
    // and its entries follow at 12 bytes each: tag (2), type (2), number of values (4), and the
    // value or its offset (4).
    const std::uint32_t directory = little(4, 4), entries = little(directory, 2);
    std::size_t offsetAt = 0, countAt = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + std::size_t{i} * 12;
        if (little(entry, 2) == TIFFTAG_STRIPOFFSETS) offsetAt = entry + 8;
        if (little(entry, 2) == TIFFTAG_STRIPBYTECOUNTS) countAt = entry + 8;
    }
    ASSERT_NE(offsetAt, 0u);
    ASSERT_NE(countAt, 0u);
    // The number of values sits just before the value field. It has to be 1, because only then
    // does the field hold the strip's byte count itself and not the place of a list of them.
    ASSERT_EQ(little(countAt - 4, 4), 1u) << "one strip";
    const std::uint32_t stripAt = little(offsetAt, 4), stripBytes = little(countAt, 4);
    Bytes strip(file.begin() + stripAt, file.begin() + stripAt + stripBytes);
    ASSERT_EQ(strip[strip.size() - 2], 0xFF);
    ASSERT_EQ(strip.back(), 0xD9) << "the strip ends with its end of image";
    // The marker for a quantisation table, a length of 0x43 = 67 (2 for itself, 1 for the table's
    // number, 64 entries), and table number 0 with 8-bit entries.
    Bytes table = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    table.insert(table.end(), 64, 1);
    // Put before the two bytes of the end marker, so after the scan: this strip's own pixels do
    // not depend on it, but a later reading that still held the table would. The strip grows by 69
    // bytes.
    strip.insert(strip.end() - 2, table.begin(), table.end());
    // Both values are taken before the strip is appended, so newAt is the old end of the file.
    // Appending moves no existing byte, and all other offsets in the directory stay valid.
    const std::uint32_t newAt = static_cast<std::uint32_t>(file.size()), newBytes = static_cast<std::uint32_t>(strip.size());
    file.insert(file.end(), strip.begin(), strip.end());
    for (int i = 0; i < 4; ++i) {
        file[offsetAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(newAt >> (8 * i));
        file[countAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(newBytes >> (8 * i));
    }

    const std::unique_ptr<PictureDecoder> decoder = Open(file);
    ASSERT_NE(decoder, nullptr);
    // Compared with libtiff on a fresh handle first; the second whole reading and all parts and
    // bands then come from the same decoder, where tables kept from an earlier reading would
    // change the pixels.
    const Rows first = Into(*decoder, Request({}));
    EXPECT_TRUE(first == LibTiffUpright(file, c)) << "the first reading is libtiff's own";
    EXPECT_TRUE(Into(*decoder, Request({})) == first);
    ExpectPartsAndBandsOfWhole(*decoder, first, PartsOf(c.width, c.height), {1, 5});
}

// ---- GIF ----

int AppendToBytes(GifFileType* gif, const GifByteType* data, int count) {
    // Giflib calls this for each piece it writes, with the pointer given to EGifOpen in UserData,
    // so the vector must outlive the open GIF. Returning anything but `count` would tell giflib
    // that the write failed.
    Bytes& file = *static_cast<Bytes*>(gif->UserData);
    file.insert(file.end(), data, data + count);
    return count;
}

struct GifCase {
    const char* name;
    std::uint32_t screenWidth, screenHeight;
    // The frame's place on the screen; it may reach past the right and bottom edges, as one of the
    // cases does.
    std::uint32_t left, top, width, height;
    bool interlaced;
    // The palette index that shows what lies behind, or -1 for none, which is giflib's
    // NO_TRANSPARENT_COLOR.
    int transparent;
};

// The case's screen and first frame (indices from the place in the frame), and a second frame over all.
Bytes WriteGif(const GifCase& c) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, AppendToBytes, &error);
    // Must come before the screen description, which writes the version into the header; the
    // control extensions used below belong to GIF89a.
    EGifSetGifVersion(gif, true);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EXPECT_EQ(EGifPutScreenDesc(gif, static_cast<int>(c.screenWidth), static_cast<int>(c.screenHeight), 8, 0, map), GIF_OK);
    for (int frame = 0; frame < 2; ++frame) {
        // The control block applies to the image that follows it, so it is written before each
        // frame's description. Only the first frame can have a transparent index.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, frame == 0 ? c.transparent : NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        const std::uint32_t width = frame == 0 ? c.width : c.screenWidth, height = frame == 0 ? c.height : c.screenHeight;
        const bool interlaced = frame == 0 && c.interlaced;
        EXPECT_EQ(EGifPutImageDesc(gif, frame == 0 ? static_cast<int>(c.left) : 0, frame == 0 ? static_cast<int>(c.top) : 0,
                                   static_cast<int>(width), static_cast<int>(height), interlaced, nullptr),
                  GIF_OK);
        std::vector<std::uint32_t> order;
        // The four interlace passes. Giflib writes lines in the order it is given them, so the
        // order is made here: 19 rows go out as 0 8 16, then 4 12, then 2 6 10 14 18, then the 9
        // odd rows.
        const std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
            for (std::uint32_t y = interlaced ? starts[pass] : 0; y < height; y += interlaced ? steps[pass] : 1) order.push_back(y);
        for (std::uint32_t y : order) {
            std::vector<GifPixelType> line;
            // The index depends on the row's place in the frame, not on when it is written, so the
            // interlaced and plain forms of a frame show the same picture. Values above 255 wrap
            // round.
            for (std::uint32_t x = 0; x < width; ++x) line.push_back(static_cast<GifPixelType>(x * 3 + y * 5 + frame * 11));
            EXPECT_EQ(EGifPutLine(gif, line.data(), static_cast<int>(width)), GIF_OK);
        }
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // Giflib made its own copy of the map for the screen, so this one is still ours to free after
    // closing.
    GifFreeMapObject(map);
    return file;
}

// In the 29 x 19 frame, index 9 falls on one pixel only, (3, 0) of the frame, and index 40 on
// three: (10, 2), (5, 5) and (0, 8). The last case needs both edges clipped: 9 + 30 is past 20 and
// 6 + 22 past 15.
const GifCase kGifCases[] = {
    {"the whole screen", 45, 31, 0, 0, 45, 31, false, -1},
    {"the whole screen, interlaced", 45, 31, 0, 0, 45, 31, true, -1},
    {"an interlaced frame inside the screen, a transparent index", 60, 40, 13, 7, 29, 19, true, 9},
    {"a frame inside the screen", 60, 40, 13, 7, 29, 19, false, 40},
    {"a frame reaching past the screen", 20, 15, 9, 6, 30, 22, true, -1},
};

TEST(GifParts, EveryPartAndBandIsTheWholeScreens) {
    for (const GifCase& c : kGifCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<PictureDecoder> decoder = Open(WriteGif(c));
        ASSERT_NE(decoder, nullptr);
        // Three different values, none of them zero, so a part that leaves uncovered pixels black
        // or swaps red and blue differs from the whole.
        const Rgb background{200, 10, 77};
        const Rows whole = Into(*decoder, Request({}, background));
        ExpectPartsAndBandsOfWhole(*decoder, whole, PartsOf(whole.width, whole.height), {1, 3, 8, 1000}, background);
    }
}

// A frame cut short fails in bands as it fails whole, with the same reason, whichever band it ends in.
TEST(GifParts, AFrameCutShortFailsInBandsAsWhole) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        Bytes file = WriteGif({"cut", 60, 40, 0, 0, 60, 40, interlaced, -1});
        file.resize(file.size() / 4);
        const std::unique_ptr<PictureDecoder> decoder = Open(file);
        ASSERT_NE(decoder, nullptr);
        Bytes out(60 * 3 * 40);
        pixels::PictureError whole, banded;
        EXPECT_FALSE(decoder->DecodeInto(Request({}), out, 60 * 3, &whole));
        // Only the top two rows are asked for, one at a time, and the sink accepts every band, so
        // the failure can come only from the decoder. It must fail even for so small a part,
        // whatever bands were handed over first.
        EXPECT_FALSE(decoder->DecodeBands(Request({0, 0, 60, 2}), 1, [](auto...) { return true; }, &banded));
        EXPECT_FALSE(whole.reason.empty());
        EXPECT_EQ(banded.reason, whole.reason);
    }
}

// The screen outside the frame is the background, made band by band: a 16384 x 16384 screen whose one
// pixel is the frame's.
TEST(GifParts, AHugeScreenIsTheBackgroundBesideItsFrame) {
    Bytes file = {'G', 'I', 'F', '8', '9', 'a', 0, 0x40, 0, 0x40, 0x80, 0, 0, 10, 20, 30, 200, 100, 50,
                  ',', 0x80, 0x3E, 0x28, 0x23, 1, 0, 1, 0, 0, 2, 2, 0x4c, 0x01, 0, ';'};  // the pixel at (16000, 9000)
    const std::unique_ptr<PictureDecoder> decoder = Open(file);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->Info().width, 16384u);
    const Rgb background{1, 2, 3};
    // The frame's pixel is at (10, 5) of this part. In bands of 4 its 11 rows come as 4, 4 and 3,
    // so the pixel lies in the second band and the others are background only.
    const Region part{15990, 8995, 20, 11};
    const Rows banded = Banded(*decoder, Request(part, background), 4);
    ASSERT_TRUE(banded == Into(*decoder, Request(part, background)));
    for (std::uint32_t y = 0; y < part.height; ++y)
        for (std::uint32_t x = 0; x < part.width; ++x) {
            const std::uint8_t* pixel = banded.bgr.data() + (std::size_t{y} * part.width + x) * 3;
            const bool framed = part.x + x == 16000 && part.y + y == 9000;
            // Bytes 2 and 0 are red and blue. The background differs in the two, 1 and 3, so
            // exchanged channels are caught outside the frame as well as in it.
            EXPECT_EQ(pixel[2], framed ? 200 : 1) << x << "," << y;
            EXPECT_EQ(pixel[0], framed ? 50 : 3) << x << "," << y;
        }
}

// ---- WebP ----

Bytes Owned(std::uint8_t* data, std::size_t size) {
    // Takes over memory that libwebp allocated: the bytes are copied and the original freed, so
    // the caller must not use `data` afterwards.
    Bytes file(data, data + size);
    WebPFree(data);
    return file;
}

// RGBA with smooth colours, hard edges (chroma subsampling shows at them) and, with `alpha`, every alpha.
Bytes Pattern(std::uint32_t width, std::uint32_t height, bool alpha, int colours = 0) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Blocks of 5 x 3 pixels alternate like a chessboard between fixed and sliding red and
            // blue. Pixel (0, 0) is red 230, blue 30; pixel (5, 0), in the next block, is red 20,
            // blue 240. Green only changes from row to row.
            const bool edge = ((x / 5) + (y / 3)) % 2 == 0;
            std::uint8_t pixel[4] = {static_cast<std::uint8_t>(edge ? 230 : x * 4), static_cast<std::uint8_t>(y * 5 + 20),
                                     static_cast<std::uint8_t>(edge ? 30 : 255 - x * 3),
                                     static_cast<std::uint8_t>(alpha ? (x * 11 + y * 7) % 256 : 255)};
            // Replaces the colours but keeps the alpha. With 4 colours the picture holds just (0,
            // 255, 0), (60, 215, 17), (120, 175, 34) and (180, 135, 51), few enough for a lossless
            // encoder to use a colour table.
            if (colours > 0) {  // a few colours only
                const int index = static_cast<int>((x / 7 + y / 5) % static_cast<std::uint32_t>(colours));
                pixel[0] = static_cast<std::uint8_t>(index * 60);
                pixel[1] = static_cast<std::uint8_t>(255 - index * 40);
                pixel[2] = static_cast<std::uint8_t>(index * 17);
            }
            rgba.insert(rgba.end(), pixel, pixel + 4);
        }
    return rgba;
}

struct WebPOptions {
    bool lossless = false;
    int filterType = 1;  // lossy: 0 simple, 1 strong
    int method = 4;
};

Bytes EncodeWebP(const Bytes& rgba, std::uint32_t width, std::uint32_t height, const WebPOptions& options) {
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    config.lossless = options.lossless ? 1 : 0;
    config.filter_type = options.filterType;
    // Strong deblocking changes pixels on both sides of block edges, so a crop decoded without its
    // neighbouring blocks would differ from the whole picture.
    config.filter_strength = 70;
    config.method = options.method;
    // For lossless files quality sets the effort spent, not any loss, so 0 only makes encoding
    // quicker.
    config.quality = options.lossless ? 0 : 80;
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    // Set before the import, so the pixels are kept as ARGB, which lossless coding needs, and not
    // turned into YUV at once. The size is also needed first, as the import allocates by it.
    picture.use_argb = 1;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), static_cast<int>(width) * 4));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    EXPECT_TRUE(WebPEncode(&config, &picture));
    WebPPictureFree(&picture);
    // Freeing the picture does not free the writer's buffer; that passes to Owned, which copies
    // and releases it.
    return Owned(writer.mem, writer.size);
}

// libwebp's own decode over black.
Rows LibWebP(const Bytes& file) {
    int width = 0, height = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    EXPECT_NE(rgba, nullptr);
    Rows rows{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // Libwebp returns straight alpha, so each colour is scaled as in LibTiffUpright: alpha 0 gives
    // 0 and alpha 255 the colour itself. If the decode failed, the loop is skipped and the picture
    // stays without pixels.
    for (std::size_t i = 0; rgba != nullptr && i < std::size_t{rows.width} * rows.height; ++i) {
        const std::uint8_t* p = rgba + i * 4;
        for (int c : {2, 1, 0}) rows.bgr.push_back(static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255));
    }
    WebPFree(rgba);
    return rows;
}

// Parts at every place near the edges and the corners of the chroma samples, of several sizes.
std::vector<Region> PartsEverywhere(std::uint32_t width, std::uint32_t height) {
    std::vector<Region> parts;
    // Even and odd starts matter because lossy WebP stores one chroma sample for 2 x 2 pixels, and
    // 16 and 17 lie at the edge of its 16-pixel blocks. Parts are one row higher than wide unless
    // the bottom edge cuts them: side 2 at height - 2 has 2 rows.
    for (std::uint32_t x : {0u, 1u, 2u, 3u, 4u, 5u, 17u, width - 3, width - 2, width - 1})
        for (std::uint32_t y : {0u, 1u, 2u, 3u, 16u, height - 2, height - 1})
            for (std::uint32_t side : {1u, 2u, 3u, 9u})
                if (x + side <= width && y + side <= height) parts.push_back({x, y, side, std::min(side + 1, height - y)});
    return parts;
}

TEST(WebPParts, ACroppedPartIsThatPartOfTheWholePicture) {
    const std::uint32_t width = 61, height = 150;
    const struct {
        const char* name;
        Bytes file;
    } kPictures[] = {
        {"lossy, strong filter", EncodeWebP(Pattern(width, height, false), width, height, {})},
        {"lossy, simple filter", EncodeWebP(Pattern(width, height, false), width, height, {.filterType = 0})},
        {"lossy with alpha", EncodeWebP(Pattern(width, height, true), width, height, {})},
        {"lossless with alpha", EncodeWebP(Pattern(width, height, true), width, height, {.lossless = true})},
    };
    for (const auto& picture : kPictures) {
        SCOPED_TRACE(picture.name);
        const std::unique_ptr<PictureDecoder> decoder = Open(picture.file);
        ASSERT_NE(decoder, nullptr);
        const Rows whole = Into(*decoder, Request({}));
        ASSERT_TRUE(whole == LibWebP(picture.file));
        std::vector<Region> parts = PartsEverywhere(width, height);
        const std::vector<Region> more = PartsOf(width, height);
        // Appended at the end so that the last part, the one read in bands too, spans the full
        // width and is not a tiny square.
        parts.insert(parts.end(), more.begin(), more.end());
        ExpectPartsAndBandsOfWhole(*decoder, whole, parts, {1, 5, 100});
        // A colour profile is applied to the part alone as to the whole picture.
        const WebPData image{picture.file.data(), picture.file.size()};
        WebPMux* mux = WebPMuxCreate(&image, 1);
        const Bytes profile = formats_test::LinearRgbProfile();
        const WebPData icc{profile.data(), profile.size()};
        // The file is taken apart and put together again with the profile as an ICCP chunk; the
        // compressed picture stays the same, so any difference in colour comes from the profile.
        ASSERT_EQ(WebPMuxSetChunk(mux, "ICCP", &icc, 1), WEBP_MUX_OK);
        WebPData assembled;
        WebPDataInit(&assembled);
        ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
        const Bytes withProfile(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
        const std::unique_ptr<PictureDecoder> tagged = Open(withProfile);
        ASSERT_NE(tagged, nullptr);
        EXPECT_TRUE(tagged->Info().hasColourProfile);
        const Rows taggedWhole = Into(*tagged, Request({}));
        // Without this a decoder that ignored the profile everywhere would pass, as its parts
        // would still match its whole.
        EXPECT_FALSE(taggedWhole == whole);
        ExpectPartsAndBandsOfWhole(*tagged, taggedWhole, more, {6});
    }
}

// A lossy picture's bands are made from its luma and chroma a few hundred rows at a time: the rows at the
// seams are the whole picture's too.
TEST(WebPParts, ALossyPictureIsTheSameInBandsMadeAFewRowsAtATime) {
    const std::uint32_t width = 4096, height = 777;  // colours made 256 rows at a time
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        const Bytes file = EncodeWebP(Pattern(width, height, alpha), width, height, {.method = 0});
        const std::unique_ptr<PictureDecoder> decoder = Open(file);
        ASSERT_NE(decoder, nullptr);
        const Rows whole = Into(*decoder, Request({}));
        // Heights just below, at and above 256 put the band edges before, on and after the seams,
        // and 1000 takes all 777 rows in one band.
        for (std::uint32_t rows : {1u, 100u, 255u, 256u, 257u, 1000u}) EXPECT_TRUE(Banded(*decoder, Request({}), rows) == whole) << rows;
        // Starts on an odd column and on row 255, and ends at row 554, so neither its edges nor
        // its bands of 7 line up with multiples of 256.
        const Region part{1, 255, 4001, 300};
        EXPECT_TRUE(Banded(*decoder, Request(part), 7) == Cut(whole, part));
    }
}

// An animation's first frame lies where the file places it on its canvas, which is transparent elsewhere.
TEST(WebPParts, AnAnimationsFirstFrameIsPlacedOnItsCanvas) {
    // The offsets are even because the WebP container stores them halved. The frame covers columns
    // 62 to 91 and rows 38 to 58.
    const std::uint32_t frameWidth = 30, frameHeight = 21, left = 62, top = 38;
    const Bytes first = EncodeWebP(Pattern(frameWidth, frameHeight, true), frameWidth, frameHeight, {});
    // Opaque and as large as the canvas, so if it were drawn too, the area around the first frame
    // would no longer be black.
    const Bytes second = EncodeWebP(Pattern(200, 150, false), 200, 150, {.lossless = true});
    WebPMux* mux = WebPMuxNew();
    ASSERT_EQ(WebPMuxSetCanvasSize(mux, 200, 150), WEBP_MUX_OK);
    // An opaque green canvas colour, which the decoder must not show: the pixels outside the frame
    // are expected to be the requested black.
    WebPMuxAnimParams params{0xFF00FF00, 0};
    ASSERT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    for (const auto& [bitstream, x, y] : {std::tuple{&first, left, top}, std::tuple{&second, 0u, 0u}}) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {bitstream->data(), bitstream->size()};
        frame.x_offset = static_cast<int>(x);
        frame.y_offset = static_cast<int>(y);
        frame.duration = 100;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_BLEND;
        ASSERT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    const Bytes file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);

    const std::unique_ptr<PictureDecoder> decoder = Open(file);
    ASSERT_NE(decoder, nullptr);
    const Rows whole = Into(*decoder, Request({}));
    const Rows frame = LibWebP(first);
    for (std::uint32_t y = 0; y < 150; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
            const bool inside = x >= left && x < left + frameWidth && y >= top && y < top + frameHeight;
            const std::uint8_t* got = whole.bgr.data() + (std::size_t{y} * 200 + x) * 3;
            const std::uint8_t* expected =
                inside ? frame.bgr.data() + (std::size_t{y - top} * frameWidth + (x - left)) * 3 : nullptr;
            // An assertion, so a misplaced frame reports its first wrong pixel and ends the test,
            // not up to 90000 failures.
            for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], inside ? expected[c] : 0) << x << "," << y;
        }
    std::vector<Region> parts = PartsOf(200, 150);
    parts.push_back({left + 3, top + 2, 5, 4});      // inside the frame
    // Covers columns 52 to 63, so only its last two columns can hold frame pixels, and its first
    // five rows lie above the frame.
    parts.push_back({left - 10, top - 5, 12, 30});   // across its top left corner
    // Last in the list, so it is also read in bands, none of which touches the frame.
    parts.push_back({0, 0, 40, 30});                 // beside it
    ExpectPartsAndBandsOfWhole(*decoder, whole, parts, {1, 7, 500});
}

// A lossless picture of a few colours whose decoded rows are larger than a slab is handed over a slab of
// rows at a time: the same rows as the whole picture.
TEST(WebPParts, ALargeLosslessPictureOfFewColoursIsTheSameInSlabs) {
    const std::uint32_t width = 3000, height = 7500;  // 67.5 MB of decoded rows
    const Bytes file = EncodeWebP(Pattern(width, height, false, 4), width, height, {.lossless = true, .method = 0});
    // The encoder wrote a colour table first (the lossless bitstream after the RIFF and VP8L headers).
    ASSERT_GT(file.size(), 30u);
    ASSERT_EQ(std::memcmp(file.data() + 12, "VP8L", 4), 0);
    // Byte 20 is where the bitstream starts, and its first 5 bytes are the signature and size. The
    // next bits, lowest first, say that a transform follows (1) and its kind (3 for a colour
    // table), together 7. If the encoder chose otherwise, the test would not reach the decoding it
    // is meant for.
    ASSERT_EQ(file[20 + 5] & 0x07, 0x07) << "a transform, of the colour table kind";
    const std::unique_ptr<PictureDecoder> decoder = Open(file);
    ASSERT_NE(decoder, nullptr);
    const Rows whole = Into(*decoder, Request({}));
    EXPECT_TRUE(Banded(*decoder, Request({}), 300) == whole);
    // Rows 901 to 7400 in bands of 1000 make six full bands and one of 500, with columns cut off
    // on both sides.
    const Region part{17, 901, 2900, 6500};
    EXPECT_TRUE(Banded(*decoder, Request(part), 1000) == Cut(whole, part));
}

}  // namespace
