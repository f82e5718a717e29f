// A palette as the pixel operations take it: nearest entries shared between threads, the colour tables
// of the depths of 8 bits or fewer, and pixels written as rows at every depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pixels/depth_rows.h"
#include "pixels/nearest_colour_cache.h"
#include "pixels/palette_colours.h"
#include "pixels/pixel_rows.h"
#include "pixels/standard_colours.h"

namespace {

using pixels::PaletteColours;
using pixels::Rgb;

std::vector<Rgb> RandomColours(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Rgb> colours(count);
    for (Rgb& c : colours)
        c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    return colours;
}

// Levels on a coarse grid, so that many colours lie half-way between entries, and copies of earlier
// entries after them: ties everywhere.
std::vector<Rgb> TiesAndCopies() {
    std::vector<Rgb> entries;
    for (int r = 0; r < 256; r += 85)
        for (int g = 0; g < 256; g += 85)
            for (int b = 0; b < 256; b += 85)
                entries.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
    const std::size_t grid = entries.size();
    for (std::size_t i = 0; i < 30; ++i) entries.push_back(entries[(i * 7) % grid]);
    return entries;
}

std::vector<std::uint32_t> RandomPixels(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> pixels(count);
    for (std::uint32_t& p : pixels) p = random() & 0xFFFFFF;
    return pixels;
}

Rgb ColourOf(std::uint32_t pixel) {
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8), static_cast<std::uint8_t>(pixel)};
}

std::vector<std::uint8_t> PlainIndices(const PaletteColours& palette, const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> indices(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) indices[i] = static_cast<std::uint8_t>(*palette.NearestPlain(ColourOf(pixels[i])));
    return indices;
}

// Threads that start at the same moment, each looking up its own mix of the same colours on one
// palette whose cache none of them has filled yet: runs short enough for the calling thread, a run long
// enough to be shared out again, and single colours, in an order of its own.
TEST(SharedPalette, ThreadsLookingUpAtOnceGetThePlainSearchAnswers) {
    constexpr unsigned kThreads = 8;
    const std::vector<std::uint32_t> pixels = RandomPixels(pixels::NearestColourCache::kParallelRunPixels + 777, 4);
    struct Case {
        const char* name;
        std::vector<Rgb> entries;
    };
    const Case cases[] = {{"random 256", RandomColours(256, 1)}, {"ties and copies", TiesAndCopies()},
                          {"two entries", {{0, 0, 0}, {255, 255, 255}}}, {"wider than a byte", RandomColours(300, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaletteColours palette(c.entries);
        const bool byteAnswers = c.entries.size() <= 256;
        const std::vector<std::uint8_t> expected = byteAnswers ? PlainIndices(palette, pixels) : std::vector<std::uint8_t>();
        std::vector<std::vector<std::uint8_t>> runs(kThreads, std::vector<std::uint8_t>(pixels.size(), 0xEE));
        std::vector<std::size_t> wrongSingles(kThreads, 0);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Single colours from a place of the thread's own, going round.
                for (std::size_t k = 0; k < 20000; ++k) {
                    const std::uint32_t p = pixels[(k * 37 + t * 5003) % pixels.size()];
                    if (palette.Nearest(ColourOf(p)) != palette.NearestPlain(ColourOf(p))) ++wrongSingles[t];
                }
                if (!byteAnswers) return;
                std::uint8_t* out = runs[t].data();
                if (t % 2 == 0) {
                    palette.NearestIndices(pixels.data(), pixels.size(), out);  // long: on threads of its own
                } else {
                    for (std::size_t at = 0; at < pixels.size(); at += 4096)
                        palette.NearestIndices(pixels.data() + at, std::min<std::size_t>(4096, pixels.size() - at), out + at);
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (unsigned t = 0; t < kThreads; ++t) {
            EXPECT_EQ(wrongSingles[t], 0u) << "thread " << t;
            if (!byteAnswers) continue;
            const auto differs = std::mismatch(runs[t].begin(), runs[t].end(), expected.begin());
            EXPECT_EQ(differs.first, runs[t].end()) << "thread " << t << ", pixel " << differs.first - runs[t].begin();
        }
    }
}

TEST(SharedPalette, WithoutEntriesThereIsNoNearestOne) {
    const PaletteColours empty({});
    std::uint32_t pixel = 0x123456;
    std::uint8_t index = 0xEE;
    EXPECT_FALSE(empty.Nearest(Rgb{1, 2, 3}));
    EXPECT_FALSE(empty.NearestPlain(Rgb{1, 2, 3}));
    EXPECT_FALSE(empty.NearestIndices(&pixel, 1, &index));
    EXPECT_FALSE(PaletteColours(RandomColours(257, 3)).NearestIndices(&pixel, 1, &index));
    EXPECT_EQ(index, 0xEE);
    EXPECT_EQ(PaletteColours(RandomColours(70000, 3)).Size(), PaletteColours::kMostEntries);
}

// The table of each depth: the palette itself only when it has exactly that many entries, otherwise its
// first entries, padded with black.
TEST(IndexedTables, ThePaletteOrItsFirstEntriesPaddedWithBlack) {
    const PaletteColours sixteen(RandomColours(16, 5));
    const PaletteColours three({{10, 200, 30}, {250, 250, 250}, {120, 0, 90}});
    const PaletteColours many(RandomColours(256, 6));
    struct Case {
        const char* name;
        const PaletteColours* palette;
        int depth;
        bool itself;
    };
    const Case cases[] = {{"16 entries at 4 bits", &sixteen, 4, true},   {"16 entries at 8 bits", &sixteen, 8, false},
                          {"16 entries at 1 bit", &sixteen, 1, false},   {"3 entries at 4 bits", &three, 4, false},
                          {"256 entries at 8 bits", &many, 8, true},     {"256 entries at 4 bits", &many, 4, false}};
    for (const Case& c : cases) {
        const pixels::IndexedTable table(c.palette, c.depth);
        const std::size_t size = std::size_t{1} << c.depth;
        ASSERT_EQ(table.Entries().size(), size) << c.name;
        EXPECT_EQ(&table.Lookup() == c.palette, c.itself) << c.name;
        for (std::size_t i = 0; i < size; ++i) {
            const Rgb expected = i < c.palette->Size() ? c.palette->Entries()[i] : Rgb{0, 0, 0};
            ASSERT_TRUE(table.Entries()[i].red == expected.red && table.Entries()[i].green == expected.green &&
                        table.Entries()[i].blue == expected.blue)
                << c.name << ", entry " << i;
        }
    }
    // A dark colour goes to a black entry of the padding when the palette has none of its own.
    const pixels::IndexedTable padded(&three, 4);
    EXPECT_EQ(padded.Lookup().Nearest(Rgb{5, 5, 5}), 3u);
}

TEST(IndexedTables, WithoutAPaletteTheStandardTables) {
    for (int depth : {1, 4, 8}) {
        const pixels::IndexedTable table(nullptr, depth);
        EXPECT_EQ(&table.Lookup(), &pixels::StandardTable(depth)) << depth;
        ASSERT_EQ(table.Entries().size(), std::size_t{1} << depth) << depth;
        const Rgb first = table.Entries().front(), last = table.Entries().back();
        EXPECT_TRUE(first.red == 0 && first.green == 0 && first.blue == 0) << depth << ": black first";
        EXPECT_TRUE(last.red == 255 && last.green == 255 && last.blue == 255) << depth << ": white last";
    }
    const std::vector<Rgb>& full = pixels::StandardTable(8).Entries();
    const std::vector<Rgb> statics = pixels::StaticColours();
    ASSERT_EQ(statics.size(), 20u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(full[i].green, statics[i].green) << i;
        EXPECT_EQ(full[246 + i].blue, statics[10 + i].blue) << i;
    }
    EXPECT_EQ(full[10 + 36 * 5 + 6 * 1 + 2].red, 255) << "the cube: red 5, green 1, blue 2";
    EXPECT_EQ(full[10 + 36 * 5 + 6 * 1 + 2].green, 51);
    EXPECT_EQ(full[10 + 36 * 5 + 6 * 1 + 2].blue, 102);
    EXPECT_EQ(full[235].red, 121) << "the tenth grey";
}

// Pixels written at each depth: their bytes or their nearest entries, packed from the high bits, into
// rows given from the last up; the padding cleared.
TEST(DepthRows, PixelsAreWrittenAtEveryDepthWithThePaddingCleared) {
    const std::vector<std::uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000,  // row 0
                                               0x808080, 0x102030, 0xF0E0D0, 0x0A0B0C, 0x7F0080}; // row 1
    constexpr std::size_t kWidth = 5, kRows = 2;
    const PaletteColours palette(RandomColours(256, 8));
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        const std::size_t stride = (kWidth * depth + 31) / 32 * 4;
        const std::optional<pixels::IndexedTable> table =
            depth <= 8 ? std::optional<pixels::IndexedTable>(std::in_place, &palette, depth) : std::nullopt;
        std::vector<std::uint8_t> out(stride * kRows, 0xCC);
        // Row 0 of the pixels is the last row of the block, as in a bottom-up picture.
        ASSERT_TRUE(pixels::WriteRows(pixels.data(), kWidth, kRows, depth, table ? &*table : nullptr, out.data() + stride,
                                      -static_cast<std::ptrdiff_t>(stride), stride));
        const std::optional<pixels::PixelRows> rows = pixels::DescribeRows(kWidth, kRows, depth, out.data());
        ASSERT_TRUE(rows);
        pixels::PixelRows written = *rows;
        for (std::size_t i = 0; table && i < table->Entries().size(); ++i) {
            const Rgb e = table->Entries()[i];
            written.colours[i] = pixels::PackPixel(e.red, e.green, e.blue);
        }
        for (std::size_t y = 0; y < kRows; ++y) {
            std::uint32_t decoded[kWidth];
            written.DecodeRow(static_cast<std::int32_t>(y), 0, kWidth, decoded);
            for (std::size_t x = 0; x < kWidth; ++x) {
                std::uint32_t expected = pixels[y * kWidth + x];
                if (depth <= 8) {
                    const Rgb e = table->Entries()[*table->Lookup().NearestPlain(ColourOf(expected))];
                    expected = pixels::PackPixel(e.red, e.green, e.blue);
                } else if (depth == 16) {
                    expected &= 0xF8F8F8;
                    expected |= (expected >> 5) & 0x070707;
                }
                ASSERT_EQ(decoded[x], expected) << x << "," << y;
            }
        }
        const std::size_t used = (kWidth * depth + 7) / 8;
        for (std::size_t row = 0; row < kRows; ++row)
            for (std::size_t i = used; i < stride; ++i) ASSERT_EQ(out[row * stride + i], 0) << "padding of row " << row;
    }
}

}  // namespace
