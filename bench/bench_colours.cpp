// The three ways of bringing a picture to the program palette, on photo-like pictures of the monster
// (300 x 300) and portrait (124 x 125) sizes: Nearest (the RGB cache on one thread), Perceptual and
// Dithered. "Cold" makes the cache or the palette's search object inside the timed loop, as the
// converter does once per file; "Warm" reuses one across iterations. Every benchmark reports "pixels"
// per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/photo.h"
#include "pixels/colour.h"
#include "pixels/nearest_colour_cache.h"
#include "pixels/perceptual_colours.h"

namespace {

// The program palette: the colour table (blue, green, red, 0) of a built-in portrait picture.
const std::vector<pixels::Rgb>& ProgramPalette() {
    static const std::vector<pixels::Rgb> palette = [] {
        std::ifstream file(VARNHOLD_RES_DIR "/bitmap_131_portrait.bmp", std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        constexpr std::size_t kTableAt = 54, kEntries = 256;
        if (bytes.size() < kTableAt + 4 * kEntries) {
            std::fprintf(stderr, "cannot read the palette of %s\n", VARNHOLD_RES_DIR "/bitmap_131_portrait.bmp");
            std::exit(1);
        }
        std::vector<pixels::Rgb> entries(kEntries);
        for (std::size_t i = 0; i < kEntries; ++i) {
            const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[kTableAt + 4 * i + k]); };
            entries[i] = {byte(2), byte(1), byte(0)};
        }
        return entries;
    }();
    return palette;
}

// The photo of bench/photo.h as 0x00RRGGBB pixels, top row first.
struct Picture {
    std::size_t width, height;
    std::vector<std::uint32_t> pixels;
};

Picture Photo(int width, int height) {
    const std::vector<std::uint8_t> rows = bench::PhotoRows(width, height);
    const std::size_t stride = bench::PhotoStride(width);
    Picture picture{static_cast<std::size_t>(width), static_cast<std::size_t>(height), {}};
    picture.pixels.reserve(picture.width * picture.height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * x;
            picture.pixels.push_back(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        }
    }
    return picture;
}

void CountPixels(benchmark::State& state, const Picture& picture) {
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(picture.pixels.size()) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

template <bool kCold>
void BM_Nearest(benchmark::State& state) {
    const Picture picture = Photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> indices(picture.pixels.size());
    const auto run = [&](pixels::NearestColourCache& cache) {
        cache.LookupPixels(picture.pixels.data(), picture.pixels.size(), indices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    };
    if (kCold) {
        for (auto _ : state) {
            pixels::NearestColourCache cache(ProgramPalette());
            cache.SetThreadLimit(1);
            run(cache);
        }
    } else {
        pixels::NearestColourCache cache(ProgramPalette());
        cache.SetThreadLimit(1);
        run(cache);  // the cells this picture needs are filled before the timing starts
        for (auto _ : state) {
            run(cache);
        }
    }
    CountPixels(state, picture);
}

template <void (*Match)(pixels::PerceptualPalette&, const std::uint32_t*, std::size_t, std::size_t, std::ptrdiff_t,
                        std::uint8_t*, std::ptrdiff_t),
          bool kCold>
void BM_Perceptual(benchmark::State& state) {
    const Picture picture = Photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> indices(picture.pixels.size());
    const auto run = [&](pixels::PerceptualPalette& palette) {
        Match(palette, picture.pixels.data(), picture.width, picture.height,
              static_cast<std::ptrdiff_t>(picture.width), indices.data(), static_cast<std::ptrdiff_t>(picture.width));
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    };
    if (kCold) {
        for (auto _ : state) {
            pixels::PerceptualPalette palette(ProgramPalette());
            run(palette);
        }
    } else {
        pixels::PerceptualPalette palette(ProgramPalette());
        run(palette);  // the cells this picture needs are worked out before the timing starts
        for (auto _ : state) {
            run(palette);
        }
    }
    CountPixels(state, picture);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({300, 300})->Args({124, 125})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Nearest<true>)->Name("BM_NearestCold")->Apply(Sizes);
BENCHMARK(BM_Nearest<false>)->Name("BM_NearestWarm")->Apply(Sizes);
BENCHMARK(BM_Perceptual<pixels::MatchPerceptually, true>)->Name("BM_PerceptualCold")->Apply(Sizes);
BENCHMARK(BM_Perceptual<pixels::MatchPerceptually, false>)->Name("BM_PerceptualWarm")->Apply(Sizes);
BENCHMARK(BM_Perceptual<pixels::DitherFloydSteinberg, true>)->Name("BM_DitheredCold")->Apply(Sizes);
BENCHMARK(BM_Perceptual<pixels::DitherFloydSteinberg, false>)->Name("BM_DitheredWarm")->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
