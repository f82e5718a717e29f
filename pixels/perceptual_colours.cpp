#include "pixels/perceptual_colours.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

// This file is compiled with -ffp-contract=off (pixels/CMakeLists.txt): a fused multiply-add in one
// path and not in another would give two searches different distances for the same colours.

namespace pixels {

namespace {

const std::array<float, 256>& LinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> made{};
        for (int v = 0; v < 256; ++v) {
            const double encoded = v / 255.0;
            const double linear =
                encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
            made[static_cast<std::size_t>(v)] = static_cast<float>(linear);
        }
        return made;
    }();
    return table;
}

// Four floats or ints handled lane by lane. Every operation is the plain IEEE one in each lane, so a
// value gives the same bits in whichever lane, and with whichever neighbours, it is worked out.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

inline Ints BitsOf(Floats v) { return reinterpret_cast<Ints>(v); }
inline Floats FloatsOf(Ints v) { return reinterpret_cast<Floats>(v); }

// The cube root of each lane: a first guess of the inverse root from the exponent bits, three Newton
// steps on it (no division; each doubles the correct digits), and value * y * y. Within 5e-7 (relative) of the
// true root, and the same on every machine with IEEE floats, which a library's cbrtf need not be.
inline Floats CubeRoots(Floats value) {
    const Ints sign = BitsOf(value) & INT_MIN;
    const Floats magnitude = FloatsOf(BitsOf(value) & INT_MAX);
    const Ints guess =
        0x54A2FA8C - __builtin_convertvector(__builtin_convertvector(BitsOf(magnitude), Floats) * (1.0f / 3.0f), Ints);
    const Floats third = magnitude * (1.0f / 3.0f);
    Floats inverse = FloatsOf(guess);
#pragma GCC unroll 3
    for (int step = 0; step < 3; ++step) {
        const Floats square = inverse * inverse;
        inverse = inverse * (4.0f / 3.0f) - third * (square * square);
    }
    // Zero's steps run to infinity and NaN: its root is put in afterwards.
    const Floats root = magnitude == 0.0f ? Floats{} : magnitude * inverse * inverse;
    return FloatsOf(BitsOf(root) | sign);
}

// The two matrices of OKLab by columns; a subtraction is an addition of a negative factor, which rounds
// the same. Lane 3 is 0 and stays 0.
constexpr Floats kLmsColumns[3] = {{0.4122214708f, 0.2119034982f, 0.0883024619f, 0.0f},
                                   {0.5363325363f, 0.6806995451f, 0.2817188376f, 0.0f},
                                   {0.0514459929f, 0.1073969566f, 0.6299787005f, 0.0f}};
constexpr Floats kLabColumns[3] = {{0.2104542553f, 1.9779984951f, 0.0259040371f, 0.0f},
                                   {0.7936177850f, -2.4285922050f, 0.7827717662f, 0.0f},
                                   {-0.0040720468f, 0.4505937099f, -0.8086757660f, 0.0f}};

// One colour of linear light, lanes red, green, blue, to OKLab, lanes L, a, b (lane 3 not looked at).
inline Floats LabOf(Floats rgb) {
    const Floats lms = rgb[0] * kLmsColumns[0] + rgb[1] * kLmsColumns[1] + rgb[2] * kLmsColumns[2];
    const Floats roots = CubeRoots(lms);
    return roots[0] * kLabColumns[0] + roots[1] * kLabColumns[1] + roots[2] * kLabColumns[2];
}

inline OkLab ToOkLab(float red, float green, float blue) {
    const Floats lab = LabOf(Floats{red, green, blue, 0.0f});
    return {lab[0], lab[1], lab[2]};
}

inline float Distance(const OkLab& x, const OkLab& y) {
    const float dL = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return dL * dL + da * da + db * db;
}

inline std::uint32_t NearestPlain(std::span<const OkLab> entries, const OkLab& colour) {
    std::uint32_t best = 0;
    float bestDistance = Distance(entries[0], colour);
    for (std::uint32_t i = 1; i < entries.size(); ++i) {
        const float d = Distance(entries[i], colour);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The grid over OKLab that the search is split into: cells, and blocks of 4 x 4 x 4 cells. Every
// colour from sRGB, and every colour of linear light in [0, 1], lies inside; a point outside goes to
// the plain search.
constexpr unsigned kCellsPerAxis = 32;
constexpr unsigned kCellsPerBlockSide = 4;
constexpr unsigned kBlocksPerAxis = kCellsPerAxis / kCellsPerBlockSide;
constexpr unsigned kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
constexpr unsigned kBlockCount = kBlocksPerAxis * kBlocksPerAxis * kBlocksPerAxis;
constexpr float kLowL = -0.01f, kHighL = 1.01f, kLowAB = -0.5f, kHighAB = 0.5f;
constexpr float kScaleL = kCellsPerAxis / (kHighL - kLowL), kScaleAB = kCellsPerAxis / (kHighAB - kLowAB);
constexpr Floats kGridLow = {kLowL, kLowAB, kLowAB, 0.0f};
constexpr Floats kGridScale = {kScaleL, kScaleAB, kScaleAB, 0.0f};
constexpr unsigned kOutside = kCellCount;

// The cell of a point given as lanes L, a, b (lane 3 not looked at), or kOutside.
inline unsigned CellOf(Floats lab) {
    const Floats place = (lab - kGridLow) * kGridScale;
    const Ints inside = (place >= 0.0f) & (place < static_cast<float>(kCellsPerAxis));  // false for NaN
    if ((inside[0] & inside[1] & inside[2]) == 0) {
        return kOutside;
    }
    const Ints cell = __builtin_convertvector(inside ? place : Floats{}, Ints);
    return (static_cast<unsigned>(cell[0]) * kCellsPerAxis + static_cast<unsigned>(cell[1])) * kCellsPerAxis +
           static_cast<unsigned>(cell[2]);
}

// How much a box is widened on every side, and how far past the smallest farthest distance an entry
// still counts: both far above the rounding of the float steps that put a colour in a cell and measure
// its distances, so that no entry that is nearest to some colour of the box is left out.
constexpr double kBoxWidening = 1e-5;
constexpr float kRelativeSlack = 1e-4f, kAbsoluteSlack = 1e-6f;

// A box of the grid, `side` cells wide from cell (l, a, b), widened.
struct Box {
    float low[3], high[3];
};
Box BoxOf(unsigned l, unsigned a, unsigned b, unsigned side) {
    const unsigned first[3] = {l, a, b};
    const double bottom[3] = {kLowL, kLowAB, kLowAB};
    const double scale[3] = {kScaleL, kScaleAB, kScaleAB};
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
        box.low[axis] = static_cast<float>(bottom[axis] + first[axis] / scale[axis] - kBoxWidening);
        box.high[axis] = static_cast<float>(bottom[axis] + (first[axis] + side) / scale[axis] + kBoxWidening);
    }
    return box;
}

constexpr std::size_t kMemoBits = 12;
constexpr std::size_t kMemoSlots = std::size_t{1} << kMemoBits;
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;  // never a 24-bit colour

inline std::size_t MemoSlot(std::uint32_t colour) { return (colour * 0x9E3779B1u) >> (32 - kMemoBits); }

// The smallest lane, into every lane.
template <class Lanes>
inline Lanes SmallestLane(Lanes v) {
    Lanes swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    v = swapped < v ? swapped : v;
    swapped = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    return swapped < v ? swapped : v;
}
inline Floats Larger(Floats x, Floats y) { return x > y ? x : y; }

}  // namespace

float SrgbToLinear(std::uint8_t value) { return LinearTable()[value]; }

OkLab LinearToOkLab(float red, float green, float blue) { return ToOkLab(red, green, blue); }

OkLab SrgbToOkLab(Rgb colour) {
    const auto& table = LinearTable();
    return ToOkLab(table[colour.red], table[colour.green], table[colour.blue]);
}

float SquaredDistance(const OkLab& x, const OkLab& y) { return Distance(x, y); }

std::uint32_t NearestOkLabEntryPlain(std::span<const OkLab> entries, const OkLab& colour) {
    return NearestPlain(entries, colour);
}

struct PerceptualPalette::Search {
    std::vector<OkLab> lab;
    std::vector<LinearRgb> linear;
    std::vector<Floats> linearLanes;  // the same, lanes red, green, blue, 0

    // Points four at a time, their coordinates lane by lane and their entry indices alongside, in index
    // order; the last group of a run is filled up with a point so far away that it is never nearest to
    // any colour nor a candidate of any box.
    struct Group {
        Floats L, a, b;
        Ints index;
    };
    static constexpr float kFarAway = 1000.0f;
    // Where a box's candidates start in `groups`, and how many groups (0 while they are not worked out;
    // every box has at least one).
    struct Run {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    // Every entry first, then the candidates of each block and cell as they are worked out. A block's
    // are pruned from every entry, a cell's from its block's: far fewer to test. A box that keeps every
    // point of its pool shares the pool's run.
    std::vector<Group> groups;
    Run allEntries;
    std::vector<Run> blocks = std::vector<Run>(kBlockCount);
    std::vector<Run> cells = std::vector<Run>(kCellCount);
    std::vector<Floats> nearest;  // scratch of a prune: each point's smallest squared distance to the box

    // The last answers for sRGB colours, by a hash of the colour.
    std::array<std::uint32_t, kMemoSlots> memoColour;
    std::array<std::uint8_t, kMemoSlots> memoIndex;

    void Append(int& lane, float L, float a, float b, std::int32_t index) {
        if (lane == 4) {
            groups.emplace_back();
            lane = 0;
        }
        Group& group = groups.back();
        group.L[lane] = L;
        group.a[lane] = a;
        group.b[lane] = b;
        group.index[lane] = index;
        ++lane;
    }
    void FillUp(int& lane) {
        while (lane != 4) {
            Append(lane, kFarAway, kFarAway, kFarAway, 0);
        }
    }

    explicit Search(std::span<const Rgb> entries) {
        const auto& table = LinearTable();
        groups.reserve(4096);
        int lane = 4;
        for (const Rgb& entry : entries) {
            linear.push_back({table[entry.red], table[entry.green], table[entry.blue]});
            linearLanes.push_back(Floats{linear.back().red, linear.back().green, linear.back().blue, 0.0f});
            lab.push_back(SrgbToOkLab(entry));
            Append(lane, lab.back().L, lab.back().a, lab.back().b, static_cast<std::int32_t>(lab.size() - 1));
        }
        FillUp(lane);
        allEntries = {0, static_cast<std::uint32_t>(groups.size())};
        nearest.resize(groups.size());
        memoColour.fill(kNoColour);
    }

    // The points of `pool` that can be nearest to some colour of the box: those whose nearest squared
    // distance to the box is within the smallest farthest one, as any other is farther from every colour
    // of the box than that point is.
    Run Prune(const Box& box, Run pool) {
        // Room for every point of the pool, so that `from` stays valid while groups are added.
        if (groups.capacity() < groups.size() + pool.count) {
            groups.reserve(std::max(2 * groups.capacity(), groups.size() + pool.count));
        }
        const Group* from = groups.data() + pool.first;
        const Floats zero{};
        Floats smallestFarthest = zero + std::numeric_limits<float>::infinity();
        for (std::size_t g = 0; g < pool.count; ++g) {
            const Group& p = from[g];
            const Floats farL = Larger(p.L - box.low[0], box.high[0] - p.L);
            const Floats farA = Larger(p.a - box.low[1], box.high[1] - p.a);
            const Floats farB = Larger(p.b - box.low[2], box.high[2] - p.b);
            const Floats farthest = farL * farL + farA * farA + farB * farB;
            smallestFarthest = farthest < smallestFarthest ? farthest : smallestFarthest;
            const Floats nearL = Larger(Larger(box.low[0] - p.L, p.L - box.high[0]), zero);
            const Floats nearA = Larger(Larger(box.low[1] - p.a, p.a - box.high[1]), zero);
            const Floats nearB = Larger(Larger(box.low[2] - p.b, p.b - box.high[2]), zero);
            nearest[g] = nearL * nearL + nearA * nearA + nearB * nearB;
        }
        const float threshold = SmallestLane(smallestFarthest)[0] * (1.0f + kRelativeSlack) + kAbsoluteSlack;
        const Run run{static_cast<std::uint32_t>(groups.size()), 0};
        int lane = 4;
        bool droppedAny = false;
        for (std::size_t g = 0; g < pool.count; ++g) {
            const Ints kept = nearest[g] <= threshold;
            const Ints real = from[g].L != kFarAway;
            unsigned lanes = (kept[0] & 1) | (kept[1] & 2) | (kept[2] & 4) | (kept[3] & 8);
            const unsigned realLanes = (real[0] & 1) | (real[1] & 2) | (real[2] & 4) | (real[3] & 8);
            droppedAny = droppedAny || lanes != realLanes;
            for (; lanes != 0; lanes &= lanes - 1) {
                const int l = std::countr_zero(lanes);
                Append(lane, from[g].L[l], from[g].a[l], from[g].b[l], from[g].index[l]);
            }
        }
        if (!droppedAny) {
            groups.resize(run.first);
            return pool;
        }
        FillUp(lane);
        return {run.first, static_cast<std::uint32_t>(groups.size() - run.first)};
    }

    [[gnu::noinline]] Run FillCell(unsigned cell) {
        const unsigned l = cell / (kCellsPerAxis * kCellsPerAxis), a = (cell / kCellsPerAxis) % kCellsPerAxis,
                       b = cell % kCellsPerAxis;
        const unsigned side = kCellsPerBlockSide;
        const unsigned block = ((l / side) * kBlocksPerAxis + a / side) * kBlocksPerAxis + b / side;
        if (blocks[block].count == 0) {
            blocks[block] = Prune(BoxOf(l / side * side, a / side * side, b / side * side, side), allEntries);
        }
        cells[cell] = Prune(BoxOf(l, a, b, 1), blocks[block]);
        return cells[cell];
    }

    // The nearest entry to the point of lanes L, a, b (lane 3 not looked at).
    [[gnu::always_inline]] std::uint8_t NearestTo(Floats colour) {
        const unsigned cell = CellOf(colour);
        if (cell == kOutside) {
            return static_cast<std::uint8_t>(NearestPlain(lab, OkLab{colour[0], colour[1], colour[2]}));
        }
        const Run run = cells[cell].count != 0 ? cells[cell] : FillCell(cell);
        const Group* group = groups.data() + run.first;
        // Each lane keeps its own nearest, the earlier one on a tie; then the nearest of the lanes, the
        // lowest index on a tie. Each lane's distance is Distance's, operation for operation.
        const Floats L = __builtin_shufflevector(colour, colour, 0, 0, 0, 0);
        const Floats a = __builtin_shufflevector(colour, colour, 1, 1, 1, 1);
        const Floats b = __builtin_shufflevector(colour, colour, 2, 2, 2, 2);
        const auto distances = [&](const Group& g) {
            const Floats dL = g.L - L, da = g.a - a, db = g.b - b;
            return dL * dL + da * da + db * db;
        };
        Floats best = distances(group[0]);
        Ints bestIndex = group[0].index;
        for (std::uint32_t k = 1; k < run.count; ++k) {
            const Floats d = distances(group[k]);
            const Ints nearer = d < best;
            best = nearer ? d : best;
            bestIndex = nearer ? group[k].index : bestIndex;
        }
        const Ints atSmallest = best == SmallestLane(best);
#if defined(__SSE__)
        // Mostly one lane holds the smallest distance: its index, without comparing indices.
        const int lanes = __builtin_ia32_movmskps(reinterpret_cast<Floats>(atSmallest));
        if ((lanes & (lanes - 1)) == 0) {
            return static_cast<std::uint8_t>(bestIndex[std::countr_zero(static_cast<unsigned>(lanes))]);
        }
#endif
        return static_cast<std::uint8_t>(SmallestLane(atSmallest ? bestIndex : Ints{} + INT_MAX)[0]);
    }

    std::uint8_t Remember(std::uint32_t colour, std::uint8_t index) {
        const std::size_t slot = MemoSlot(colour);
        memoColour[slot] = colour;
        memoIndex[slot] = index;
        return index;
    }

    std::uint8_t NearestToSrgb(std::uint32_t colour) {
        const std::size_t slot = MemoSlot(colour);
        if (memoColour[slot] == colour) {
            return memoIndex[slot];
        }
        const auto& table = LinearTable();
        return Remember(colour, NearestTo(LabOf(Floats{table[(colour >> 16) & 0xFF], table[(colour >> 8) & 0xFF],
                                                       table[colour & 0xFF], 0.0f})));
    }

    // One row of 0x00RRGGBB pixels to indices, in two passes: the colours to OKLab, then the search, so
    // that the conversions, which never branch, overlap one another. A pixel of its neighbour's colour
    // copies its answer and one in the memo takes it from there.
    std::vector<Floats> rowLab;
    void MatchRow(const std::uint32_t* source, std::size_t width, std::uint8_t* out) {
        const auto& table = LinearTable();
        rowLab.resize(width);
        std::uint32_t previous = kNoColour;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t colour = source[x] & 0xFFFFFFu;
            if (colour != previous) {
                previous = colour;
                rowLab[x] = LabOf(Floats{table[colour >> 16], table[(colour >> 8) & 0xFF], table[colour & 0xFF], 0.0f});
            }
        }
        previous = kNoColour;
        std::uint8_t previousIndex = 0;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t colour = source[x] & 0xFFFFFFu;
            if (colour != previous) {
                previous = colour;
                const std::size_t slot = MemoSlot(colour);
                previousIndex = memoColour[slot] == colour ? memoIndex[slot] : Remember(colour, NearestTo(rowLab[x]));
            }
            out[x] = previousIndex;
        }
    }

    void Dither(const std::uint32_t* pixels, std::size_t width, std::size_t height, std::ptrdiff_t pixelStride,
                std::uint8_t* indices, std::ptrdiff_t indexStride) {
        const auto& table = LinearTable();
        // The error carried into this row and the next, lanes red, green, blue, 0, with a pixel more at
        // each end that takes what falls outside the picture and is never read.
        std::vector<Floats> errors(2 * (width + 2), Floats{});
        Floats* current = errors.data() + 1;
        Floats* next = errors.data() + width + 3;
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint32_t* source = pixels + static_cast<std::ptrdiff_t>(y) * pixelStride;
            std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * indexStride;
            const bool rightward = y % 2 == 0;
            const std::ptrdiff_t ahead = rightward ? 1 : -1;
            // The 7/16 for the pixel ahead stays in a register: that pixel's carried error is what the
            // row above left there plus it, added in that order as through the buffer.
            Floats fromBehind{};
            for (std::size_t step = 0; step < width; ++step) {
                const std::ptrdiff_t x = static_cast<std::ptrdiff_t>(rightward ? step : width - 1 - step);
                const std::uint32_t pixel = source[x];
                const Floats carried = step == 0 ? current[x] : current[x] + fromBehind;
                Floats value =
                    Floats{table[(pixel >> 16) & 0xFF], table[(pixel >> 8) & 0xFF], table[pixel & 0xFF], 0.0f} + carried;
                value = value < 0.0f ? Floats{} : value;
                value = value > 1.0f ? Floats{} + 1.0f : value;
                const std::uint8_t index = NearestTo(LabOf(value));
                out[x] = index;
                const Floats error = value - linearLanes[index];
                fromBehind = error * (7.0f / 16.0f);
                next[x - ahead] += error * (3.0f / 16.0f);
                next[x] += error * (5.0f / 16.0f);
                next[x + ahead] += error * (1.0f / 16.0f);
            }
            std::swap(current, next);
            std::fill(next - 1, next + width + 1, Floats{});
        }
    }
};

PerceptualPalette::PerceptualPalette(std::span<const Rgb> entries) {
    if (entries.empty() || entries.size() > 256) {
        throw std::invalid_argument("a palette for perceptual matching has 1 to 256 entries");
    }
    m_search = new Search(entries);
}

PerceptualPalette::~PerceptualPalette() { delete m_search; }

std::size_t PerceptualPalette::size() const { return m_search->lab.size(); }

std::uint8_t PerceptualPalette::NearestTo(const OkLab& colour) {
    return m_search->NearestTo(Floats{colour.L, colour.a, colour.b, 0.0f});
}

std::uint8_t PerceptualPalette::NearestToSrgb(Rgb colour) {
    return m_search->NearestToSrgb(static_cast<std::uint32_t>(colour.red) << 16 |
                                   static_cast<std::uint32_t>(colour.green) << 8 | colour.blue);
}

std::span<const OkLab> PerceptualPalette::EntriesInOkLab() const { return m_search->lab; }

std::span<const LinearRgb> PerceptualPalette::EntriesInLinearLight() const { return m_search->linear; }

void MatchPerceptually(PerceptualPalette& palette, const std::uint32_t* pixels, std::size_t width, std::size_t height,
                       std::ptrdiff_t pixelStride, std::uint8_t* indices, std::ptrdiff_t indexStride) {
    for (std::size_t y = 0; y < height; ++y) {
        palette.m_search->MatchRow(pixels + static_cast<std::ptrdiff_t>(y) * pixelStride, width,
                                   indices + static_cast<std::ptrdiff_t>(y) * indexStride);
    }
}

void DitherFloydSteinberg(PerceptualPalette& palette, const std::uint32_t* pixels, std::size_t width,
                          std::size_t height, std::ptrdiff_t pixelStride, std::uint8_t* indices,
                          std::ptrdiff_t indexStride) {
    if (width != 0 && height != 0) {
        palette.m_search->Dither(pixels, width, height, pixelStride, indices, indexStride);
    }
}

}  // namespace pixels
