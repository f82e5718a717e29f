#include "pixels/nearest_colour_cache.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "os/core_share.h"
#include "os/memory.h"
#include "pixels/pixel_rows.h"

namespace pixels {

namespace {
constexpr int kCellSide = 1 << NearestColourCache::kCellBits;
constexpr unsigned kCellsPerAxis = 256 / kCellSide;
constexpr unsigned kCellsPerRegionSide = 1u << (NearestColourCache::kRegionBits - NearestColourCache::kCellBits);

// A colour's slot is the OR of one part per channel: its cell bits and its bits within the cell. The
// cell is the slot shifted down by 9, the colour within the cell the low 9 bits. One table for the
// three channels, so that a loop over pixels holds one address for all of them.
struct SlotParts {
    unsigned channel[3][256];  // red, green, blue
};

constexpr SlotParts MakeSlotParts() {
    SlotParts parts{};
    constexpr unsigned shift = NearestColourCache::kCellBits, mask = kCellSide - 1;
    for (unsigned v = 0; v < 256; ++v) {
        parts.channel[0][v] = ((v >> shift) << 19) | ((v & mask) << 6);
        parts.channel[1][v] = ((v >> shift) << 14) | ((v & mask) << 3);
        parts.channel[2][v] = ((v >> shift) << 9) | (v & mask);
    }
    return parts;
}

constexpr SlotParts kSlotParts = MakeSlotParts();
constexpr unsigned kInCellMask = NearestColourCache::kColoursPerCell - 1;

unsigned SlotOf(unsigned red, unsigned green, unsigned blue) {
    return kSlotParts.channel[0][red] | kSlotParts.channel[1][green] | kSlotParts.channel[2][blue];
}

void CellCoordinates(unsigned cell, unsigned coordinate[3]) {
    coordinate[0] = cell / (kCellsPerAxis * kCellsPerAxis);
    coordinate[1] = (cell / kCellsPerAxis) % kCellsPerAxis;
    coordinate[2] = cell % kCellsPerAxis;
}

int Square(int v) { return v * v; }


// Colours along the blue axis of a cell, handled as one vector lane by lane: 32 bytes, that is two rows
// of eight 16-bit distances or one row of eight 32-bit ones. Without AVX2 the compiler splits each into
// two SSE2 registers.
using ShortRows = std::int16_t __attribute__((vector_size(32)));
using WideRows = std::int32_t __attribute__((vector_size(32)));
constexpr int kCellColours = kCellSide * kCellSide * kCellSide;

// The nearest of `count` candidates (entry indices in increasing order) for each colour of the cell whose
// lowest corner is `low`, into `winner`, whose lanes run over the cell's colours in the order red, green,
// blue. Every squared distance of a candidate to a colour of the cell, and every entry index, must fit in
// a lane (indices as their unsigned value). A later candidate wins only when strictly closer, so a tie
// keeps the lower index.
template <class Rows>
[[gnu::always_inline]] inline void NearestInCell(const int low[3], const std::uint32_t* candidates, std::size_t count,
                                                 const int* red, const int* green, const int* blue, Rows* winner) {
    using Lane = std::remove_cvref_t<decltype(Rows{}[0])>;
    constexpr int n = kCellSide;
    constexpr int lanes = sizeof(Rows) / sizeof(Lane);
    constexpr int vectorsPerRed = n * n / lanes;  // the vectors that cover one red level
    Rows best[kCellColours / lanes];
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t entry = candidates[k];
        Rows greenAndBlue[vectorsPerRed];
        for (int v = 0; v < vectorsPerRed; ++v)
            for (int lane = 0; lane < lanes; ++lane) {
                const int g = (v * lanes + lane) / n, b = lane % n;
                greenAndBlue[v][lane] = static_cast<Lane>(Square(low[1] + g - green[entry]) + Square(low[2] + b - blue[entry]));
            }
        const Rows index = Rows{} + static_cast<Lane>(entry);
        for (int r = 0; r < n; ++r) {
            const Lane redTerm = static_cast<Lane>(Square(low[0] + r - red[entry]));
            Rows* rowBest = best + r * vectorsPerRed;
            Rows* rowWinner = winner + r * vectorsPerRed;
            if (k == 0) {
                for (int v = 0; v < vectorsPerRed; ++v) {
                    rowBest[v] = greenAndBlue[v] + redTerm;
                    rowWinner[v] = index;
                }
                continue;
            }
            for (int v = 0; v < vectorsPerRed; ++v) {
                const Rows distance = greenAndBlue[v] + redTerm;
                const auto closer = distance < rowBest[v];
                rowBest[v] = closer ? distance : rowBest[v];
                rowWinner[v] = closer ? index : rowWinner[v];
            }
        }
    }
}

// The 16-bit search, the one nearly every cell takes, built for AVX2 as well and picked when the
// processor has it; the answers are the same either way. The picking runs while the program is loaded,
// before a thread sanitizer has started, which that cannot survive: such builds have the one default.
#if defined(__SANITIZE_THREAD__)
#define VARNHOLD_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARNHOLD_THREAD_SANITIZER
#endif
#endif
#ifdef VARNHOLD_THREAD_SANITIZER
#define VARNHOLD_AVX2_CLONES
#else
#define VARNHOLD_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
VARNHOLD_AVX2_CLONES void NearestInCellShort(const int low[3], const std::uint32_t* candidates, std::size_t count,
                                             const int* red, const int* green, const int* blue, ShortRows* winner) {
    NearestInCell(low, candidates, count, red, green, blue, winner);
}

void NearestInCellWide(const int low[3], const std::uint32_t* candidates, std::size_t count, const int* red, const int* green,
                       const int* blue, WideRows* winner) {
    NearestInCell(low, candidates, count, red, green, blue, winner);
}

// The winners of NearestInCell as answers, in the same order.
template <class Rows, class Index>
void StoreWinners(const Rows* winner, Index* answers) {
    using Lane = std::remove_cvref_t<decltype(Rows{}[0])>;
    constexpr int lanes = sizeof(Rows) / sizeof(Lane);
    for (int v = 0; v < kCellColours / lanes; ++v)
        for (int lane = 0; lane < lanes; ++lane)
            answers[v * lanes + lane] = static_cast<Index>(static_cast<std::make_unsigned_t<Lane>>(winner[v][lane]));
}

// Four floats handled as one: an SSE2 register on every x86-64, plain code elsewhere.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLaneCount = sizeof(Lanes) / sizeof(float);

Lanes Broadcast(float v) { return Lanes{v, v, v, v}; }
Lanes LoadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void StoreLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
Lanes Larger(Lanes a, Lanes b) { return a > b ? a : b; }
Lanes Smaller(Lanes a, Lanes b) { return a < b ? a : b; }

// Address space for every cell's answers, taken from the system so that untouched parts cost nothing.
// Large pages are asked for past the first one's worth: a fill of a large job then rarely waits for the
// system to provide a fresh page, while a small job (a frame's cut, a few thousand cells) pays for the
// small pages it touches, not for clearing a whole large page it hardly uses.
void* ReserveAnswers(std::size_t bytes) {
    void* memory = os::ReserveMemory(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    constexpr std::size_t kSmallPagesFirst = std::size_t{2} << 20;
    if (bytes > kSmallPagesFirst)  // only a hint: without it the answers are as right
        os::AskForLargePages(static_cast<char*>(memory) + kSmallPagesFirst, bytes - kSmallPagesFirst);
    return memory;
}

// The blocks of answers that fill one large page of memory (2 MB, 4096 blocks of bytes), the unit in
// which the system usually provides the answers' memory.
constexpr std::size_t kBlocksPerPage = (2u << 20) / NearestColourCache::kColoursPerCell;

// A long run is cut into pieces of this many pixels, which the threads take one after another.
constexpr std::size_t kPixelsPerPiece = 8192;

unsigned Processors() {
    static const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
    return processors;
}

// A short wait for another thread, which is busy with a fill that cannot block: the processor is told
// so at first, and after a while the thread gives way.
void WaitABit(unsigned& rounds) {
    if (++rounds < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}
}  // namespace

NearestColourCache::NearestColourCache(const std::vector<Rgb>& entries)
    : m_byteAnswers(entries.size() <= 256),
      m_cellBlock(kCellCount, 0),
      m_regionCandidates(kRegionCount),
      m_regionReady(kRegionCount, 0),
      m_threadLimit(std::min(Processors(), kDefaultThreadLimit)) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Rgb& e = entries[i];
        m_red.push_back(e.red);
        m_green.push_back(e.green);
        m_blue.push_back(e.blue);
        m_allEntries.push_back(static_cast<std::uint32_t>(i), e.red, e.green, e.blue);
    }
    m_answerBytes = std::size_t{kCellCount} * kColoursPerCell * (m_byteAnswers ? sizeof(std::uint8_t) : sizeof(std::uint16_t));
    m_answers = ReserveAnswers(m_answerBytes);
}

NearestColourCache::~NearestColourCache() { os::ReleaseMemory(m_answers, m_answerBytes); }

void NearestColourCache::ProvideBlocks(std::size_t first, std::size_t count) const {
    const std::size_t blockBytes = kColoursPerCell * (m_byteAnswers ? sizeof(std::uint8_t) : sizeof(std::uint16_t));
    const std::size_t pageBytes = os::PageSize();
    const std::size_t begin = first * blockBytes / pageBytes * pageBytes;
    const std::size_t end = std::min(m_answerBytes, (first + count) * blockBytes);
    if (begin < end) os::ProvidePages(static_cast<char*>(m_answers) + begin, end - begin);  // only a hint
}

NearestColourCache::FillScratch::FillScratch(std::size_t entries)
    : nearest(entries + kLaneCount), farthest(entries + kLaneCount) {
    cellCandidates.index.reserve(entries);
    cellCandidates.red.reserve(entries + kLaneCount);
    cellCandidates.green.reserve(entries + kLaneCount);
    cellCandidates.blue.reserve(entries + kLaneCount);
}

void NearestColourCache::SetThreadLimit(unsigned threads) {
    m_threadLimit.store(std::clamp(threads, 1u, Processors()), std::memory_order_relaxed);
}

void NearestColourCache::CandidateSet::push_back(std::uint32_t entry, float r, float g, float b) {
    if (index.size() % kLaneCount == 0) {
        red.resize(red.size() + kLaneCount, kPadding);
        green.resize(green.size() + kLaneCount, kPadding);
        blue.resize(blue.size() + kLaneCount, kPadding);
    }
    red[index.size()] = r;
    green[index.size()] = g;
    blue[index.size()] = b;
    index.push_back(entry);
}

// The nearest entry of any colour in the box is no farther from it than the entry whose farthest
// corner is closest; entries whose nearest point of the box lies beyond that bound can never win, nor
// tie. Applied to a pool that already holds every possible winner, the result still holds them all.
int NearestColourCache::Prune(const Box& box, const CandidateSet& pool, CandidateSet& out, FillScratch& scratch) {
    const float side = static_cast<float>(box.side - 1);
    const Lanes lowRed = Broadcast(static_cast<float>(box.low[0])), highRed = lowRed + side;
    const Lanes lowGreen = Broadcast(static_cast<float>(box.low[1])), highGreen = lowGreen + side;
    const Lanes lowBlue = Broadcast(static_cast<float>(box.low[2])), highBlue = lowBlue + side;
    // Per axis: the gap to the box (0 inside it) and the reach to its far side.
    auto gap = [](Lanes v, Lanes low, Lanes high) { return Larger(low - v, Lanes{}) + Larger(v - high, Lanes{}); };
    auto reach = [](Lanes v, Lanes low, Lanes high) { return Larger(v - low, high - v); };
    // Whole groups of lanes, padding included: a padding entry is too far to be kept or to set the bound.
    Lanes bound = Broadcast(INFINITY);
    for (std::size_t first = 0; first < pool.red.size(); first += kLaneCount) {
        const Lanes red = LoadLanes(pool.red.data() + first), green = LoadLanes(pool.green.data() + first),
                    blue = LoadLanes(pool.blue.data() + first);
        const Lanes gr = gap(red, lowRed, highRed), gg = gap(green, lowGreen, highGreen), gb = gap(blue, lowBlue, highBlue);
        const Lanes rr = reach(red, lowRed, highRed), rg = reach(green, lowGreen, highGreen),
                    rb = reach(blue, lowBlue, highBlue);
        const Lanes farthest = rr * rr + rg * rg + rb * rb;
        StoreLanes(scratch.nearest.data() + first, gr * gr + gg * gg + gb * gb);
        StoreLanes(scratch.farthest.data() + first, farthest);
        bound = Smaller(bound, farthest);
    }
    const float lowestBound = std::min(std::min(bound[0], bound[1]), std::min(bound[2], bound[3]));
    const float* nearest = scratch.nearest.data();
    const float* farthest = scratch.farthest.data();
    const float* red = pool.red.data();
    const float* green = pool.green.data();
    const float* blue = pool.blue.data();
    // The kept entries go to the front of arrays with room for the whole pool, which are then padded and
    // cut to a whole number of lanes past the last kept entry.
    const std::size_t room = pool.red.size();
    out.index.clear();
    out.red.resize(room);
    out.green.resize(room);
    out.blue.resize(room);
    float largest = 0;
    for (std::size_t k = 0; k < pool.size(); ++k) {
        if (nearest[k] > lowestBound) continue;
        const std::size_t at = out.index.size();
        out.index.push_back(pool.index[k]);
        out.red[at] = red[k];
        out.green[at] = green[k];
        out.blue[at] = blue[k];
        largest = std::max(largest, farthest[k]);
    }
    const std::size_t padded = (out.index.size() + kLaneCount - 1) / kLaneCount * kLaneCount;
    for (std::size_t at = out.index.size(); at < padded; ++at)
        out.red[at] = out.green[at] = out.blue[at] = CandidateSet::kPadding;
    out.red.resize(padded);
    out.green.resize(padded);
    out.blue.resize(padded);
    return static_cast<int>(largest);
}

void NearestColourCache::PrepareRegion(unsigned region, FillScratch& scratch) {
    constexpr unsigned perAxis = 1u << (8 - kRegionBits);
    constexpr int side = 1 << kRegionBits;
    const Box box{{static_cast<int>(region / (perAxis * perAxis)) * side,
                   static_cast<int>((region / perAxis) % perAxis) * side, static_cast<int>(region % perAxis) * side},
                  side};
    Prune(box, m_allEntries, m_regionCandidates[region], scratch);
}

template <class Index>
void NearestColourCache::FillBlock(const int low[3], int farthest, const std::vector<std::uint32_t>& candidates,
                                   Index* answers) const {
    if (candidates.size() == 1) {
        std::fill_n(answers, kColoursPerCell, static_cast<Index>(candidates[0]));
        return;
    }
    // Small distances (the usual case, with entries near the cell) take the narrow, faster lanes; a
    // palette index always fits in 16 bits.
    if (farthest <= INT16_MAX) {
        ShortRows winner[kCellColours * sizeof(std::int16_t) / sizeof(ShortRows)];
        NearestInCellShort(low, candidates.data(), candidates.size(), m_red.data(), m_green.data(), m_blue.data(), winner);
        StoreWinners(winner, answers);
    } else {
        WideRows winner[kCellColours * sizeof(std::int32_t) / sizeof(WideRows)];
        NearestInCellWide(low, candidates.data(), candidates.size(), m_red.data(), m_green.data(), m_blue.data(), winner);
        StoreWinners(winner, answers);
    }
}

namespace {
unsigned RegionOfCell(unsigned cell) {
    unsigned coordinate[3];
    CellCoordinates(cell, coordinate);
    constexpr unsigned regionsPerAxis = kCellsPerAxis / kCellsPerRegionSide;
    return (coordinate[0] / kCellsPerRegionSide) * regionsPerAxis * regionsPerAxis +
           (coordinate[1] / kCellsPerRegionSide) * regionsPerAxis + coordinate[2] / kCellsPerRegionSide;
}
}  // namespace

void NearestColourCache::FillBlockOfCell(unsigned cell, std::size_t block, FillScratch& scratch) const {
    unsigned coordinate[3];
    CellCoordinates(cell, coordinate);
    const Box box{{static_cast<int>(coordinate[0]) * kCellSide, static_cast<int>(coordinate[1]) * kCellSide,
                   static_cast<int>(coordinate[2]) * kCellSide},
                  kCellSide};
    const int farthest = Prune(box, m_regionCandidates[RegionOfCell(cell)], scratch.cellCandidates, scratch);
    const std::size_t first = block * kColoursPerCell;
    if (m_byteAnswers)
        FillBlock(box.low, farthest, scratch.cellCandidates.index, static_cast<std::uint8_t*>(m_answers) + first);
    else
        FillBlock(box.low, farthest, scratch.cellCandidates.index, static_cast<std::uint16_t*>(m_answers) + first);
}

namespace {
constexpr std::uint16_t kCellBeingFilled = 0xFFFF;  // above every block number plus 1
constexpr std::uint8_t kRegionReady = 1, kRegionBeingPrepared = 2;
}  // namespace

// Made on a thread's first fill, so that a lookup whose cells are all filled allocates nothing. On the
// heap, so that the loops that hold one keep an unaligned frame and all their registers.
class NearestColourCache::Scratch {
public:
    explicit Scratch(std::size_t entries) : m_entries(entries) {}
    // Nothing when there is no memory for it.
    FillScratch* Get() {
        if (!m_scratch) {
            try {
                m_scratch = std::make_unique<FillScratch>(m_entries);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return m_scratch.get();
    }

private:
    std::size_t m_entries;
    std::unique_ptr<FillScratch> m_scratch;
};

unsigned NearestColourCache::AwaitCell(unsigned cell, Scratch& scratch, bool team) {
    std::atomic_ref<std::uint16_t> state(m_cellBlock[cell]);
    for (unsigned rounds = 0;; WaitABit(rounds)) {
        std::uint16_t seen = state.load(std::memory_order_acquire);
        if (seen != 0 && seen != kCellBeingFilled) return seen;
        if (seen != 0 || !state.compare_exchange_strong(seen, kCellBeingFilled, std::memory_order_acquire)) continue;
        FillScratch* own = scratch.Get();
        if (own == nullptr || !AwaitRegion(RegionOfCell(cell), scratch)) {
            state.store(0, std::memory_order_release);  // left for a later try
            return 0;
        }
        // Every cell gets one block at most: there are as many blocks as cells.
        const std::size_t block = m_blocksUsed.fetch_add(1, std::memory_order_relaxed);
        // Half-way through a page of blocks the next page is asked for, by one thread of a team, so that
        // the threads do not all wait on its first use (each would have the system clear a page).
        if (team && block % kBlocksPerPage == kBlocksPerPage / 2) ProvideBlocks(block + kBlocksPerPage / 2, kBlocksPerPage);
        FillBlockOfCell(cell, block, *own);
        state.store(static_cast<std::uint16_t>(block + 1), std::memory_order_release);
        return static_cast<unsigned>(block + 1);
    }
}

bool NearestColourCache::AwaitRegion(unsigned region, Scratch& scratch) {
    std::atomic_ref<std::uint8_t> state(m_regionReady[region]);
    for (unsigned rounds = 0;; WaitABit(rounds)) {
        std::uint8_t seen = state.load(std::memory_order_acquire);
        if (seen == kRegionReady) return true;
        if (seen != 0 || !state.compare_exchange_strong(seen, kRegionBeingPrepared, std::memory_order_acquire)) continue;
        try {
            PrepareRegion(region, *scratch.Get());  // may grow the region's slot
        } catch (const std::bad_alloc&) {
            state.store(0, std::memory_order_release);
            return false;
        }
        state.store(kRegionReady, std::memory_order_release);
        return true;
    }
}

std::uint32_t NearestColourCache::PlainAnswer(std::uint32_t pixel) const {
    const int red = static_cast<int>((pixel >> 16) & 0xFF), green = static_cast<int>((pixel >> 8) & 0xFF),
              blue = static_cast<int>(pixel & 0xFF);
    std::uint32_t best = 0;
    int bestDistance = INT_MAX;
    for (std::size_t i = 0; i < m_red.size(); ++i) {
        const int distance = Square(m_red[i] - red) + Square(m_green[i] - green) + Square(m_blue[i] - blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

std::uint32_t NearestColourCache::Lookup(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const unsigned slot = SlotOf(red, green, blue);
    unsigned block = std::atomic_ref(m_cellBlock[slot >> 9]).load(std::memory_order_acquire);
    if (block == 0 || block == kCellBeingFilled) {
        Scratch scratch(m_red.size());
        block = AwaitCell(slot >> 9, scratch, false);
        if (block == 0) return PlainAnswer(PackPixel(red, green, blue));
    }
    const std::size_t at = (block - 1) * kColoursPerCell + (slot & kInCellMask);
    return m_byteAnswers ? static_cast<const std::uint8_t*>(m_answers)[at] : static_cast<const std::uint16_t*>(m_answers)[at];
}

// One long run of LookupPixels on a team of threads that take the pieces of the run in turn. A thread
// that meets a cell not filled yet claims it and fills it, first preparing the cell's region if no one
// has. A pixel whose cell another thread is filling is put off until later; a region another thread is
// preparing is waited for (neither a fill nor a preparation blocks). Which thread fills what changes
// only the order of the blocks, never an answer.
class NearestColourCache::ParallelRun {
public:
    ParallelRun(NearestColourCache& cache, const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices)
        : m_cache(cache), m_pixels(pixels), m_count(count), m_indices(indices),
          m_pieceCount((count + kPixelsPerPiece - 1) / kPixelsPerPiece) {}

    // False when there is no memory for the threads: then the caller does the run on its own.
    bool Run(unsigned threads) {
        std::vector<std::thread> workers;
        std::vector<Scratch> scratch;  // one a thread, made here so that the threads start without allocating
        try {
            workers.reserve(threads - 1);
            scratch.reserve(threads);
            for (unsigned t = 0; t < threads; ++t) scratch.emplace_back(m_cache.m_red.size()).Get();
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The rest of the page the next fill writes to, for the same reason as in AwaitCell.
        const std::size_t used = m_cache.m_blocksUsed.load(std::memory_order_relaxed);
        m_cache.ProvideBlocks(used, kBlocksPerPage - used % kBlocksPerPage);
        // A thread that cannot be started leaves its share to the others: the pieces go to whoever asks.
        for (unsigned t = 1; t < threads; ++t) {
            try {
                workers.emplace_back([this, &own = scratch[t]] { Work(own); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        Work(scratch[0]);
        for (std::thread& worker : workers) worker.join();
        return true;
    }

private:
    static constexpr std::size_t kPutOffPixels = 512;

    void Work(Scratch& scratch) {
        const std::uint8_t* const answers = static_cast<const std::uint8_t*>(m_cache.m_answers);
        std::uint16_t* const cellBlock = m_cache.m_cellBlock.data();
        const std::uint32_t* const pixels = m_pixels;
        std::uint8_t* const indices = m_indices;
        // Pixels whose cell another thread is filling are put off and done later, when it is likely ready.
        std::size_t putOff[kPutOffPixels];
        std::size_t putOffCount = 0;
        for (std::size_t piece = NextPiece(); piece < m_pieceCount; piece = NextPiece()) {
            const std::size_t end = std::min(m_count, (piece + 1) * kPixelsPerPiece);
            for (std::size_t i = piece * kPixelsPerPiece; i < end; ++i) {
                const std::uint32_t colour = pixels[i];
                const unsigned slot = SlotOf((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
                const unsigned block = std::atomic_ref(cellBlock[slot >> 9]).load(std::memory_order_acquire);
                if (block == 0 || block == kCellBeingFilled) [[unlikely]] {
                    if (block == kCellBeingFilled) {
                        if (putOffCount == kPutOffPixels) LookUpPutOff(putOff, putOffCount, scratch);
                        putOff[putOffCount++] = i;
                    } else {
                        LookUpAwaiting(i, scratch);
                    }
                    continue;
                }
                indices[i] = answers[(block - 1) * kColoursPerCell + (slot & kInCellMask)];
            }
        }
        LookUpPutOff(putOff, putOffCount, scratch);
    }

    void LookUpPutOff(const std::size_t* putOff, std::size_t& count, Scratch& scratch) {
        for (std::size_t k = 0; k < count; ++k) LookUpAwaiting(putOff[k], scratch);
        count = 0;
    }

    // Pixel i's answer once its cell is filled, here or by another thread.
    void LookUpAwaiting(std::size_t i, Scratch& scratch) {
        const std::uint32_t colour = m_pixels[i];
        const unsigned slot = SlotOf((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
        const unsigned block = m_cache.AwaitCell(slot >> 9, scratch, true);
        m_indices[i] = block == 0 ? static_cast<std::uint8_t>(m_cache.PlainAnswer(colour))
                                  : static_cast<const std::uint8_t*>(m_cache.m_answers)[(block - 1) * kColoursPerCell + (slot & kInCellMask)];
    }

    std::size_t NextPiece() { return m_nextPiece.fetch_add(1, std::memory_order_relaxed); }

    // Read by every thread all the time.
    NearestColourCache& m_cache;
    const std::uint32_t* const m_pixels;
    const std::size_t m_count;
    std::uint8_t* const m_indices;
    const std::size_t m_pieceCount;
    // Written often, so on a cache line of its own, away from the above.
    alignas(64) std::atomic<std::size_t> m_nextPiece{0};  // the alignment pads the end as well
};

unsigned NearestColourCache::ThreadsFor(std::size_t count) const {
    return count < kParallelRunPixels ? 1 : std::min(ThreadLimit(), os::CoresForThisThread());
}

void NearestColourCache::LookupPixels(const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices) {
    if (!m_byteAnswers) return;
    const unsigned threads = ThreadsFor(count);
    if (threads > 1 && ParallelRun(*this, pixels, count, indices).Run(threads)) return;
    LookupPixelsHere(pixels, count, indices);
}

std::uint8_t NearestColourCache::AnswerOnceFilled(std::uint32_t pixel, Scratch& scratch) {
    const unsigned slot = SlotOf((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    const unsigned block = AwaitCell(slot >> 9, scratch, false);
    if (block == 0) return static_cast<std::uint8_t>(PlainAnswer(pixel));
    return static_cast<const std::uint8_t*>(m_answers)[(block - 1) * kColoursPerCell + (slot & kInCellMask)];
}

void NearestColourCache::LookupPixelsHere(const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices) {
    // Locals, because stores through a byte pointer could otherwise alias the members in every step.
    const std::uint8_t* answers = static_cast<const std::uint8_t*>(m_answers);
    std::uint16_t* cellBlock = m_cellBlock.data();
    const auto* parts = kSlotParts.channel;
    Scratch scratch(m_red.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = pixels[i];
        const unsigned slot = parts[0][(colour >> 16) & 0xFF] | parts[1][(colour >> 8) & 0xFF] | parts[2][colour & 0xFF];
        const std::size_t block = std::atomic_ref(cellBlock[slot >> 9]).load(std::memory_order_acquire);
        // Block numbers plus 1 lie between 0 (not filled) and kCellBeingFilled.
        indices[i] = block - 1 < std::size_t{kCellBeingFilled} - 1 ? answers[(block - 1) * kColoursPerCell + (slot & kInCellMask)]
                                                                   : AnswerOnceFilled(colour, scratch);
    }
}

std::optional<std::uint32_t> NearestEntryPlain(std::span<const Rgb> entries, Rgb colour) {
    if (entries.empty()) return std::nullopt;
    std::uint32_t best = 0;
    int bestDistance = INT_MAX;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int dr = entries[i].red - colour.red, dg = entries[i].green - colour.green, db = entries[i].blue - colour.blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

}  // namespace pixels
