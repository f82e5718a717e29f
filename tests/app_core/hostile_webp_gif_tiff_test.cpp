// WebP, GIF and TIFF files of a few bytes that declare pictures at or past the program's limit, run
// through the converter as a process: each is converted or refused with its reason, and converting one
// holds no more than a band of the picture (or, where its library holds the picture itself, that alone),
// well under 256 MB, whether the job cuts the frame out or shrinks the whole picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "measured_run.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr std::uint64_t kPeakLimit = std::uint64_t{256} << 20;

void PutLittle(Bytes* bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Bits from the low bit of each byte up, as WebP's lossless bitstream and deflate store them.
class LowBitsFirst {
public:
    void Put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++used_) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<BYTE>(((value >> i) & 1u) << (used_ % 8));
        }
    }
    // A Huffman code, its first bit the highest.
    void PutCode(std::uint32_t code, int count) {
        for (int i = count - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
    }
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
};

// ---- WebP ----

Bytes Chunk(const char* tag, const Bytes& data) {
    Bytes chunk(tag, tag + 4);
    PutLittle(&chunk, data.size(), 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) chunk.push_back(0);
    return chunk;
}

Bytes Riff(const Bytes& chunks) {
    Bytes file = {'R', 'I', 'F', 'F'};
    PutLittle(&file, chunks.size() + 4, 4);
    file.insert(file.end(), {'W', 'E', 'B', 'P'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// Five prefix codes of one symbol each (green, red, blue, alpha, distance), which take no bits a pixel.
void OneSymbolCodes(LowBitsFirst& bits, std::uint32_t alpha) {
    for (const std::uint32_t symbol : {0u, 0u, 0u, alpha, 0u}) {
        const bool wide = symbol > 1;
        bits.Put(1, 1);  // a simple code
        bits.Put(0, 1);  // of one symbol
        bits.Put(wide ? 1 : 0, 1);
        bits.Put(symbol, wide ? 8 : 1);
    }
}

// A lossless bitstream of `width` x `height` opaque black pixels: with `colourTable`, through a table of
// one colour (the pixels packed eight to one), else without any transform.
Bytes LosslessBlack(std::uint32_t width, std::uint32_t height, bool colourTable) {
    LowBitsFirst bits;
    bits.Put(0x2f, 8);
    bits.Put(width - 1, 14);
    bits.Put(height - 1, 14);
    bits.Put(0, 1);  // no alpha
    bits.Put(0, 3);  // version
    if (colourTable) {
        bits.Put(1, 1);  // a transform:
        bits.Put(3, 2);  // a colour table
        bits.Put(0, 8);  // of one colour
        bits.Put(0, 1);  // its image: no colour cache
        OneSymbolCodes(bits, 255);
    }
    bits.Put(0, 1);  // no (more) transforms
    bits.Put(0, 1);  // no colour cache
    bits.Put(0, 1);  // no meta prefix codes
    OneSymbolCodes(bits, colourTable ? 0 : 255);
    return Chunk("VP8L", bits.Take());
}

Bytes Canvas(std::uint32_t width, std::uint32_t height, bool animated) {
    Bytes vp8x = {static_cast<BYTE>(animated ? 0x02 : 0), 0, 0, 0};
    PutLittle(&vp8x, width - 1, 3);
    PutLittle(&vp8x, height - 1, 3);
    return Chunk("VP8X", vp8x);
}

// An animation on a `side` x `side` canvas whose one frame is a 1 x 1 lossless pixel at its top left.
Bytes WebPAnimation(std::uint32_t side) {
    Bytes anim = {255, 255, 255, 255, 0, 0};  // background colour, loop count
    Bytes frame;
    PutLittle(&frame, 0, 3);    // x / 2
    PutLittle(&frame, 0, 3);    // y / 2
    PutLittle(&frame, 0, 3);    // width - 1
    PutLittle(&frame, 0, 3);    // height - 1
    PutLittle(&frame, 100, 3);  // duration
    frame.push_back(0);
    const Bytes pixel = LosslessBlack(1, 1, false);
    frame.insert(frame.end(), pixel.begin(), pixel.end());
    Bytes chunks = Canvas(side, side, true);
    for (const Bytes& chunk : {Chunk("ANIM", anim), Chunk("ANMF", frame)}) chunks.insert(chunks.end(), chunk.begin(), chunk.end());
    return Riff(chunks);
}

// A still picture whose extended header claims a `side` x `side` canvas over a small lossless picture.
Bytes WebPClaimingCanvas(std::uint32_t side) {
    Bytes chunks = Canvas(side, side, false);
    const Bytes picture = LosslessBlack(64, 64, false);
    chunks.insert(chunks.end(), picture.begin(), picture.end());
    return Riff(chunks);
}

// ---- GIF ----

// A GIF whose logical screen is `side` x `side` and whose one frame is a pixel of colour 1 at (x, y).
Bytes GifScreen(std::uint32_t side, std::uint32_t x, std::uint32_t y) {
    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
    PutLittle(&file, side, 2);
    PutLittle(&file, side, 2);
    file.insert(file.end(), {0x80, 0, 0, 10, 20, 30, 200, 100, 50});  // two global colours
    file.push_back(',');
    PutLittle(&file, x, 2);
    PutLittle(&file, y, 2);
    PutLittle(&file, 1, 2);
    PutLittle(&file, 1, 2);
    // Not interlaced, no local colours; codes of 3 bits from a minimum of 2: clear (4), 1, end (5).
    file.insert(file.end(), {0, 2, 2, 0x4c, 0x01, 0, ';'});
    return file;
}

// ---- TIFF ----

// A zlib stream of `count` zero bytes: one block of fixed codes, a zero and then copies of 258 bytes from
// one back.
Bytes DeflatedZeros(std::uint64_t count) {
    LowBitsFirst bits;
    bits.Put(0x78, 8);
    bits.Put(0x01, 8);
    bits.Put(1, 1);  // the last block
    bits.Put(1, 2);  // of fixed codes
    std::uint64_t left = count;
    const auto literalZero = [&] { bits.PutCode(0x30, 8); };
    literalZero();
    --left;
    for (; left >= 258; left -= 258) {
        bits.PutCode(0xC5, 8);  // length 258
        bits.PutCode(0, 5);     // distance 1
    }
    for (; left > 0; --left) literalZero();
    bits.PutCode(0, 7);  // end of block
    Bytes stream = bits.Take();
    const std::uint32_t adler = static_cast<std::uint32_t>((count % 65521) << 16 | 1);
    for (int i = 3; i >= 0; --i) stream.push_back(static_cast<BYTE>(adler >> (8 * i)));
    return stream;
}

struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint32_t> values;  // past one value (or two shorts) they go after the directory
    bool offsets = false;               // the values are replaced by where `data` lies in the file
};

// A little-endian TIFF of one directory (its entries in tag order), the values that do not fit an entry
// and then `data`.
Bytes Tiff(std::vector<TiffEntry> entries, const Bytes& data) {
    const std::uint32_t directoryBytes = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::uint32_t extraAt = 8 + directoryBytes;
    Bytes extra;
    std::uint32_t extraBytes = 0;
    for (const TiffEntry& entry : entries)
        if (entry.values.size() * (entry.type == 3 ? 2 : 4) > 4) extraBytes += static_cast<std::uint32_t>(entry.values.size()) * 4;
    const std::uint32_t dataAt = extraAt + extraBytes;
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    PutLittle(&file, entries.size(), 2);
    for (const TiffEntry& entry : entries) {
        PutLittle(&file, entry.tag, 2);
        PutLittle(&file, entry.type, 2);
        PutLittle(&file, entry.count, 4);
        auto value = [&](std::uint32_t v) { return entry.offsets ? dataAt : v; };
        if (entry.values.size() * (entry.type == 3 ? 2 : 4) <= 4) {
            for (std::uint32_t v : entry.values) PutLittle(&file, value(v), entry.type == 3 ? 2 : 4);
            for (std::size_t pad = entry.values.size() * (entry.type == 3 ? 2 : 4); pad < 4; ++pad) file.push_back(0);
        } else {
            PutLittle(&file, extraAt + extra.size(), 4);
            for (std::uint32_t v : entry.values) PutLittle(&extra, value(v), 4);
        }
    }
    PutLittle(&file, 0, 4);
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A grey 8-bit `side` x `side` TIFF of zeros in one deflate strip.
Bytes TiffOneStrip(std::uint32_t side) {
    const Bytes strip = DeflatedZeros(std::uint64_t{side} * side);
    return Tiff({{256, 4, 1, {side}}, {257, 4, 1, {side}}, {258, 3, 1, {8}}, {259, 3, 1, {8}}, {262, 3, 1, {1}},
                 {273, 4, 1, {0}, true}, {277, 3, 1, {1}}, {278, 4, 1, {side}},
                 {279, 4, 1, {static_cast<std::uint32_t>(strip.size())}}},
                strip);
}

// A grey 8-bit `side` x `side` TIFF of zeros in 256 x 256 tiles, all of them the same deflate stream.
Bytes TiffSharedTiles(std::uint32_t side) {
    const Bytes tile = DeflatedZeros(256 * 256);
    const std::uint32_t tiles = (side / 256) * (side / 256);
    return Tiff({{256, 4, 1, {side}}, {257, 4, 1, {side}}, {258, 3, 1, {8}}, {259, 3, 1, {8}}, {262, 3, 1, {1}},
                 {277, 3, 1, {1}}, {322, 4, 1, {256}}, {323, 4, 1, {256}},
                 {324, 4, tiles, std::vector<std::uint32_t>(tiles, 0), true},
                 {325, 4, tiles, std::vector<std::uint32_t>(tiles, static_cast<std::uint32_t>(tile.size()))}},
                tile);
}

// A TIFF claiming `width` x `height` with one strip of 16 bytes.
Bytes TiffClaiming(std::uint32_t width, std::uint32_t height) {
    return Tiff({{256, 4, 1, {width}}, {257, 4, 1, {height}}, {258, 3, 1, {8}}, {259, 3, 1, {1}}, {262, 3, 1, {1}},
                 {273, 4, 1, {0}, true}, {277, 3, 1, {1}}, {278, 4, 1, {height}}, {279, 4, 1, {16}}},
                Bytes(16, 0));
}

// ---- The table ----

struct HostileRun {
    const char* name;
    Bytes (*file)();
    const char* extension;
    std::vector<std::string> job;
    int exitCode;
    const char* reasonHas;  // in what the converter says on its error output; "" when it converts
};

const std::string kTooLarge = " is larger than the program can hold (at most 268435456 pixels)";

Bytes PaletteWebP() { return Riff(LosslessBlack(16383, 16383, true)); }
Bytes PlainLosslessWebP() { return Riff(LosslessBlack(16383, 16383, false)); }
Bytes AnimatedWebP() { return WebPAnimation(16383); }
Bytes HugeWebP() { return WebPClaimingCanvas(100000); }
Bytes HugeAnimatedWebP() { return WebPAnimation(100000); }
Bytes HugeGif() { return GifScreen(16384, 16000, 9000); }
Bytes OneStripTiff() { return TiffOneStrip(16384); }
Bytes TiledTiff() { return TiffSharedTiles(16384); }
Bytes HugeTiff() { return TiffClaiming(100000, 100000); }
Bytes HugestTiff() { return TiffClaiming(0xFFFFFFFF, 0xFFFFFFFF); }

const std::vector<std::string> kCut = {};
const std::vector<std::string> kShrink = {"--shrink"};
const std::vector<std::string> kFarCorner = {"--at", "16200,16200"};
const std::vector<std::string> kRegion = {"--region", "5000,7000,3000,2000"};

const HostileRun kRuns[] = {
    {"LosslessWebPWithAColourTableCut", PaletteWebP, "webp", kCut, 0, ""},
    {"LosslessWebPWithAColourTableShrunk", PaletteWebP, "webp", kShrink, 0, ""},
    {"LosslessWebPWithAColourTableFarCorner", PaletteWebP, "webp", kFarCorner, 0, ""},
    // Without a transform libwebp itself holds the picture at 4 bytes a pixel: only a cut near the top
    // stays small.
    {"LosslessWebPWithoutTransformsCut", PlainLosslessWebP, "webp", kCut, 0, ""},
    {"WebPAnimationCanvasCut", AnimatedWebP, "webp", kCut, 0, ""},
    {"WebPAnimationCanvasShrunk", AnimatedWebP, "webp", kShrink, 0, ""},
    {"WebPAnimationCanvasRegion", AnimatedWebP, "webp", kRegion, 0, ""},
    {"WebPClaiming100000Square", HugeWebP, "webp", kCut, 1, "100000 x 100000"},
    {"WebPAnimationClaiming100000Square", HugeAnimatedWebP, "webp", kShrink, 1, "100000 x 100000"},
    {"GifScreenWithOnePixelCut", HugeGif, "gif", kCut, 0, ""},
    {"GifScreenWithOnePixelShrunk", HugeGif, "gif", kShrink, 0, ""},
    {"GifScreenWithOnePixelRegion", HugeGif, "gif", kRegion, 0, ""},
    {"TiffOneDeflateStripCut", OneStripTiff, "tif", kCut, 0, ""},
    {"TiffOneDeflateStripShrunk", OneStripTiff, "tif", kShrink, 0, ""},
    {"TiffOneDeflateStripFarCorner", OneStripTiff, "tif", kFarCorner, 0, ""},
    {"TiffSharedTilesCut", TiledTiff, "tif", kCut, 0, ""},
    {"TiffSharedTilesShrunk", TiledTiff, "tif", kShrink, 0, ""},
    {"TiffSharedTilesRegion", TiledTiff, "tif", kRegion, 0, ""},
    {"TiffClaiming100000Square", HugeTiff, "tif", kCut, 1, "100000 x 100000"},
    {"TiffClaimingSidesLibTiffRefuses", HugestTiff, "tif", kCut, 1, "4294967295 x 4294967295"},
};

void PrintTo(const HostileRun& run, std::ostream* out) { *out << run.name; }

class HostileWebPGifTiff : public testing::TestWithParam<HostileRun> {};

TEST_P(HostileWebPGifTiff, IsConvertedOrRefusedWithItsReasonHoldingLittle) {
    const HostileRun& run = GetParam();
    test::TempFolder folder;
    const std::string input = folder.Write(std::string("picture.") + run.extension, run.file());
    std::vector<std::string> arguments = run.job;
    arguments.insert(arguments.end(), {"-o", folder.File("out.bmp"), "-f", input});
    const test::MeasuredRun measured = test::RunMeasured(VARNHOLD_CONVERTER, arguments, folder.path.string());
    EXPECT_EQ(measured.signal, 0);
    ASSERT_EQ(measured.exitCode, run.exitCode) << measured.stderrText;
    if (run.exitCode == 0) {
        EXPECT_EQ(measured.stderrText, "");
        const Bytes written = test::ReadAll(folder.File("out.bmp"));
        ASSERT_GE(written.size(), 54u + 1024u + 124u * 125u) << "a 124 x 125 8-bit BMP";
        EXPECT_EQ(written[0], 'B');
        EXPECT_EQ(written[28], 8) << "bits a pixel";
    } else {
        EXPECT_NE(measured.stderrText.find(std::string(run.reasonHas) + kTooLarge), std::string::npos)
            << measured.stderrText;
    }
    if (!test::kPeaksAreMeaningful) GTEST_SKIP() << "a sanitizer build's peaks include its shadow memory";
    EXPECT_LT(measured.peakBytes, kPeakLimit) << measured.peakBytes / (1 << 20) << " MB";
    std::printf("%s: peak %llu MB\n", run.name, static_cast<unsigned long long>(measured.peakBytes >> 20));
}

INSTANTIATE_TEST_SUITE_P(CraftedFiles, HostileWebPGifTiff, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<HostileRun>& info) { return std::string(info.param.name); });

}  // namespace
