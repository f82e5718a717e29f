// Hostile HEIF files through the converter, run as a user runs it: each refused with its reason before
// libheif decodes anything, at a small peak memory; and a valid grid at the pixel limit converted a tile
// at a time within the band budget, shrunk, cut and resampled.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "tests/app_core/measured_run.h"
#include "tests/formats/heif_files.h"

// The HEVC encoder (x265) keeps allocations it never frees; the leak checker of a sanitizer build is
// told so. Nothing of the program's is behind it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using heif_files::Bytes;
using heif_files::Coded;
using heif_files::GridShape;

// What a hostile file may cost the converter at most, and a valid picture at the limit too: the goal
// every picture is held to (the band budget is 64 MiB; the rest is the program and its libraries).
constexpr std::uint64_t kPeakBudget = std::uint64_t{256} << 20;

// A tile of `side` x `side` with ramps and squares, so that a cut shows where it lies in the tile.
Bytes TilePicture(std::uint32_t side) {
    Bytes rgb;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 255 / side));
            rgb.push_back(static_cast<std::uint8_t>(y * 255 / side));
            rgb.push_back(static_cast<std::uint8_t>((x / 32 + y / 32) % 2 ? 200 : 60));
        }
    return rgb;
}

Bytes Kept(const std::string& name) {
    return test::ReadAll(std::string(VARNHOLD_TEST_DATA_DIR) + "/heif_regress/" + name);
}

struct Hostile {
    const char* name;
    Bytes file;
    const char* reason;
};

std::vector<Hostile> HostileFiles() {
    using namespace heif_files;
    const Coded tile = Encode(Bytes(64 * 64 * 3, 120), 64, 64, heif_compression_HEVC);
    EXPECT_FALSE(tile.type.empty()) << "this system's libheif lacks the HEVC encoder";
    File oneItem = GridLayout(Shape(141 * 64, 141 * 64, 0, 0, 1, 1, {tile}));
    oneItem.items[0].data = GridData(141, 141, 141 * 64, 141 * 64);
    oneItem.references[0].to.assign(141 * 141, 2);
    return {
        {"a canvas of 23000 x 23000 against a size of 64 x 64", GridFile(Shape(23000, 23000, 64, 64, 2, 2, {tile})),
         "23000 x 23000 is larger than the program can hold (at most 268435456 pixels)"},
        {"the fuzzer's grid of 22929 x 23195 against 128 x 100 (kept)", Kept("grid_canvas_22929x23195_size_128x100.heic"),
         "22929 x 23195 is larger than the program can hold (at most 268435456 pixels)"},
        {"a canvas within the limit against a size of 64 x 64", GridFile(Shape(8000, 8000, 64, 64, 2, 2, {tile})),
         "the HEIF grid declares a canvas of 8000 x 8000 where its image is 64 x 64"},
        {"19,881 tiles, each an item", GridFile(Shape(141 * 64, 141 * 64, 0, 0, 141, 141, {tile})),
         "the HEIF file has 19882 items, more than the 4352 the program reads"},
        {"19,881 tiles, all one item", Write(oneItem), "the HEIF grid has 19881 tiles (141 x 141), more than the 2048 the program reads"},
        {"tiles that cannot cover their canvas", GridFile(Shape(1000, 1000, 0, 0, 2, 2, {tile})),
         "the HEIF grid's 2 x 2 tiles of 64 x 64 cannot cover its canvas of 1000 x 1000"},
    };
}

TEST(HostileHeif, EachIsRefusedBeforeDecodingWithItsReason) {
    for (const Hostile& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        test::TempFolder folder;
        folder.Write("hostile.heic", c.file);
        const test::MeasuredRun run = test::RunMeasured(VARNHOLD_CONVERTER, {"-o", "out.bmp", "hostile.heic"}, folder.path.string());
        EXPECT_EQ(run.exitCode, 1) << run.stderrText;
        EXPECT_NE(run.stderrText.find("hostile.heic: " + std::string(c.reason)), std::string::npos) << run.stderrText;
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.bmp")));
        if (test::kPeaksAreMeaningful) {
            EXPECT_LT(run.peakBytes, kPeakBudget);
        }
        std::printf("%s: exit %d, peak %llu MB: %s", c.name, run.exitCode,
                    static_cast<unsigned long long>(run.peakBytes >> 20), run.stderrText.c_str());
        std::fflush(stdout);  // before the next run's fork, which would write it again
    }
}

struct AtTheLimit {
    const char* name;
    heif_compression_format codec;
    std::vector<Bytes> gridProperties;
    bool transparency = false;  // a transparency grid of the same tiles
};

// 16384 x 16384 in 1,024 tiles of 512 x 512, as phones lay out their grids: shrunk in bands of rows of
// tiles, cut from the tiles under the frame alone, a region resampled; within the peak budget. Every
// tile is the same, so the picture repeats every 512 pixels: a frame cut anywhere is the frame cut at
// the same place in the first tile.
TEST(HostileHeif, AGridAtTheLimitIsConvertedWithinTheBudget) {
    using namespace heif_files;
    const AtTheLimit kGrids[] = {
        {"HEVC", heif_compression_HEVC, {}},
        {"HEVC turned a quarter", heif_compression_HEVC, {Irot(1)}},
        {"AV1", heif_compression_AV1, {}},
        {"HEVC with a transparency", heif_compression_HEVC, {}, true},
    };
    for (const AtTheLimit& g : kGrids) {
        SCOPED_TRACE(g.name);
        Bytes pixels = TilePicture(512);
        Coded plane;
        if (g.transparency) {
            Bytes rgba;
            for (std::size_t p = 0; p < pixels.size() / 3; ++p) {
                rgba.insert(rgba.end(), pixels.begin() + 3 * p, pixels.begin() + 3 * p + 3);
                rgba.push_back(static_cast<std::uint8_t>(p % 512 / 2));
            }
            pixels = rgba;
        }
        const Coded tile = Encode(pixels, 512, 512, g.codec, g.transparency ? &plane : nullptr);
        ASSERT_FALSE(tile.type.empty()) << "this system's libheif lacks the encoder";
        GridShape shape = heif_files::Shape(16384, 16384, 0, 0, 32, 32, {tile});
        shape.gridProperties = g.gridProperties;
        if (g.transparency) shape.alphaTiles = {plane};
        test::TempFolder folder;
        folder.Write("big.heic", GridFile(shape));
        std::vector<std::vector<std::string>> runs = {{"--at", "8000,8000", "-o", "far.bmp", "big.heic"},
                                                      {"--at", "320,320", "-o", "near.bmp", "big.heic"},
                                                      {"--region", "1000,1000,4000,4000", "-o", "region.bmp", "big.heic"}};
        // A sanitizer build takes minutes over the whole picture; the cuts show its decoding there too.
        if (test::kPeaksAreMeaningful) runs.push_back({"--shrink", "-o", "shrunk.bmp", "big.heic"});
        for (const std::vector<std::string>& arguments : runs) {
            SCOPED_TRACE(arguments.front());
            const test::MeasuredRun run = test::RunMeasured(VARNHOLD_CONVERTER, arguments, folder.path.string());
            EXPECT_EQ(run.exitCode, 0) << run.stderrText;
            if (test::kPeaksAreMeaningful) {
                EXPECT_LT(run.peakBytes, kPeakBudget);
            }
            std::printf("%s %s: exit %d, peak %llu MB\n", g.name, arguments.front().c_str(), run.exitCode,
                        static_cast<unsigned long long>(run.peakBytes >> 20));
            std::fflush(stdout);
        }
        const std::vector<BYTE> far = test::ReadAll(folder.File("far.bmp")), near = test::ReadAll(folder.File("near.bmp"));
        ASSERT_GT(far.size(), 1078u);
        EXPECT_EQ(far, near) << "the cut at 8000, 8000 is the cut at 320, 320";
        const std::set<BYTE> colours(far.begin() + 1078, far.end());
        EXPECT_GT(colours.size(), 4u) << "the cut shows the tile's ramps";
    }
}

}  // namespace
