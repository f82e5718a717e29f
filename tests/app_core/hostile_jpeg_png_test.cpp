// JPEG and PNG files of a few kilobytes that declare the largest pictures, run through the converter
// as a process: each is refused with its reason before the work, or converted holding no more than the
// program's memory budget (its peak resident memory as the kernel counts it). The files are made here:
// a PNG's pixel data is a run of zeros, a JPEG's scans hold nothing but end-of-block runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app_core/measured_run.h"
#include "tests/common/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kBudget = std::uint64_t{256} << 20;
// What the converter holds to refuse a file: far less than any picture it declares.
constexpr std::uint64_t kRefusalBudget = std::uint64_t{32} << 20;

void Put32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PngChunk(Bytes& file, const char* type, const Bytes& data) {
    Put32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    Put32(file, Crc32(file.data() + start, file.size() - start));
}

// A zlib stream of `count` zero bytes (count at least 1): one zero, then copies of 258 bytes from one
// byte back, with deflate's fixed codes.
Bytes ZlibZeros(std::uint64_t count) {
    Bytes out = {0x78, 0x01};
    std::uint32_t bits = 0;
    int used = 0;
    const auto put = [&](std::uint32_t value, int length) {  // the bits from the first sent, as deflate packs them
        for (int i = 0; i < length; ++i) {
            bits |= ((value >> i) & 1u) << used;
            if (++used == 8) out.push_back(static_cast<std::uint8_t>(bits)), bits = 0, used = 0;
        }
    };
    const auto code = [&](std::uint32_t value, int length) {  // a Huffman code: its highest bit first
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    };
    put(1, 1);  // the last block
    put(1, 2);  // of fixed codes
    code(0x30, 8);  // the literal 0
    std::uint64_t left = count - 1;
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    for (; left > 0; --left) code(0x30, 8);
    code(0, 7);  // the end of the block
    if (used > 0) out.push_back(static_cast<std::uint8_t>(bits));
    const std::uint32_t adler = static_cast<std::uint32_t>(count % 65521) << 16 | 1u;
    Put32(out, adler);
    return out;
}

struct PngShape {
    std::uint32_t width, height;
    int colourType, depth;
    bool interlaced;
    int orientation = 1;
    bool pixelsCut = false;  // the pixel data only begun, as a header refused at once needs no more
};

// A PNG whose every pixel is 0 (palette pictures: a palette of two greys).
Bytes ZeroPng(const PngShape& shape) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, shape.width);
    Put32(header, shape.height);
    header.insert(header.end(), {static_cast<std::uint8_t>(shape.depth), static_cast<std::uint8_t>(shape.colourType), 0, 0,
                                 static_cast<std::uint8_t>(shape.interlaced ? 1 : 0)});
    PngChunk(file, "IHDR", header);
    if (shape.colourType == 3) PngChunk(file, "PLTE", {90, 90, 90, 200, 200, 200});
    if (shape.orientation != 1)
        PngChunk(file, "eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
                                static_cast<std::uint8_t>(shape.orientation), 0, 0, 0, 0, 0, 0});
    const int channels = shape.colourType == 2 ? 3 : shape.colourType == 6 ? 4 : shape.colourType == 4 ? 2 : 1;
    const auto rowBytes = [&](std::uint64_t width) { return (width * channels * shape.depth + 7) / 8; };
    std::uint64_t bytes = 0;
    if (!shape.interlaced) {
        bytes = shape.height * (1 + rowBytes(shape.width));
    } else {
        const std::uint32_t firstX[7] = {0, 4, 0, 2, 0, 1, 0}, firstY[7] = {0, 0, 4, 0, 2, 0, 1};
        const std::uint32_t stepX[7] = {8, 8, 4, 4, 2, 2, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            const std::uint64_t w = shape.width > firstX[pass] ? (shape.width - firstX[pass] + stepX[pass] - 1) / stepX[pass] : 0;
            const std::uint64_t h = shape.height > firstY[pass] ? (shape.height - firstY[pass] + stepY[pass] - 1) / stepY[pass] : 0;
            if (w > 0 && h > 0) bytes += h * (1 + rowBytes(w));
        }
    }
    PngChunk(file, "IDAT", ZlibZeros(shape.pixelsCut ? 1 : bytes));
    PngChunk(file, "IEND", {});
    return file;
}

void JpegSegment(Bytes& file, std::uint8_t marker, const Bytes& data) {
    file.insert(file.end(), {0xFF, marker, static_cast<std::uint8_t>((data.size() + 2) >> 8),
                             static_cast<std::uint8_t>(data.size() + 2)});
    file.insert(file.end(), data.begin(), data.end());
}

// A progressive grey JPEG of `side` x `side` whose every coefficient is 0: a DC scan, then `scans` - 1
// scans of the AC coefficients, each all end-of-block runs. Sound scans send each coefficient once and
// refine it bit by bit; the others send the whole AC band again and again, which libjpeg reads too.
Bytes EmptyProgressiveJpeg(std::uint16_t side, int scans, bool sound) {
    Bytes file = {0xFF, 0xD8};
    Bytes quantisation = {0};
    quantisation.resize(65, 1);
    JpegSegment(file, 0xDB, quantisation);
    JpegSegment(file, 0xC2, {8, std::uint8_t(side >> 8), std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side), 1, 1, 0x11, 0});
    // DC: the one code 0 (no difference); AC: 0 for a run of 2^14 blocks and more (14 bits follow), 10 for
    // a run of 2^7 (7 bits follow).
    Bytes tables = {0x00, 1};
    tables.resize(17, 0);
    tables.push_back(0);
    tables.insert(tables.end(), {0x10, 1, 1});
    tables.resize(tables.size() + 14, 0);
    tables.insert(tables.end(), {0xE0, 0x70});
    JpegSegment(file, 0xC4, tables);
    const std::uint64_t blocks = std::uint64_t{(side + 7u) / 8} * ((side + 7u) / 8);
    std::uint32_t bits = 0;
    int used = 0;
    const auto put = [&](std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1u);
            if (++used == 8) {
                file.push_back(static_cast<std::uint8_t>(bits));
                if ((bits & 0xFF) == 0xFF) file.push_back(0);
                bits = 0, used = 0;
            }
        }
    };
    const auto flush = [&] {
        while (used != 0) put(1, 1);
    };
    const auto endOfBlockRuns = [&] {
        for (std::uint64_t left = blocks; left > 0;) {
            if (left >= 16384) {
                const std::uint64_t run = std::min<std::uint64_t>(left, 32767);
                put(0, 1);
                put(static_cast<std::uint32_t>(run - 16384), 14);
                left -= run;
            } else {
                put(2, 2);
                put(0, 7);
                left = left > 128 ? left - 128 : 0;
            }
        }
        flush();
    };
    JpegSegment(file, 0xDA, {1, 1, 0x00, 0, 0, 0x00});
    for (std::uint64_t b = 0; b < blocks; ++b) put(0, 1);
    flush();
    int made = 1;
    if (sound) {
        for (int k = 1; k <= 63 && made < scans; ++k)
            for (int al = 13; al >= 0 && made < scans; --al, ++made) {
                const int ah = al == 13 ? 0 : al + 1;
                JpegSegment(file, 0xDA, {1, 1, 0x00, std::uint8_t(k), std::uint8_t(k), std::uint8_t(ah << 4 | al)});
                endOfBlockRuns();
            }
    } else {
        // The band's first bit, then its refinement over and over.
        for (; made < scans; ++made) {
            JpegSegment(file, 0xDA, {1, 1, 0x00, 1, 63, std::uint8_t(made == 1 ? 0x01 : 0x10)});
            endOfBlockRuns();
        }
    }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

// A baseline grey JPEG's header declaring `width` x `height`, up to its scan's data.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes file = {0xFF, 0xD8};
    Bytes quantisation = {0};
    quantisation.resize(65, 1);
    JpegSegment(file, 0xDB, quantisation);
    JpegSegment(file, 0xC0, {8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width), 1, 1, 0x11, 0});
    Bytes table = {0x00, 1};
    table.resize(18, 0);
    JpegSegment(file, 0xC4, table);
    JpegSegment(file, 0xDA, {1, 1, 0x00, 0, 63, 0});
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

struct HostileCase {
    const char* name;
    Bytes (*make)();
    std::vector<std::string> arguments;  // besides -o and the file
    int exitCode;
    const char* reason;  // what the message says, for a refusal
    std::uint64_t peakBudget;
};

const HostileCase kCases[] = {
    {"Jpeg999Scans", [] { return EmptyProgressiveJpeg(16384, 999, false); }, {"--shrink"}, 1,
     "the JPEG has more than 16 scans of one component", kRefusalBudget},
    {"Jpeg5000Scans", [] { return EmptyProgressiveJpeg(16384, 5000, false); }, {"--shrink"}, 1,
     "the JPEG has more than 16 scans of one component", kRefusalBudget},
    {"Jpeg17SoundScans", [] { return EmptyProgressiveJpeg(16384, 17, true); }, {}, 1,
     "the JPEG has more than 16 scans of one component", kRefusalBudget},
    {"JpegOf65535x65535", [] { return JpegDeclaring(65535, 65535); }, {}, 1,
     "65535 x 65535 is larger than the program can hold (at most 268435456 pixels)", kRefusalBudget},
    {"PngOf100000x100000", [] { return ZeroPng({100000, 100000, 0, 8, false, 1, true}); }, {}, 1,
     "100000 x 100000 is larger than the program can hold (at most 268435456 pixels)", kRefusalBudget},
    // Stored row after row: read in bands.
    {"PngGrey8ShrunkInBands", [] { return ZeroPng({16384, 16384, 0, 8, false}); }, {"--shrink"}, 0, nullptr, kBudget},
    // Interlaced: half the picture at its own depth, a byte a pixel (128 MiB), for a shrink.
    {"InterlacedPngGrey8Shrunk", [] { return ZeroPng({16384, 16384, 0, 8, true}); }, {"--shrink"}, 0, nullptr, kBudget},
    {"InterlacedPngPalette4Shrunk", [] { return ZeroPng({16384, 16384, 3, 4, true}); }, {"--shrink"}, 0, nullptr, kBudget},
    {"InterlacedPngRgb8Shrunk", [] { return ZeroPng({8192, 8192, 2, 8, true}); }, {"--shrink"}, 0, nullptr, kBudget},
    // A cut and a region hold nothing of the picture beside themselves.
    {"InterlacedPngRgba8Cut", [] { return ZeroPng({16384, 16384, 6, 8, true}); }, {"--at", "9000,12000"}, 0, nullptr, kBudget},
    {"InterlacedPngRgb8Region", [] { return ZeroPng({16384, 16384, 2, 8, true}); }, {"--region", "100,200,4000,3000"}, 0,
     nullptr, kBudget},
    // Turned a quarter: the whole picture at its own depth (128 MiB).
    {"TurnedPngGrey8Shrunk", [] { return ZeroPng({16384, 8192, 0, 8, false, 6}); }, {"--shrink"}, 0, nullptr, kBudget},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileJpegPng : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileJpegPng, IsRefusedWithItsReasonOrConvertedWithinTheBudget) {
    const HostileCase& c = GetParam();
    test::TempFolder folder;
    const Bytes file = c.make();
    ASSERT_LT(file.size(), std::size_t{8} << 20) << "the file is meant to be small";
    test::WriteFile(folder.path() / "picture", std::string(file.begin(), file.end()));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "out.bmp", "picture"});
    const test::MeasuredRun run = test::RunMeasured(VARNHOLD_CONVERTER, arguments, folder.path().string());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText;
    if (c.reason != nullptr) {
        EXPECT_NE(run.stderrText.find(c.reason), std::string::npos) << run.stderrText;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.bmp"));
    } else {
        EXPECT_NE(run.stdoutText.find("(124 x 125)"), std::string::npos) << run.stdoutText << run.stderrText;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "out.bmp"));
    }
    if (test::kPeaksAreMeaningful) {
        EXPECT_LT(run.peakBytes, c.peakBudget) << "peak " << (run.peakBytes >> 20) << " MiB";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileJpegPng, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
