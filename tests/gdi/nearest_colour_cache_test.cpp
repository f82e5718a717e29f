// Long pixel runs of the nearest-colour cache, which are shared out between threads: every answer must
// still be the plain search's, whatever the palette, the pixels, the thread count or what the cache
// already holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/nearest_colour_cache.h"
#include "platform/resources/resource.h"

namespace {

constexpr std::size_t kLongRun = NearestColourCache::kParallelRunPixels + 4321;  // a last piece cut short

// The program's palette: the colour table of the portrait bitmap (after its 40-byte header).
std::vector<PALETTEENTRY> ProgramPalette() {
    const auto bytes = FindResourceBytes(ResourceType::Bitmap, 131);
    std::vector<PALETTEENTRY> entries;
    if (bytes.size() < 40 + 256 * 4) return entries;
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned char* quad = bytes.data() + 40 + 4 * i;
        entries.push_back({quad[2], quad[1], quad[0], 0});
    }
    return entries;
}

std::vector<PALETTEENTRY> RandomEntries(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<PALETTEENTRY> entries(count);
    for (auto& e : entries) e = {static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), 0};
    return entries;
}

// Levels on a coarse grid, so that many colours lie half-way between entries, with copies of earlier
// entries further on and one earlier copy of a later entry: ties everywhere.
std::vector<PALETTEENTRY> TiesAndCopies() {
    std::vector<PALETTEENTRY> entries;
    for (int r = 0; r < 256; r += 85)
        for (int g = 0; g < 256; g += 85)
            for (int b = 0; b < 256; b += 85)
                entries.push_back({static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), 0});
    const std::size_t grid = entries.size();
    for (std::size_t i = 0; i < 40; ++i) entries.push_back(entries[(i * 7) % grid]);
    entries[3] = entries[grid + 5];
    return entries;
}

struct PaletteCase {
    const char* name;
    std::vector<PALETTEENTRY> entries;
};

std::vector<PaletteCase> Palettes() {
    return {
        {"program palette", ProgramPalette()},
        {"256 random", RandomEntries(256, 21)},
        {"ties and copies", TiesAndCopies()},
        {"two entries", {{0, 0, 0, 0}, {255, 255, 255, 0}}},
        {"one entry", {{90, 160, 30, 0}}},
    };
}

// Pixels as a surface holds them: 0x00RRGGBB, though the top byte is not part of the colour.
DWORD Pixel(int r, int g, int b) { return (DWORD(r) << 16) | (DWORD(g) << 8) | DWORD(b); }

std::vector<DWORD> RandomPixels(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<DWORD> pixels(count);
    for (DWORD& p : pixels) p = rng() & 0xFFFFFF;
    for (std::size_t i = 0; i < count; i += 997) pixels[i] |= 0xFF000000;
    return pixels;
}

// A photo-like picture 640 pixels wide: colours change slowly along rows and columns, with a little
// noise, so that neighbouring pixels share cells.
std::vector<DWORD> SmoothPixels(std::size_t count) {
    std::mt19937 rng(8);
    std::vector<DWORD> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int x = static_cast<int>(i % 640), y = static_cast<int>(i / 640);
        const int noise = static_cast<int>(rng() % 9) - 4;
        pixels[i] = Pixel(std::clamp(x * 255 / 639 + noise, 0, 255), std::clamp(y / 2 % 256 + noise, 0, 255),
                          std::clamp(255 - (x + y) / 4 % 256, 0, 255));
    }
    return pixels;
}

// One colour of every cell of 8 x 8 x 8 colours, each cell several times over, in shuffled order: the
// run fills every cell there is.
std::vector<DWORD> EveryCell(std::size_t count) {
    std::vector<DWORD> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t cell = i % NearestColourCache::kCellCount;
        const int within = static_cast<int>((i / NearestColourCache::kCellCount) % 8);
        const int red = static_cast<int>(cell >> 10), green = static_cast<int>((cell >> 5) & 31),
                  blue = static_cast<int>(cell & 31);
        pixels[i] = Pixel(red * 8 + within, green * 8 + 7 - within, blue * 8 + within / 2);
    }
    std::shuffle(pixels.begin(), pixels.end(), std::mt19937(3));
    return pixels;
}

struct RunCase {
    const char* name;
    std::vector<DWORD> pixels;
};

std::vector<RunCase> LongRuns() {
    return {
        {"random colours", RandomPixels(kLongRun, 4)},
        {"smooth picture", SmoothPixels(kLongRun)},
        {"one colour", std::vector<DWORD>(kLongRun, Pixel(200, 17, 99))},
        {"every cell", EveryCell(kLongRun)},
    };
}

std::vector<BYTE> PlainAnswers(const PaletteObject& palette, const std::vector<DWORD>& pixels) {
    std::vector<BYTE> answers(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const DWORD p = pixels[i];
        answers[i] = static_cast<BYTE>(palette.NearestIndexPlain(RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p))));
    }
    return answers;
}

// The first pixel whose answer differs, or the run's length when none does.
std::size_t FirstDifference(const std::vector<BYTE>& got, const std::vector<BYTE>& expected) {
    return static_cast<std::size_t>(std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
}

// The thread limits to try: only the calling thread, two, an odd three, and the default.
std::vector<unsigned> ThreadLimits() {
    std::vector<unsigned> limits{1, 2, 3};
    const unsigned standard = NearestColourCache(std::vector<PALETTEENTRY>{{0, 0, 0, 0}}).ThreadLimit();
    if (std::find(limits.begin(), limits.end(), standard) == limits.end()) limits.push_back(standard);
    return limits;
}

std::string Describe(const PaletteCase& palette, const char* run, unsigned threads) {
    return std::string(palette.name) + ", " + run + ", up to " + std::to_string(threads) + " threads";
}

}  // namespace

TEST(NearestColourCacheRuns, TheProgramPaletteIsAvailable) {
    const std::vector<PALETTEENTRY> entries = ProgramPalette();
    ASSERT_EQ(entries.size(), 256u);
    // Not all one colour, so that the cases with it test something.
    EXPECT_GT(std::count_if(entries.begin(), entries.end(),
                            [&](const PALETTEENTRY& e) { return std::memcmp(&e, &entries[0], 3) != 0; }),
              200);
}

TEST(NearestColourCacheRuns, LongRunsGiveThePlainSearchAnswers) {
    const std::vector<RunCase> runs = LongRuns();
    for (const PaletteCase& palette : Palettes()) {
        const PaletteObject plain(palette.entries);
        for (const RunCase& run : runs) {
            const std::vector<BYTE> expected = PlainAnswers(plain, run.pixels);
            for (unsigned threads : ThreadLimits()) {
                NearestColourCache cache(palette.entries);
                cache.SetThreadLimit(threads);
                std::vector<BYTE> got(run.pixels.size(), 0xEE);
                cache.LookupPixels(run.pixels.data(), run.pixels.size(), got.data());
                const std::size_t at = FirstDifference(got, expected);
                ASSERT_EQ(at, got.size()) << Describe(palette, run.name, threads) << ": pixel " << at << " = "
                                          << std::hex << run.pixels[at];
            }
        }
    }
}

// A second long run on the same cache meets cells the first one filled and cells it did not: the
// filled ones must be used as they are and the fresh ones filled alongside them.
TEST(NearestColourCacheRuns, ALongRunOnAPartlyFilledCache) {
    struct Order {
        const char* name;
        unsigned firstThreads, secondThreads;
    };
    // 0: the default limit.
    const Order orders[] = {
        {"threads after threads", 0, 0}, {"threads after one thread", 1, 0}, {"one thread after threads", 0, 1}};
    for (const PaletteCase& palette : Palettes()) {
        const PaletteObject plain(palette.entries);
        // The first run: the dark half of the smooth picture; the second: its pixels interleaved with
        // random colours and the bright half.
        std::vector<DWORD> first = SmoothPixels(kLongRun);
        for (DWORD& p : first) p = (p >> 1) & 0x7F7F7F;
        const std::vector<DWORD> fresh = RandomPixels(kLongRun, 9);
        const std::vector<DWORD> smooth = SmoothPixels(kLongRun);
        std::vector<DWORD> second(kLongRun);
        for (std::size_t i = 0; i < second.size(); ++i)
            second[i] = i % 3 == 0 ? first[i] : i % 3 == 1 ? fresh[i] : smooth[i];
        const std::vector<BYTE> expectedFirst = PlainAnswers(plain, first);
        const std::vector<BYTE> expectedSecond = PlainAnswers(plain, second);
        for (const Order& order : orders) {
            NearestColourCache cache(palette.entries);
            const unsigned standard = cache.ThreadLimit();
            std::vector<BYTE> got(kLongRun);
            cache.SetThreadLimit(order.firstThreads == 0 ? standard : order.firstThreads);
            cache.LookupPixels(first.data(), first.size(), got.data());
            ASSERT_EQ(FirstDifference(got, expectedFirst), got.size())
                << palette.name << ", " << order.name << ": first run";
            cache.SetThreadLimit(order.secondThreads == 0 ? standard : order.secondThreads);
            cache.LookupPixels(second.data(), second.size(), got.data());
            const std::size_t at = FirstDifference(got, expectedSecond);
            ASSERT_EQ(at, got.size()) << palette.name << ", " << order.name << ": second run, pixel " << at;
            // Single colours from the cache afterwards agree as well.
            for (std::size_t i = 0; i < second.size(); i += 101) {
                const DWORD p = second[i];
                ASSERT_EQ(cache.Lookup(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)), expectedSecond[i])
                    << palette.name << ", " << order.name;
            }
        }
    }
}

// Runs just under the size that goes to several threads, at it and just over, each in one call and on
// a fresh cache and on one that holds part of the colours already.
TEST(NearestColourCacheRuns, RunsAroundTheSizeThatUsesThreads) {
    const std::size_t threshold = NearestColourCache::kParallelRunPixels;
    const std::vector<PALETTEENTRY> entries = ProgramPalette();
    const PaletteObject plain(entries);
    const std::vector<DWORD> all = RandomPixels(threshold + 1, 12);
    const std::vector<BYTE> expectedAll = PlainAnswers(plain, all);
    for (std::size_t count : {threshold - 1, threshold, threshold + 1}) {
        for (bool partlyFilled : {false, true}) {
            NearestColourCache cache(entries);
            std::vector<BYTE> got(count + 1, 0xEE);  // one more: nothing past the run is written
            if (partlyFilled) cache.LookupPixels(all.data(), 5000, got.data());
            cache.LookupPixels(all.data(), count, got.data());
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(got[i], expectedAll[i])
                    << count << " pixels, " << (partlyFilled ? "partly filled" : "fresh") << ", pixel " << i;
            EXPECT_EQ(got[count], 0xEE) << count << " pixels";
        }
    }
}

TEST(NearestColourCacheRuns, TheThreadLimitStaysBetweenOneAndTheProcessorCount) {
    NearestColourCache cache(std::vector<PALETTEENTRY>{{1, 2, 3, 0}});
    const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
    EXPECT_GE(cache.ThreadLimit(), 1u);
    EXPECT_LE(cache.ThreadLimit(), std::min(processors, NearestColourCache::kDefaultThreadLimit));
    cache.SetThreadLimit(0);
    EXPECT_EQ(cache.ThreadLimit(), 1u);
    cache.SetThreadLimit(1000);
    EXPECT_EQ(cache.ThreadLimit(), processors);
    cache.SetThreadLimit(1);
    EXPECT_EQ(cache.ThreadLimit(), 1u);
}

// Palettes of more than 256 entries have word answers, which a byte run cannot hold: nothing is written.
TEST(NearestColourCacheRuns, ALongRunWithAWidePaletteWritesNothing) {
    NearestColourCache cache(RandomEntries(300, 5));
    const std::vector<DWORD> pixels = RandomPixels(kLongRun, 6);
    std::vector<BYTE> got(pixels.size(), 0xEE);
    cache.LookupPixels(pixels.data(), pixels.size(), got.data());
    EXPECT_EQ(std::count(got.begin(), got.end(), 0xEE), static_cast<std::ptrdiff_t>(got.size()));
}
