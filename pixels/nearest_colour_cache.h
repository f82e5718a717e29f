#pragma once
// The nearest entry of a palette to a colour, by the smallest squared distance with ties to the lowest
// index: the plain search over every entry, and the cache that gives its answers fast. The cache holds
// the answer for every 24-bit colour, worked out one cell of 8 x 8 x 8 colours at a time when a colour
// of that cell is first asked for. A cell is filled from the few entries that can be nearest anywhere in
// it, found by box distances (first for the region of 32 x 32 x 32 colours around it, then for the
// cell), so every answer is the plain search's answer, ties included.
//
// One cache may be used from any number of threads at once (a batch's files share the program
// palette's): each cell and each region is claimed by one thread, which fills it while the others wait
// for it or go on with other pixels, and is filled once. Without memory for a region's candidates a
// colour gets the plain search's answer instead, so a lookup never fails.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pixels/colour.h"

namespace pixels {

// The plain search over every entry, the reference the cache is tested against; nothing for no entries.
std::optional<std::uint32_t> NearestEntryPlain(std::span<const Rgb> entries, Rgb colour);

class NearestColourCache {
public:
    explicit NearestColourCache(const std::vector<Rgb>& entries);
    ~NearestColourCache();
    NearestColourCache(const NearestColourCache&) = delete;
    NearestColourCache& operator=(const NearestColourCache&) = delete;

    std::uint32_t Lookup(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // For palettes of at most 256 entries: the nearest index of each 0x00RRGGBB pixel (the top byte is not
    // looked at); `indices` must not overlap `pixels`. A run of at least kParallelRunPixels is shared out
    // between up to ThreadLimit() threads that live only inside the call, no more than the calling thread's
    // share of the cores (os/core_share.h), with the same answers; below that, or when threads cannot be
    // started, the calling thread does it all.
    void LookupPixels(const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices);
    // The most threads, the calling one included, that one call of LookupPixels uses, never more than the
    // processors; 1 keeps every run on the calling thread, 0 counts as 1. The default is the processor
    // count up to kDefaultThreadLimit.
    void SetThreadLimit(unsigned threads);
    unsigned ThreadLimit() const { return m_threadLimit.load(std::memory_order_relaxed); }

    // Below this the threads cost more than they save: starting one takes some 20 to 40 microseconds, as
    // long as looking up ten thousand pixels whose cells are filled.
    static constexpr std::size_t kParallelRunPixels = 256 * 1024;
    static constexpr unsigned kDefaultThreadLimit = 8;

    static constexpr unsigned kCellBits = 3;    // cells of 8 x 8 x 8 colours
    static constexpr unsigned kRegionBits = 5;  // regions of 32 x 32 x 32 colours, 4 x 4 x 4 cells
    static constexpr unsigned kCellCount = 1u << (3 * (8 - kCellBits));
    static constexpr unsigned kRegionCount = 1u << (3 * (8 - kRegionBits));
    static constexpr unsigned kColoursPerCell = 1u << (3 * kCellBits);

private:
    struct Box {
        int low[3];  // red, green, blue
        int side;
    };
    // Entries by index with their channels alongside, so that the box tests run four entries at a time.
    // The channels are floats: every value and squared distance here is an integer below 2^24, so exact.
    // The channel arrays run on to a multiple of four with padding entries far outside the colour cube.
    struct CandidateSet {
        static constexpr float kPadding = 4096.0f;
        std::vector<std::uint32_t> index;
        std::vector<float> red, green, blue;
        std::size_t size() const { return index.size(); }
        void push_back(std::uint32_t entry, float r, float g, float b);
    };

    // What one fill works in; one per thread, so that fills can run side by side. Aligned to a cache line
    // of its own, because every prune writes to its vectors' ends.
    struct alignas(64) FillScratch {
        CandidateSet cellCandidates;
        // Each pool entry's squared distance to the nearest and the farthest colour of the box.
        std::vector<float> nearest, farthest;
        // Room for a palette of `entries` entries, so that no fill needs to allocate.
        explicit FillScratch(std::size_t entries);
    };
    // A thread's scratch, made when its first fill needs it.
    class Scratch;
    class ParallelRun;

    // The cell's block number plus 1 once it is filled, by this thread or another; 0 when there was no
    // memory for the fill. `team`: the caller is one of a run's threads, which ask for memory ahead.
    unsigned AwaitCell(unsigned cell, Scratch& scratch, bool team);
    // Whether the region's candidates are ready, by this thread or another; false without memory for them.
    bool AwaitRegion(unsigned region, Scratch& scratch);
    // Works out the answers of `cell` into `block`, whose region's candidates must be ready. Writes only
    // the block and the scratch.
    void FillBlockOfCell(unsigned cell, std::size_t block, FillScratch& scratch) const;
    // Works out the region's candidates into its slot; writes only that slot and the scratch.
    void PrepareRegion(unsigned region, FillScratch& scratch);
    // The entries of `pool` (in index order) that can be nearest somewhere in the box, into `out`.
    // Returns the largest distance any of them has to any colour of the box.
    static int Prune(const Box& box, const CandidateSet& pool, CandidateSet& out, FillScratch& scratch);
    template <class Index>
    void FillBlock(const int low[3], int farthest, const std::vector<std::uint32_t>& candidates, Index* answers) const;
    // Asks the system for the memory of blocks [first, first + count) now, which is then ready without
    // waiting when a fill first writes to it; only a hint.
    void ProvideBlocks(std::size_t first, std::size_t count) const;
    // The threads one call of LookupPixels would use for a run of `count` pixels.
    unsigned ThreadsFor(std::size_t count) const;
    void LookupPixelsHere(const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices);
    // The answer of a colour whose cell was not filled when it was met, once it is; kept out of the loop
    // over the pixels, which then holds all it needs in registers.
    [[gnu::noinline, gnu::cold]] std::uint8_t AnswerOnceFilled(std::uint32_t pixel, Scratch& scratch);
    // The plain search's answer, for a colour whose cell could not be filled.
    std::uint32_t PlainAnswer(std::uint32_t pixel) const;

    // The entries' channels, one array each, so the distance loops run over plain integers.
    std::vector<int> m_red, m_green, m_blue;
    // The answers of the filled cells, 512 per cell in the order red, green, blue, packed in the order the
    // cells were filled so that only memory for colours really asked for is touched: bytes for palettes
    // of up to 256 entries, words above (a palette has at most 65535 entries). Address space for every
    // cell is reserved up front and used from the start.
    void* m_answers = nullptr;
    std::size_t m_answerBytes = 0;
    bool m_byteAnswers = true;
    // Per cell, read and written as atomics: 0 while it is not filled, kCellBeingFilled while a thread
    // fills it, else its block number plus 1.
    std::vector<std::uint16_t> m_cellBlock;
    CandidateSet m_allEntries;
    std::vector<CandidateSet> m_regionCandidates;
    // Per region, read and written as atomics: 0, kRegionBeingPrepared or kRegionReady.
    std::vector<std::uint8_t> m_regionReady;
    std::atomic<unsigned> m_threadLimit;
    // Taken by every fill, so on a cache line of its own, away from what the fills read; the alignment
    // pads the end as well.
    alignas(64) std::atomic<std::size_t> m_blocksUsed{0};
};

}  // namespace pixels
