// The image steps of the converter, one at a time and as whole jobs, on photo-like 24-bit pictures of
// 6000 x 4000 and 1000 x 800 pixels. Every benchmark reports "pixels": the pixels it works through per
// second (the source picture's, except Crop, which only touches the frame it cuts).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

#include "app/frame_job.h"
#include "app/image_steps.h"
#include "bench/photo.h"
#include "image/dib.h"
#include "image/image_palette.h"
#include "platform/framework/cwnd.h"

namespace {

constexpr SIZE kMonsterFrame{300, 300};
constexpr SIZE kPortraitFrame{124, 125};
constexpr POINT kCutAt{10, 20};

// A folder of this process's own under the temporary folder, removed at exit.
const std::filesystem::path& WorkFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

struct FolderRemover {
    ~FolderRemover() {
        std::error_code ignored;
        std::filesystem::remove_all(WorkFolder(), ignored);
    }
};

// The photo of a size, written once as a BMP file, and its pixels as the converter loads them.
struct Photo {
    std::string path;
    int width = 0, height = 0;
    HeapBlock info, bits;                  // the loaded 24-bit picture
    HeapBlock mappedInfo, mappedBits;      // the same on the program palette, 8 bits
};

CImagePalette& ProgramPalette() {
    static CImagePalette* palette = [] {
        auto* made = new CImagePalette;
        if (!CreateProgramPalette(made)) {
            std::fprintf(stderr, "the program palette could not be made\n");
            std::exit(1);
        }
        return made;
    }();
    return *palette;
}

CWnd* Screen() { return CWnd::GetDesktopWindow(); }

HeapBlock CopyOf(const HeapBlock& block) {
    HeapBlock copy = HeapBlock::Allocate(block.size());
    if (!copy) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    std::memcpy(copy.get(), block.get(), block.size());
    return copy;
}

// Puts a copy of the picture into `image`.
void Fill(CDIB& image, const HeapBlock& info, const HeapBlock& bits) { image.Install(CopyOf(info), CopyOf(bits)); }

const Photo& PhotoOf(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<Photo>> photos;
    auto& slot = photos[{width, height}];
    if (slot) return *slot;
    auto photo = std::make_unique<Photo>();
    photo->width = width;
    photo->height = height;
    photo->path = (WorkFolder() / ("photo-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp")).string();
    const std::vector<std::uint8_t> file = bench::PhotoFile(width, height);
    std::FILE* out = std::fopen(photo->path.c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(photo->path.c_str());
        std::exit(1);
    }
    CDIB image;
    if (!image.Load(photo->path.c_str()) || image.Header()->biBitCount != 24) {
        std::fprintf(stderr, "%s did not load as a 24-bit picture\n", photo->path.c_str());
        std::exit(1);
    }
    photo->info = CopyOf(image.m_pInfo);
    photo->bits = CopyOf(image.m_pBits);
    if (BringToProgramPalette(&image, ColoursOf(ProgramPalette())).failed()) {
        std::fprintf(stderr, "%s could not be brought to the palette\n", photo->path.c_str());
        std::exit(1);
    }
    photo->mappedInfo = CopyOf(image.m_pInfo);
    photo->mappedBits = CopyOf(image.m_pBits);
    slot = std::move(photo);
    return *slot;
}

void CountPixels(benchmark::State& state, std::int64_t pixels) {
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

const Photo& PhotoFor(const benchmark::State& state) {
    return PhotoOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

std::int64_t PixelsOf(const Photo& photo) { return std::int64_t{photo.width} * photo.height; }

void DoNotOptimise(CDIB& image) {
    BYTE* bits = image.Bits();
    benchmark::DoNotOptimize(bits);
    benchmark::ClobberMemory();
}

// ---- one step at a time ---------------------------------------------------------------------------

void BM_Load(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    for (auto _ : state) {
        CDIB image;
        if (!image.Load(photo.path.c_str())) state.SkipWithError("the photo did not load");
        DoNotOptimise(image);
    }
    CountPixels(state, PixelsOf(photo));
}

// The 24-bit picture to 8 bits on the program palette, with the palette's colour cache filled by the
// earlier iterations, as in a long-running program.
void BM_ConvertDepth(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    CDIB image;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(image, photo.info, photo.bits);
        state.ResumeTiming();
        if (image.ConvertDepth(8, Screen(), &ProgramPalette()).failed()) state.SkipWithError("the depth was not converted");
        DoNotOptimise(image);
    }
    CountPixels(state, PixelsOf(photo));
}

// The same with a new palette each time, whose colour cache starts empty, as in each run of the converter.
void BM_ConvertDepthFreshPalette(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    CDIB image;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(image, photo.info, photo.bits);
        auto palette = std::make_unique<CImagePalette>();
        CreateProgramPalette(palette.get());
        state.ResumeTiming();
        if (image.ConvertDepth(8, Screen(), palette.get()).failed()) state.SkipWithError("the depth was not converted");
        DoNotOptimise(image);
    }
    CountPixels(state, PixelsOf(photo));
}

// Re-indexing an 8-bit picture to the program palette: one lookup per pixel byte.
void BM_MapToPalette(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    CDIB image;
    Fill(image, photo.mappedInfo, photo.mappedBits);
    for (auto _ : state) {
        image.MapToPalette(&ProgramPalette());
        DoNotOptimise(image);
    }
    CountPixels(state, PixelsOf(photo));
}

// Cutting the monster frame out of the 24-bit picture; counts the frame's pixels.
void BM_Crop(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    CDIB image;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(image, photo.info, photo.bits);
        state.ResumeTiming();
        if (image.Crop(kMonsterFrame.cx, kMonsterFrame.cy, kCutAt.x, kCutAt.y).failed()) state.SkipWithError("the cut failed");
        DoNotOptimise(image);
    }
    CountPixels(state, std::int64_t{kMonsterFrame.cx} * kMonsterFrame.cy);
}

// Shrinking the 8-bit picture on the program palette to the portrait frame, as --shrink does.
void BM_Resample(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    CDIB image;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(image, photo.mappedInfo, photo.mappedBits);
        state.ResumeTiming();
        if (image.Resample(kPortraitFrame.cx, kPortraitFrame.cy, Screen(), &ProgramPalette()).failed())
            state.SkipWithError("the picture was not resampled");
        DoNotOptimise(image);
    }
    CountPixels(state, PixelsOf(photo));
}

// Writing the whole 8-bit picture as a BMP file in the temporary folder (written through to the disk).
void BM_Save(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    CDIB image;
    Fill(image, photo.mappedInfo, photo.mappedBits);
    const std::string path = (WorkFolder() / "saved.bmp").string();
    for (auto _ : state)
        if (!image.Save(path.c_str())) state.SkipWithError("the picture was not saved");
    CountPixels(state, PixelsOf(photo));
}

// ---- whole jobs, as the converter runs them ----------------------------------------------------

// J1 through a whole load, as the dialog's Open does it: load, cut the monster frame at (10, 20) from the
// 24-bit picture, bring it to the palette, save.
void BM_JobMonsterCut(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    const std::string path = (WorkFolder() / "monster.bmp").string();
    for (auto _ : state) {
        CDIB image;
        if (!image.Load(photo.path.c_str())) state.SkipWithError("the photo did not load");
        if (image.Crop(kMonsterFrame.cx, kMonsterFrame.cy, kCutAt.x, kCutAt.y).failed() ||
            BringToProgramPalette(&image, ColoursOf(ProgramPalette())).failed())
            state.SkipWithError("the picture was not converted");
        if (!image.Save(path.c_str())) state.SkipWithError("the picture was not saved");
    }
    CountPixels(state, PixelsOf(photo));
}

// J1 as the converter does it: only the frame's rows are read from the file, then cut, matched, saved.
void BM_JobMonsterCutFromRows(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    const std::string path = (WorkFolder() / "monster-rows.bmp").string();
    for (auto _ : state) {
        CDIB image;
        if (!image.LoadRowsAsDIBSection(photo.path.c_str(), kCutAt.y, kMonsterFrame.cy))
            state.SkipWithError("the rows did not load");
        if (image.Crop(kMonsterFrame.cx, kMonsterFrame.cy, kCutAt.x, 0).failed() ||
            BringToProgramPalette(&image, ColoursOf(ProgramPalette())).failed())
            state.SkipWithError("the picture was not converted");
        if (!image.Save(path.c_str())) state.SkipWithError("the picture was not saved");
    }
    CountPixels(state, PixelsOf(photo));
}

// J3: load, bring the whole picture to the palette, shrink it to the portrait frame, save.
void BM_JobPortraitShrink(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    const std::string path = (WorkFolder() / "portrait.bmp").string();
    for (auto _ : state) {
        CDIB image;
        if (!image.Load(photo.path.c_str())) state.SkipWithError("the photo did not load");
        if (BringToProgramPalette(&image, ColoursOf(ProgramPalette())).failed() ||
            image.Resample(kPortraitFrame.cx, kPortraitFrame.cy, Screen(), &ProgramPalette()).failed())
            state.SkipWithError("the picture was not converted");
        if (!image.Save(path.c_str())) state.SkipWithError("the picture was not saved");
    }
    CountPixels(state, PixelsOf(photo));
}

// The converter's shrink to the monster frame, holding the whole picture (state.range(2) == 0) or band by
// band: the same file either way; a band holds far less.
void BM_JobMonsterShrinkReading(benchmark::State& state) {
    const Photo& photo = PhotoFor(state);
    const FrameJob job{kMonsterFrame, {}, true, state.range(2) == 0 ? FrameJob::Reading::Whole : FrameJob::Reading::InBands};
    for (auto _ : state) {
        CDIB image;
        POINT corner{};
        if (!MakeFramePicture(photo.path.c_str(), job, ProgramPalette(), &image, &corner))
            state.SkipWithError("the photo was not shrunk");
        DoNotOptimise(image);
    }
    CountPixels(state, PixelsOf(photo));
}

void Sizes(benchmark::internal::Benchmark* b) {
    // Wall-clock time: the large steps run on several threads.
    b->ArgNames({"w", "h"})->Args({6000, 4000})->Args({1000, 800})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Benchmarks that rebuild their input outside the timing would spend most of their run copying
// pictures: they run a fixed number of times.
void SizesFixedRuns(benchmark::internal::Benchmark* b) {
    Sizes(b);
    b->Iterations(40);
}

BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_ConvertDepth)->Apply(SizesFixedRuns);
BENCHMARK(BM_ConvertDepthFreshPalette)->Apply(SizesFixedRuns);
BENCHMARK(BM_MapToPalette)->Apply(Sizes);
BENCHMARK(BM_Crop)->Apply(SizesFixedRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample)->Apply(SizesFixedRuns);
BENCHMARK(BM_Save)->Apply(Sizes);
BENCHMARK(BM_JobMonsterCut)->Apply(Sizes);
BENCHMARK(BM_JobMonsterCutFromRows)->Apply(Sizes);
BENCHMARK(BM_JobPortraitShrink)->Apply(Sizes);
BENCHMARK(BM_JobMonsterShrinkReading)
    ->ArgNames({"w", "h", "bands"})
    ->Args({6000, 4000, 0})
    ->Args({6000, 4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    FolderRemover removeAtExit;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
