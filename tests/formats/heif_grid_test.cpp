// HEIF grids and overlays: valid grids read a tile at a time give libheif's own pixels, whole, cut and in
// bands; grids whose sizes disagree or pass the limits are refused before libheif decodes; the boxes
// are read within their bytes.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/heif_grid.h"
#include "formats/picture_decoder.h"
#include "tests/formats/heif_files.h"

namespace {

using heif_files::Bytes;
using heif_files::Coded;
using heif_files::GridShape;
using pixels::PictureErrorCode;

// A tile's picture: ramps and a mark that differ from tile to tile, so a tile out of place shows.
Bytes TilePicture(std::uint32_t width, std::uint32_t height, int seed) {
    // The seed shifts the red and green ramps and flips the phase of the blue checks. Sums past
    // 255 wrap in the cast: at width 64, x 63 and seed 5, red is 20 + 196 + 65 = 281, stored as
    // 25. The wrap does no harm, because the picture is only compared with another decode of the
    // same file.
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(20 + x * 200 / width + seed * 13));
            rgb.push_back(static_cast<std::uint8_t>(30 + y * 180 / height + seed * 29));
            // Blue is a check of 8 x 8 squares, so an odd step in the seed swaps its two values
            // everywhere. Neighbouring seeds differ at each pixel.
            rgb.push_back(static_cast<std::uint8_t>((x / 8 + y / 8 + seed) % 2 ? 210 : 50));
        }
    return rgb;
}

// Codes `count` tiles, with the index as the picture's seed. With `alpha`, the tiles are coded
// from RGBA and each one's transparency is appended to `alpha`, so both vectors keep the same
// order, which is the order of the grid.
std::vector<Coded> Tiles(int count, std::uint32_t width, std::uint32_t height, heif_compression_format codec,
                         std::vector<Coded>* alpha = nullptr) {
    std::vector<Coded> tiles;
    for (int i = 0; i < count; ++i) {
        if (alpha == nullptr) {
            tiles.push_back(heif_files::Encode(TilePicture(width, height, i), width, height, codec));
            continue;
        }
        // Transparent at a corner of each tile through partly to opaque.
        const Bytes rgb = TilePicture(width, height, i);
        Bytes rgba;
        for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
            rgba.insert(rgba.end(), rgb.begin() + 3 * p, rgb.begin() + 3 * p + 3);
            // Opacity grows with x + y: in tile 0 a sum of 10 gives 40, and from a sum of 64 the
            // 256 is held at 255. Without the cap the cast would wrap back to transparent. The i *
            // 20 makes the transparency of each tile differ too, so a misplaced one shows.
            rgba.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(255, (p % width + p / width) * 4 + i * 20)));
        }
        // The slot is added before the call, so that Encode has an element to fill for this tile.
        alpha->emplace_back();
        tiles.push_back(heif_files::Encode(rgba, width, height, codec, &alpha->back()));
    }
    return tiles;
}

// The upright picture as RGB, the top row first.
struct Shown {
    // A width of 0 means nothing was decoded: both LibHeif and the readers below return early with
    // it, and only the readers fill `error`.
    std::uint32_t width = 0, height = 0;
    Bytes rgb;
    pixels::PictureError error;
};

// libheif's own decode of the whole primary image, with its transformations.
Shown LibHeif(const Bytes& file) {
    Shown shown;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // The context refers to the bytes of `file` instead of copying them, so `file` has to outlive
    // it; it does, since the context is freed before returning. The handle is asked for only after
    // a successful read.
    if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        heif_decoding_options* options = heif_decoding_options_alloc();
        // Pictures of more than 8 bits a channel are brought down to 8, so the plane can be read
        // as bytes below.
        options->convert_hdr_to_8bit = 1;
        // This decides both the layout asked of libheif and the step between pixels below, 4 bytes
        // or 3; the two have to agree.
        const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options).code == heif_error_Ok) {
            // libheif may pad its rows, so the row step is the stride it reports and not the width
            // times the pixel size.
            int stride = 0;
            const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            shown.width = static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved));
            shown.height = static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved));
            for (std::uint32_t y = 0; y < shown.height; ++y)
                for (std::uint32_t x = 0; x < shown.width; ++x) {
                    // With transparency, the colour is blended as (2ac + 255) / 510, which rounds
                    // ac / 255 to the nearest in whole numbers: a = 128 and c = 201 give 51711 /
                    // 510 = 101, where plain division of 25728 by 255 would give 100.
                    const std::uint8_t* p = plane + std::size_t(y) * stride + x * (alpha ? 4 : 3);
                    // Over black, rounded to the nearest: a x c / 255.
                    for (int c = 0; c < 3; ++c)
                        shown.rgb.push_back(alpha ? static_cast<std::uint8_t>((2u * p[3] * p[c] + 255) / 510) : p[c]);
                }
        }
        heif_decoding_options_free(options);
    }
    // The image or the handle is still null if an earlier step failed, and each is released before
    // the context they came from.
    if (image != nullptr) heif_image_release(image);
    if (handle != nullptr) heif_image_handle_release(handle);
    heif_context_free(context);
    return shown;
}

// Turns rows in BMP order, the bottom row first and each pixel blue, green, red, into the order of
// Shown, so that they can be compared with libheif's. `stride` may be larger than the pixels of a
// row; the rest is skipped.
Shown FromBmpRows(const Bytes& rows, std::size_t stride, std::uint32_t width, std::uint32_t height) {
    Shown shown{width, height, {}, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        // Row y from the top is stored at height - 1 - y: of 3 rows, the top one is the last, at
        // index 2.
        const std::uint8_t* row = rows.data() + std::size_t(height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) shown.rgb.insert(shown.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return shown;
}

// Through the formats library: the region (all of it when empty) with DecodeInto.
Shown Ours(const Bytes& file, formats::Region region = {}) {
    Shown shown;
    std::unique_ptr<formats::PictureDecoder> decoder = formats::PictureDecoder::Open(file, &shown.error);
    if (decoder == nullptr) return shown;
    formats::DecodeRequest request;
    request.region = region;
    std::uint32_t width = 0, height = 0;
    // The size comes from the decoder, as the region and any turn in the file change it; the
    // buffer is made from it before decoding.
    decoder->OutputSize(request, &width, &height);
    // One spare byte ends each row: a width of 4 gives a stride of 13, with pixels in bytes 0 to
    // 11 and the spare at 12. It also makes the decoder honour a stride that is not the packed
    // width.
    const std::size_t stride = std::size_t{width} * 3 + 1;
    Bytes rows(stride * height, 0xCD);
    if (!decoder->DecodeInto(request, rows, stride, &shown.error)) return shown;
    // The spare byte must still hold the 0xCD it was filled with; a row that ran over its end
    // would have changed it.
    for (std::uint32_t y = 0; y < height; ++y) EXPECT_EQ(rows[y * stride + stride - 1], 0xCD) << "written past row " << y;
    return FromBmpRows(rows, stride, width, height);
}

// The same through DecodeBands, `bandRows` at a time, the bands checked to come in order.
Shown OursInBands(const Bytes& file, std::uint32_t bandRows, formats::Region region = {}) {
    Shown shown;
    std::unique_ptr<formats::PictureDecoder> decoder = formats::PictureDecoder::Open(file, &shown.error);
    if (decoder == nullptr) return shown;
    formats::DecodeRequest request;
    request.region = region;
    std::uint32_t width = 0, height = 0;
    decoder->OutputSize(request, &width, &height);
    const std::size_t stride = std::size_t{width} * 3;
    Bytes whole(stride * height);
    // The first row not yet delivered, counted from the top. It shows up a band that is skipped,
    // repeated or out of order.
    std::uint32_t next = 0;
    const bool done = decoder->DecodeBands(request, bandRows, [&](std::uint32_t top, std::uint32_t rows, const std::uint8_t* bgr, std::size_t bandStride) {
        EXPECT_EQ(top, next);
        // The last band may be short: 120 rows in bands of 64 come as 64 and then 56.
        EXPECT_EQ(rows, std::min(bandRows, height - top));
        next = top + rows;
        // The bands come from the top of the picture down, but the rows inside each band run from
        // the bottom up, as they do in `whole`. With height 120, top 64 and 56 rows, the band's
        // top row is its row 55 and goes to row 55 of `whole`.
        for (std::uint32_t i = 0; i < rows; ++i)
            std::memcpy(whole.data() + std::size_t(height - 1 - (top + i)) * stride, bgr + std::size_t(rows - 1 - i) * bandStride, stride);
        return true;
    }, &shown.error);
    if (!done) return shown;
    // Success alone does not show that the bands reached the bottom row, so the count is checked
    // as well.
    EXPECT_EQ(next, height);
    return FromBmpRows(whole, stride, width, height);
}

// Takes the region out of an already decoded picture, as the expected result of a decode of that
// region. The region must lie inside `whole`, since nothing is clipped. For a picture 180 wide and
// a region at 60, 30, the first byte copied is (30 x 180 + 60) x 3 = 16380.
Shown Cut(const Shown& whole, formats::Region r) {
    Shown cut{r.width, r.height, {}, {}};
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
        cut.rgb.insert(cut.rgb.end(), whole.rgb.begin() + (std::size_t(y) * whole.width + r.x) * 3,
                       whole.rgb.begin() + (std::size_t(y) * whole.width + r.x + r.width) * 3);
    return cut;
}

// The sizes are asserted first, so that the loop indexes `expected` within its bytes. Differing
// bytes are counted and reported once, not as thousands of failures. An ASSERT here leaves only
// this function; the calling test goes on with its next check.
void ExpectSame(const Shown& got, const Shown& expected) {
    ASSERT_FALSE(got.error.failed()) << got.error.reason;
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < got.rgb.size(); ++i) differ += got.rgb[i] != expected.rgb[i];
    EXPECT_EQ(differ, 0u) << "bytes of " << got.rgb.size() << " differ";
}

struct ValidGrid {
    const char* name;
    heif_compression_format codec;
    std::uint32_t rows, columns, canvasWidth, canvasHeight;
    // Properties of the grid item itself, in the order they apply: turning then mirroring gives
    // another picture than mirroring then turning, and the table has a case of each.
    std::vector<Bytes> gridProperties;
    std::vector<Bytes> tileColour;
    bool dropTileColour;
    bool alpha = false;
};

// Every way these grids are read gives libheif's own decode of the whole grid, byte for byte.
TEST(HeifGrid, ValidGridsGiveLibHeifsPixelsWholeCutAndInBands) {
    using namespace heif_files;
    // The two descriptions differ in their matrix and range, so in the case that gives one to the
    // grid and the other to the tiles, converting with the wrong one changes the bytes.
    const Bytes fullRange709 = ColrNclx(1, 13, 1, true), limited601 = ColrNclx(1, 13, 6, false);
    // The tiles are 64 x 64, so 2 rows of 3 make 192 x 128 and a canvas of 180 x 120 cuts 12
    // columns and 8 rows off the last tiles. The second case cuts nothing, and the third has a
    // canvas narrower than its single column.
    const ValidGrid kGrids[] = {
        {"HEVC 3 x 2, cut to its canvas", heif_compression_HEVC, 2, 3, 180, 120, {}, {}, false},
        {"HEVC, the canvas exactly the tiles", heif_compression_HEVC, 2, 2, 128, 128, {}, {}, false},
        {"HEVC, one column", heif_compression_HEVC, 3, 1, 50, 150, {}, {}, false},
        {"AV1 2 x 2", heif_compression_AV1, 2, 2, 100, 90, {}, {}, false},
        {"turned a quarter (irot 1)", heif_compression_HEVC, 2, 3, 180, 120, {Irot(1)}, {}, false},
        {"turned half (irot 2)", heif_compression_HEVC, 2, 3, 180, 120, {Irot(2)}, {}, false},
        {"turned three quarters (irot 3)", heif_compression_AV1, 2, 3, 170, 100, {Irot(3)}, {}, false},
        {"mirrored about a vertical axis", heif_compression_HEVC, 2, 3, 180, 120, {Imir(0)}, {}, false},
        {"mirrored about a horizontal axis", heif_compression_HEVC, 2, 3, 180, 120, {Imir(1)}, {}, false},
        {"turned then mirrored", heif_compression_HEVC, 2, 3, 180, 110, {Irot(1), Imir(0)}, {}, false},
        {"mirrored then turned", heif_compression_HEVC, 3, 2, 110, 180, {Imir(1), Irot(3)}, {}, false},
        {"the grid's colour only", heif_compression_HEVC, 2, 2, 120, 120, {fullRange709}, {}, true},
        {"the tiles' colour only", heif_compression_HEVC, 2, 2, 120, 120, {}, {fullRange709}, false},
        {"grid and tiles differ in colour", heif_compression_HEVC, 2, 2, 120, 120, {limited601}, {fullRange709}, false},
        {"no colour anywhere", heif_compression_HEVC, 2, 2, 120, 120, {}, {}, true},
        {"HEVC with a transparency grid", heif_compression_HEVC, 2, 3, 180, 120, {}, {}, false, true},
        {"AV1 with a transparency grid, mirrored", heif_compression_AV1, 2, 2, 100, 90, {Imir(1)}, {}, false, true},
        // libheif 1.15 attaches no transparency whose size is not the turned picture's: none is shown.
        {"a transparency grid of a turned picture", heif_compression_AV1, 2, 2, 100, 90, {Irot(3)}, {}, false, true},
    };
    for (const ValidGrid& g : kGrids) {
        SCOPED_TRACE(g.name);
        std::vector<Coded> alpha;
        // One picture for each cell of the grid, so that no tile is repeated and a swap of rows
        // and columns shows.
        const std::vector<Coded> tiles = Tiles(static_cast<int>(g.rows * g.columns), 64, 64, g.codec, g.alpha ? &alpha : nullptr);
        ASSERT_FALSE(tiles.front().type.empty()) << "this system's libheif lacks the encoder";
        GridShape shape = heif_files::Shape(g.canvasWidth, g.canvasHeight, 0, 0, g.rows, g.columns, tiles);
        shape.alphaTiles = alpha;
        shape.gridProperties = g.gridProperties;
        shape.tileColour = g.tileColour;
        shape.dropTileColour = g.dropTileColour;
        const Bytes file = GridFile(shape);
        // Made afresh by the libheif in use, not stored, so the comparison holds whatever that
        // library's decoder gives for these files.
        const Shown expected = LibHeif(file);
        ASSERT_GT(expected.width, 0u) << "libheif reads the grid";
        ExpectSame(Ours(file), expected);
        // The regions are set out in the shown picture, after any turn: 180 x 120 turned a quarter
        // is 120 x 180. For an unturned 180 x 120 they are the first pixel; 90 x 60 at 60, 30,
        // which crosses the seams at 64 and 128 and the one at row 64; the last corner; and
        // columns 63 and 64, on either side of a seam. The min keeps the last region inside narrow
        // pictures: at width 50 it starts at 48.
        const formats::Region regions[] = {{0, 0, 1, 1},
                                           {expected.width / 3, expected.height / 4, expected.width / 2, expected.height / 2},
                                           {expected.width - 7, expected.height - 5, 7, 5},
                                           {std::min(63u, expected.width - 2), 0, 2, expected.height}};
        for (const formats::Region& r : regions) {
            SCOPED_TRACE("region at " + std::to_string(r.x) + ", " + std::to_string(r.y));
            ExpectSame(Ours(file, r), Cut(expected, r));
        }
        // Single rows, bands that do not line up with the tiles, bands as high as a tile, and a
        // band higher than any of these pictures, which then comes as one.
        for (std::uint32_t bandRows : {1u, 7u, 64u, 1000u}) {
            SCOPED_TRACE("bands of " + std::to_string(bandRows));
            ExpectSame(OursInBands(file, bandRows), expected);
        }
        // A region and bands together: the bands then start inside a tile and cross seams in the
        // middle of the region.
        ExpectSame(OursInBands(file, 5, regions[1]), Cut(expected, regions[1]));
    }
}

// A file, the code it must be refused with, and a piece of the reason to be found anywhere in the
// message. The code alone would not show which check refused it.
struct RefusedGrid {
    const char* name;
    Bytes file;
    PictureErrorCode code;
    const char* reasonHas;
};

Coded Undecoded(std::uint32_t w, std::uint32_t h) { return heif_files::UndecodedTile(w, h); }

std::vector<RefusedGrid> RefusedGrids() {
    using namespace heif_files;
    // Takes the canvas, the size the image property declares, the rows and columns, and the size
    // of a tile. A declared size of 0 x 0 is given where the two sizes are not meant to disagree.
    // The one coded tile serves for every cell.
    const auto grid = [](std::uint32_t cw, std::uint32_t ch, std::uint32_t iw, std::uint32_t ih, std::uint32_t rows,
                         std::uint32_t columns, std::uint32_t tw, std::uint32_t th) {
        return GridFile(heif_files::Shape(cw, ch, iw, ih, rows, columns, {Undecoded(tw, th)}));
    };
    // The description still says 2 x 2, while only 3 tiles are referred to.
    GridShape fewer = Shape(128, 128, 0, 0, 2, 2, {Undecoded(64, 64)});
    fewer.namedTiles = 3;
    GridShape mixed = Shape(128, 64, 0, 0, 1, 2, {Undecoded(64, 64), Undecoded(64, 32)});
    // Starts as a grid of one tile and is rewritten to name item 2 for all 141 x 141 = 19881
    // cells. The file then has only two items, so the limit on items cannot refuse it and the
    // limit on tiles has to.
    File oneItem = GridLayout(Shape(141 * 64, 141 * 64, 0, 0, 1, 1, {Undecoded(64, 64)}));
    oneItem.items[0].data = GridData(141, 141, 141 * 64, 141 * 64);
    oneItem.references[0].to.assign(141 * 141, 2);
    File nested = GridLayout(Shape(128, 64, 0, 0, 1, 2, {Undecoded(64, 64)}));
    nested.items[1].type = "grid";
    File missing = GridLayout(Shape(128, 64, 0, 0, 1, 2, {Undecoded(64, 64)}));
    // Only the second cell is changed, to an id that no item has; the first tile remains sound.
    missing.references[0].to[1] = 999;
    File cutData = GridLayout(Shape(128, 64, 0, 0, 1, 2, {Undecoded(64, 64)}));
    // With 16-bit sides a description takes 8 bytes: version, flags, rows, columns and two sides.
    // Five bytes end in the middle of the width.
    cutData.items[0].data.resize(5);
    File overlay = GridLayout(Shape(64, 64, 0, 0, 1, 1, {Undecoded(64, 64)}));
    overlay.items[0].type = "iovl";
    overlay.items[0].data = OverlayData(30000, 30000, {{0, 0}});
    // An item's property numbers count from 1, hence the - 1. The size property is made to agree
    // with the canvas, so that the limit on pixels is the only thing wrong.
    overlay.properties[overlay.items[0].properties[0] - 1] = Ispe(30000, 30000);
    File overlayDisagrees = overlay;
    // 5000 x 5000 is 25,000,000 pixels, within the limit, so the refusal must come from the
    // disagreement with 64 x 64.
    overlayDisagrees.items[0].data = OverlayData(5000, 5000, {{0, 0}});
    overlayDisagrees.properties[overlay.items[0].properties[0] - 1] = Ispe(64, 64);
    // The picture itself is a sound 64 x 64; the fault lies in the auxiliary image, item 500,
    // which the auxl reference ties to item 1. Its size property is listed first, and the smaller
    // variant below relies on that to replace it.
    File alpha = GridLayout(Shape(64, 64, 0, 0, 1, 1, {Undecoded(64, 64)}));
    Item plane{500, "hvc1", true,
               {alpha.AddProperty(Ispe(20000, 20000)), alpha.AddProperty(AlphaAuxC()), alpha.AddProperty(Undecoded(1, 1).properties[0])},
               {1, 2, 3}, false};
    alpha.items.push_back(plane);
    alpha.references.push_back({"auxl", 500, {1}});
    File smallAlpha = alpha;
    smallAlpha.properties[smallAlpha.items.back().properties[0] - 1] = Ispe(32, 32);
    // Most cases pass the checks that are not their subject. 2,500 tiles make 2501 items, under
    // the 4352. A tile of 30000 x 30000 sits on a canvas of 256,000,000 pixels, within the limit.
    // For the tiles past twice the limit, the canvas of 16385 x 16383 is 268,435,455 pixels, one
    // below the limit, and one tile is 268,402,688, but the four together are 1,073,610,752. Of 4
    // x 4 tiles of 64 on a canvas of 100, two a side would cover it.
    return {
        {"a canvas of 23000 x 23000 against a size of 64 x 64", grid(23000, 23000, 64, 64, 2, 2, 64, 64), PictureErrorCode::TooLarge,
         "23000 x 23000 is larger than the program can hold (at most 268435456 pixels)"},
        {"a canvas of 22929 x 23195 against 128 x 100", grid(22929, 23195, 128, 100, 1, 2, 64, 100), PictureErrorCode::TooLarge,
         "22929 x 23195 is larger than the program can hold"},
        {"a canvas within the limit that disagrees with its size", grid(4000, 3000, 128, 100, 1, 2, 64, 100),
         PictureErrorCode::Damaged, "the HEIF grid declares a canvas of 4000 x 3000 where its image is 128 x 100"},
        {"19,881 tiles, each an item", grid(141 * 64, 141 * 64, 0, 0, 141, 141, 64, 64), PictureErrorCode::TooLarge,
         "the HEIF file has 19882 items, more than the 4352 the program reads"},
        {"19,881 tiles, all one item", Write(oneItem), PictureErrorCode::TooLarge,
         "the HEIF grid has 19881 tiles (141 x 141), more than the 2048 the program reads"},
        {"2,500 tiles", grid(50 * 64, 50 * 64, 0, 0, 50, 50, 64, 64), PictureErrorCode::TooLarge,
         "the HEIF grid has 2500 tiles (50 x 50), more than the 2048 the program reads"},
        {"tiles that cannot cover the canvas", grid(1000, 1000, 0, 0, 2, 2, 64, 64), PictureErrorCode::Damaged,
         "the HEIF grid's 2 x 2 tiles of 64 x 64 cannot cover its canvas of 1000 x 1000"},
        {"tiles a whole tile past the canvas", grid(100, 100, 0, 0, 4, 4, 64, 64), PictureErrorCode::Damaged,
         "the HEIF grid's 4 x 4 tiles of 64 x 64 reach a whole tile past its canvas of 100 x 100"},
        {"a tile larger than the limit", grid(16000, 16000, 0, 0, 1, 1, 30000, 30000), PictureErrorCode::TooLarge,
         "30000 x 30000 is larger than the program can hold"},
        {"tiles together past twice the limit", grid(16385, 16383, 0, 0, 2, 2, 16384, 16382), PictureErrorCode::TooLarge,
         "the HEIF grid's 2 x 2 tiles of 16384 x 16382 are larger than the program can hold"},
        {"fewer tiles named than the grid has", GridFile(fewer), PictureErrorCode::Damaged,
         "the HEIF grid has 4 tiles (2 x 2) but names 3"},
        {"tiles of two sizes", GridFile(mixed), PictureErrorCode::Damaged, "the HEIF grid's tiles differ in size (64 x 64 and 64 x 32)"},
        {"a tile that is itself a grid", Write(nested), PictureErrorCode::Damaged, "a tile of the HEIF grid is itself a derived image"},
        {"a tile the file does not hold", Write(missing), PictureErrorCode::Damaged, "the HEIF grid names a tile the file does not hold"},
        {"a grid description cut short", Write(cutData), PictureErrorCode::Damaged, "the HEIF grid's description is cut short"},
        {"an overlay canvas of 30000 x 30000", Write(overlay), PictureErrorCode::TooLarge, "30000 x 30000 is larger than the program can hold"},
        {"an overlay canvas that disagrees with its size", Write(overlayDisagrees), PictureErrorCode::Damaged,
         "the HEIF overlay declares a canvas of 5000 x 5000 where its image is 64 x 64"},
        {"a transparency of 20000 x 20000", Write(alpha), PictureErrorCode::TooLarge, "20000 x 20000 is larger than the program can hold"},
        {"a transparency smaller than its picture", Write(smallAlpha), PictureErrorCode::Damaged,
         "the HEIF picture's transparency is 32 x 32 where the picture is 64 x 64"},
    };
}

TEST(HeifGrid, GridsWhoseSizesDisagreeOrPassTheLimitsAreRefusedWithTheirReason) {
    for (const RefusedGrid& c : RefusedGrids()) {
        SCOPED_TRACE(c.name);
        pixels::PictureError error;
        // A refusal must also be silent, with nothing printed by the libraries. The capture is
        // ended before the ASSERT below, which could otherwise leave the test with stderr still
        // redirected.
        testing::internal::CaptureStderr();
        const std::unique_ptr<formats::PictureDecoder> decoder = formats::PictureDecoder::Open(c.file, &error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(decoder, nullptr);
        EXPECT_EQ(error.code, c.code) << error.reason;
        EXPECT_NE(error.reason.find(c.reasonHas), std::string::npos) << error.reason;
        std::printf("%s: %s\n", c.name, error.reason.c_str());
    }
}

}  // namespace

namespace {

struct KeptFile {
    const char* name;
    bool refused;
    const char* reasonHas;  // when refused
};

// Each file in the folder needs a row here, or the test fails. A refused row is expected to be
// TooLarge, as the test checks that one code for all of them.
const KeptFile kKeptFiles[] = {
    {"grid_canvas_22929x23195_size_128x100.heic", true,
     "22929 x 23195 is larger than the program can hold (at most 268435456 pixels)"},
    {"seed_grid_2x2.heic", false, nullptr},
    {"seed_grid_2x2_turned_mirrored.avif", false, nullptr},
};

// A file that cannot be opened gives empty bytes and no exception, so callers have to check for
// that or rely on a later check failing.
Bytes ReadKept(const std::string& name) {
    std::ifstream in(std::string(VARNHOLD_TEST_DATA_DIR) + "/heif_regress/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(HeifGrid, KeptFilesAreReadAsTheTableSays) {
    std::vector<std::string> listed;
    for (const KeptFile& kept : kKeptFiles) {
        SCOPED_TRACE(kept.name);
        listed.push_back(kept.name);
        const Bytes file = ReadKept(kept.name);
        // Separates a missing file from one that is refused: without this, absent bytes would look
        // like a decoder's refusal.
        ASSERT_FALSE(file.empty());
        const Shown ours = Ours(file);
        if (kept.refused) {
            ASSERT_TRUE(ours.error.failed());
            EXPECT_EQ(ours.error.code, PictureErrorCode::TooLarge);
            EXPECT_NE(ours.error.reason.find(kept.reasonHas), std::string::npos) << ours.error.reason;
        } else {
            ExpectSame(ours, LibHeif(file));
        }
    }
    // The check the other way round: a file put in the folder without a row would otherwise go
    // unread unnoticed.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNHOLD_TEST_DATA_DIR) + "/heif_regress")) {
        const std::string name = entry.path().filename().string();
        if (name != "README.md") {
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " has no line";
        }
    }
}

// The boxes are read within their bytes: every cut of a valid grid file is read or refused, and a
// grid's and an overlay's descriptions are read as their fields say.
TEST(HeifGrid, BoxesAreReadWithinTheirBytes) {
    using formats::heif::Grid;
    Grid grid;
    ASSERT_TRUE(formats::heif::ReadGrid(heif_files::GridData(3, 5, 300, 200), &grid));
    EXPECT_EQ(grid.rows, 3u);
    EXPECT_EQ(grid.columns, 5u);
    EXPECT_EQ(grid.width, 300u);
    EXPECT_EQ(grid.height, 200u);
    // Rows and columns are stored less one in a byte, so 256 is the most there can be, stored as
    // 255. A width of 70000 does not fit 16 bits, so this description uses the 32-bit sides.
    ASSERT_TRUE(formats::heif::ReadGrid(heif_files::GridData(256, 1, 70000, 9), &grid));
    EXPECT_EQ(grid.rows, 256u);
    EXPECT_EQ(grid.width, 70000u);
    EXPECT_EQ(grid.height, 9u);
    // One byte short of the 32-bit height: the reader must refuse it and not take the three bytes
    // left.
    Bytes wide = heif_files::GridData(1, 1, 70000, 9);
    wide.pop_back();
    EXPECT_FALSE(formats::heif::ReadGrid(wide, &grid));
    // Seven bytes with the flags at 0, which means 16-bit sides and needs eight.
    EXPECT_FALSE(formats::heif::ReadGrid(Bytes{0, 0, 0, 0, 1, 0, 1}, &grid));

    formats::heif::Overlay overlay;
    // Places may be negative, as an image can begin left of or above the canvas; the signs must
    // survive the reading.
    const Bytes placed = heif_files::OverlayData(640, 480, {{-5, 7}, {100, -2000}});
    // The description does not say how many images it places, so the caller passes the count, here
    // 2.
    ASSERT_TRUE(formats::heif::ReadOverlay(placed, 2, &overlay));
    EXPECT_EQ(overlay.width, 640u);
    EXPECT_EQ(overlay.height, 480u);
    EXPECT_EQ(overlay.x, (std::vector<std::int64_t>{-5, 100}));
    EXPECT_EQ(overlay.y, (std::vector<std::int64_t>{7, -2000}));
    EXPECT_FALSE(formats::heif::ReadOverlay(placed, 3, &overlay)) << "more images than places";

    const Bytes file = ReadKept("seed_grid_2x2.heic");
    formats::heif::Layout layout;
    std::string why;
    ASSERT_TRUE(formats::heif::ReadLayout(file, &layout, &why)) << why;
    // Item 1 is the grid and items 2 to 5 are its four tiles. The order of the references matters,
    // since it gives the tiles their cells, row by row.
    EXPECT_EQ(layout.primary, 1u);
    ASSERT_EQ(layout.items.size(), 5u);
    const std::vector<std::uint32_t>* tiles = layout.ReferencesFrom(1, formats::heif::FourCc("dimg"));
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(*tiles, (std::vector<std::uint32_t>{2, 3, 4, 5}));
    int refusedCuts = 0;
    // The lengths tried are 0, 7, 14 and so on, starting from the empty file.
    for (std::size_t kept = 0; kept < file.size(); kept += 7) {
        // Each cut is a copy of exactly that length, so the bytes after it are not the rest of the
        // file. It has to outlive `partial`, whose boxes point into it.
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kept));
        formats::heif::Layout partial;
        if (!formats::heif::ReadLayout(cut, &partial, &why)) {
            ++refusedCuts;
            EXPECT_FALSE(why.empty());
            continue;
        }
        // What was read lies inside the bytes that are there.
        for (const formats::heif::Property& p : partial.properties) {
            // The boxes are views and not copies, so their addresses can be held against the ends
            // of the cut.
            EXPECT_GE(p.box.data(), cut.data());
            EXPECT_LE(p.box.data() + p.box.size(), cut.data() + cut.size());
        }
        // An item whose bytes were cut away may fail to be read; only what is returned as read is
        // checked.
        std::vector<std::uint8_t> data;
        for (const formats::heif::Item& item : partial.items)
            if (formats::heif::ItemData(cut, partial, item, 1 << 20, &data, &why)) {
                EXPECT_LE(data.size(), cut.size());
            }
    }
    // Shows that the loop did exercise refusals, and did not pass because each cut was accepted.
    EXPECT_GT(refusedCuts, 0);
}

}  // namespace

namespace {

// The size a coded image's decoder configuration declares, as the checks read it.
bool CodedSizeOf(const Coded& coded, std::uint32_t* width, std::uint32_t* height) {
    // Looks for the first decoder configuration among the properties and passes over the others;
    // without one the result is false and the sizes are left as they were.
    for (const Bytes& box : coded.properties) {
        // A box begins with four bytes of size and four of type, so its contents start at byte 8.
        const std::string type(box.begin() + 4, box.begin() + 8);
        const formats::heif::Property p{formats::heif::FourCc(type == "hvcC" ? "hvcC" : "av1C"), box,
                                        std::span<const std::uint8_t>(box).subspan(8)};
        if (type == "hvcC") return formats::heif::HevcCodedSize(p, width, height);
        // The fixed fields of av1C hold no picture size; it stands in the sequence header, so the
        // image's data are passed along as well.
        if (type == "av1C") return formats::heif::Av1CodedSize(p, coded.data, width, height);
    }
    return false;
}

TEST(HeifGrid, CodedSizesAreReadFromTheDecoderConfiguration) {
    struct Size {
        std::uint32_t width, height;
    };
    for (heif_compression_format codec : {heif_compression_HEVC, heif_compression_AV1}) {
        const bool hevc = codec == heif_compression_HEVC;
        SCOPED_TRACE(hevc ? "HEVC" : "AV1");
        // A square of whole blocks, a size whose sides are not multiples of 8, and a long flat
        // one, so that width and height taken for each other would show.
        for (const Size s : {Size{64, 64}, Size{100, 60}, Size{512, 8}}) {
            const Coded coded = heif_files::Encode(TilePicture(s.width, s.height, 1), s.width, s.height, codec);
            ASSERT_FALSE(coded.type.empty());
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
            std::uint32_t width = 0, height = 0;
            ASSERT_TRUE(CodedSizeOf(coded, &width, &height));
            // The coded picture covers the picture; libheif pads what its encoder cannot code as it is (and
            // says so in the coded image's size property), and HEVC codes whole blocks of 8.
            EXPECT_GE(width, s.width);
            EXPECT_GE(height, s.height);
            // Rounds up to a multiple of 8: a coded width of 100 gives 107 / 8 = 13 blocks, so
            // 104, and 64 stays 64.
            EXPECT_EQ(width, hevc ? (coded.width + 7) / 8 * 8 : coded.width);
            EXPECT_EQ(height, hevc ? (coded.height + 7) / 8 * 8 : coded.height);
            EXPECT_LE(width, coded.width + 64u);
        }
    }
}

// A tile, or a picture of one image, whose coded picture is far larger than its size property says is
// refused before its decoder allocates that picture.
TEST(HeifGrid, ACodedPictureLargerThanItsSizeIsRefused) {
    using namespace heif_files;
    for (heif_compression_format codec : {heif_compression_HEVC, heif_compression_AV1}) {
        SCOPED_TRACE(codec == heif_compression_HEVC ? "HEVC" : "AV1");
        const Coded big = Encode(TilePicture(256, 256, 2), 256, 256, codec);
        ASSERT_FALSE(big.type.empty());
        GridShape grid = Shape(128, 64, 0, 0, 1, 2, {big});
        // The tiles now declare 64 x 64, which fits the canvas of 128 x 64 exactly, while their
        // data remain 256 x 256. The grid's own sizes agree, so only the coded size can give it
        // away.
        grid.tileWidth = grid.tileHeight = 64;
        File single = GridLayout(Shape(64, 64, 0, 0, 1, 1, {big}));
        single.primary = 2;  // the coded image alone, its size property 64 x 64
        // The image becomes the primary one, so it must no longer be marked as hidden like a tile.
        single.items[1].hidden = false;
        // The size property is the last of a tile's properties here, unlike the grid item's, where
        // it is the first.
        single.properties[single.items[1].properties.back() - 1] = Ispe(64, 64);
        for (const Bytes& file : {GridFile(grid), Write(single)}) {
            pixels::PictureError error;
            EXPECT_EQ(formats::PictureDecoder::Open(file, &error), nullptr);
            EXPECT_EQ(error.code, PictureErrorCode::Damaged);
            EXPECT_NE(error.reason.find("a HEIF image is coded as 256 x 256 where its size property says 64 x 64"), std::string::npos)
                << error.reason;
        }
    }
}

}  // namespace
