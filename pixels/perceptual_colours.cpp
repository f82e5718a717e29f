#include "pixels/perceptual_colours.h"

#include <algorithm>
#include <array>
#include <bit>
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
// colour gives the same bits whether it goes alone (in lane 0) or with three others.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

// The cube root of each lane (each at least 0): a first guess of the inverse root from the exponent
// bits, three Newton steps on it (no division, each doubling the correct digits), and value * y * y.
// Within 5e-7 of the true root, the same on every machine with IEEE floats, which a library's cbrtf
// need not be.
inline Floats CubeRoots(Floats value) {
    const Ints bits = reinterpret_cast<Ints>(value);
    const Ints guess = 0x54A2FA8C - __builtin_convertvector(__builtin_convertvector(bits, Floats) * (1.0f / 3.0f), Ints);
    Floats inverse = reinterpret_cast<Floats>(guess);
    for (int step = 0; step < 3; ++step) {
        inverse = inverse * ((4.0f - value * (inverse * inverse * inverse)) * (1.0f / 3.0f));
    }
    // Zero's steps run to infinity and then NaN: its root is put in afterwards.
    return value > 0.0f ? value * inverse * inverse : Floats{};
}

// The two matrices of OKLab; subtractions are additions of negative factors, which round the same.
constexpr float kToLms[3][3] = {{0.4122214708f, 0.5363325363f, 0.0514459929f},
                                {0.2119034982f, 0.6806995451f, 0.1073969566f},
                                {0.0883024619f, 0.2817188376f, 0.6299787005f}};
constexpr float kToLab[3][3] = {{0.2104542553f, 0.7936177850f, -0.0040720468f},
                                {1.9779984951f, -2.4285922050f, 0.4505937099f},
                                {0.0259040371f, 0.7827717662f, -0.8086757660f}};

// Four colours of linear light (at least 0) at once, one a lane, to their coordinates, one a lane.
struct LabLanes {
    Floats L, a, b;
};
inline LabLanes ToOkLabLanes(Floats red, Floats green, Floats blue) {
    const Floats l = kToLms[0][0] * red + kToLms[0][1] * green + kToLms[0][2] * blue;
    const Floats m = kToLms[1][0] * red + kToLms[1][1] * green + kToLms[1][2] * blue;
    const Floats s = kToLms[2][0] * red + kToLms[2][1] * green + kToLms[2][2] * blue;
    const Floats lRoot = CubeRoots(l), mRoot = CubeRoots(m), sRoot = CubeRoots(s);
    return {kToLab[0][0] * lRoot + kToLab[0][1] * mRoot + kToLab[0][2] * sRoot,
            kToLab[1][0] * lRoot + kToLab[1][1] * mRoot + kToLab[1][2] * sRoot,
            kToLab[2][0] * lRoot + kToLab[2][1] * mRoot + kToLab[2][2] * sRoot};
}

// One colour: its l, m and s go through the cube root as three lanes, which gives each the bits it
// has in ToOkLabLanes. A negative l, m or s (from a colour outside [0, 1]) takes the negative root.
inline OkLab ToOkLab(float red, float green, float blue) {
    float lms[3];
    for (int row = 0; row < 3; ++row) {
        lms[row] = kToLms[row][0] * red + kToLms[row][1] * green + kToLms[row][2] * blue;
    }
    const Floats roots = CubeRoots(Floats{std::fabs(lms[0]), std::fabs(lms[1]), std::fabs(lms[2]), 0.0f});
    float root[3];
    for (int row = 0; row < 3; ++row) {
        root[row] = std::copysign(roots[row], lms[row]);
    }
    float lab[3];
    for (int row = 0; row < 3; ++row) {
        lab[row] = kToLab[row][0] * root[0] + kToLab[row][1] * root[1] + kToLab[row][2] * root[2];
    }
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

// The grid over OKLab that the search is split into. Every colour from sRGB, and every colour of linear
// light in [0, 1], lies inside; a colour outside goes to the plain search.
constexpr int kCellsPerAxis = 32;
constexpr unsigned kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
constexpr float kLowL = -0.01f, kHighL = 1.01f, kLowAB = -0.5f, kHighAB = 0.5f;
constexpr float kScaleL = kCellsPerAxis / (kHighL - kLowL), kScaleAB = kCellsPerAxis / (kHighAB - kLowAB);
constexpr unsigned kOutside = kCellCount;

inline unsigned CellOf(const OkLab& colour) {
    const float l = (colour.L - kLowL) * kScaleL;
    const float a = (colour.a - kLowAB) * kScaleAB;
    const float b = (colour.b - kLowAB) * kScaleAB;
    // Written so that NaN fails too.
    if (!(l >= 0.0f && l < kCellsPerAxis && a >= 0.0f && a < kCellsPerAxis && b >= 0.0f && b < kCellsPerAxis)) {
        return kOutside;
    }
    return (static_cast<unsigned>(l) * kCellsPerAxis + static_cast<unsigned>(a)) * kCellsPerAxis +
           static_cast<unsigned>(b);
}

// How much a cell's box is widened on every side, and how far past the smallest farthest distance an
// entry still counts: both far above the rounding of the float steps that put a colour in a cell and
// measure its distances, so that no entry that is nearest to some colour of the cell is left out.
constexpr double kBoxWidening = 1e-5;
constexpr float kRelativeSlack = 1e-4f, kAbsoluteSlack = 1e-6f;

constexpr std::size_t kMemoSlots = 4096;
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;  // never a 24-bit colour

inline std::size_t MemoSlot(std::uint32_t colour) { return (colour * 0x9E3779B1u) >> (32 - 12); }
static_assert(kMemoSlots == 1u << 12);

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

// The smallest lane of each, into every lane.
inline Floats SmallestLane(Floats v) {
    Floats swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    v = swapped < v ? swapped : v;
    swapped = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    return swapped < v ? swapped : v;
}
inline Ints SmallestLane(Ints v) {
    Ints swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    v = swapped < v ? swapped : v;
    swapped = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    return swapped < v ? swapped : v;
}
inline Floats Larger(Floats x, Floats y) { return x > y ? x : y; }

struct PerceptualPalette::Search {
    std::vector<OkLab> lab;
    std::vector<LinearRgb> linear;

    // Points four at a time, their coordinates lane by lane and their entry indices alongside; the last
    // group of a run is filled up with a point so far away that it is never nearest to any colour nor
    // a candidate of any cell.
    struct Group {
        Floats L, a, b;
        Ints index;
    };
    static constexpr float kFarAway = 1000.0f;
    std::vector<Group> entryGroups;  // every entry
    // Per cell: where its candidates' groups start in `groups`, and how many (0 while it is not worked
    // out; every cell has at least one).
    struct CellRun {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::vector<CellRun> cells = std::vector<CellRun>(kCellCount);
    std::vector<Group> groups;
    std::vector<Floats> nearest;  // scratch of a fill: each entry's smallest squared distance to the box

    // The last answers for sRGB colours, by a hash of the colour.
    std::array<std::uint32_t, kMemoSlots> memoColour;
    std::array<std::uint8_t, kMemoSlots> memoIndex;

    static void Append(std::vector<Group>& to, int& lane, float L, float a, float b, std::int32_t index) {
        if (lane == 4) {
            to.emplace_back();
            lane = 0;
        }
        Group& group = to.back();
        group.L[lane] = L;
        group.a[lane] = a;
        group.b[lane] = b;
        group.index[lane] = index;
        ++lane;
    }
    static void FillUp(std::vector<Group>& to, int& lane) {
        while (lane != 4) {
            Append(to, lane, kFarAway, kFarAway, kFarAway, 0);
        }
    }

    explicit Search(std::span<const Rgb> entries) {
        const auto& table = LinearTable();
        int lane = 4;
        for (const Rgb& entry : entries) {
            linear.push_back({table[entry.red], table[entry.green], table[entry.blue]});
            lab.push_back(SrgbToOkLab(entry));
            Append(entryGroups, lane, lab.back().L, lab.back().a, lab.back().b,
                   static_cast<std::int32_t>(lab.size() - 1));
        }
        FillUp(entryGroups, lane);
        nearest.resize(entryGroups.size());
        groups.reserve(4 * 1024);
        memoColour.fill(kNoColour);
    }

    const CellRun& Fill(unsigned cell) {
        const unsigned cellL = cell / (kCellsPerAxis * kCellsPerAxis);
        const unsigned cellA = (cell / kCellsPerAxis) % kCellsPerAxis;
        const unsigned cellB = cell % kCellsPerAxis;
        const auto low = [](unsigned index, double bottom, double scale) {
            return static_cast<float>(bottom + index / scale - kBoxWidening);
        };
        const auto high = [](unsigned index, double bottom, double scale) {
            return static_cast<float>(bottom + (index + 1) / scale + kBoxWidening);
        };
        const float lowL = low(cellL, kLowL, kScaleL), highL = high(cellL, kLowL, kScaleL);
        const float lowA = low(cellA, kLowAB, kScaleAB), highA = high(cellA, kLowAB, kScaleAB);
        const float lowB = low(cellB, kLowAB, kScaleAB), highB = high(cellB, kLowAB, kScaleAB);

        // Every entry's nearest and farthest squared distance to the box; the candidates are those whose
        // nearest is within the smallest farthest: any other is farther from every colour of the box.
        Floats smallestFarthest = Floats{} + std::numeric_limits<float>::infinity();
        const Floats zero{};
        for (std::size_t g = 0; g < entryGroups.size(); ++g) {
            const Group& e = entryGroups[g];
            const Floats farL = Larger(e.L - lowL, highL - e.L);
            const Floats farA = Larger(e.a - lowA, highA - e.a);
            const Floats farB = Larger(e.b - lowB, highB - e.b);
            const Floats farthest = farL * farL + farA * farA + farB * farB;
            smallestFarthest = farthest < smallestFarthest ? farthest : smallestFarthest;
            const Floats nearL = Larger(Larger(lowL - e.L, e.L - highL), zero);
            const Floats nearA = Larger(Larger(lowA - e.a, e.a - highA), zero);
            const Floats nearB = Larger(Larger(lowB - e.b, e.b - highB), zero);
            nearest[g] = nearL * nearL + nearA * nearA + nearB * nearB;
        }
        const float threshold = SmallestLane(smallestFarthest)[0] * (1.0f + kRelativeSlack) + kAbsoluteSlack;
        CellRun run{static_cast<std::uint32_t>(groups.size()), 0};
        int lane = 4;
        for (std::size_t g = 0; g < entryGroups.size(); ++g) {
            for (int l = 0; l < 4; ++l) {
                if (nearest[g][l] <= threshold) {
                    const Group& e = entryGroups[g];
                    Append(groups, lane, e.L[l], e.a[l], e.b[l], e.index[l]);
                }
            }
        }
        FillUp(groups, lane);
        run.count = static_cast<std::uint32_t>(groups.size() - run.first);
        cells[cell] = run;
        return cells[cell];
    }

    std::uint8_t NearestTo(const OkLab& colour) {
        const unsigned cell = CellOf(colour);
        if (cell == kOutside) {
            return static_cast<std::uint8_t>(NearestPlain(lab, colour));
        }
        const CellRun& run = cells[cell].count != 0 ? cells[cell] : Fill(cell);
        const Group* group = groups.data() + run.first;
        // Each lane keeps its own nearest, the earlier one on a tie; then the nearest of the lanes, the
        // lowest index on a tie. Each lane's distance is Distance's, operation for operation.
        const auto distances = [&](const Group& g) {
            const Floats dL = g.L - colour.L, da = g.a - colour.a, db = g.b - colour.b;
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
        const Ints indexAtSmallest = atSmallest ? bestIndex : Ints{} + 0x7FFFFFFF;
        return static_cast<std::uint8_t>(SmallestLane(indexAtSmallest)[0]);
    }

    std::uint8_t Memo(std::uint32_t colour, std::uint8_t index) {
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
        return Memo(colour, NearestTo(ToOkLab(table[(colour >> 16) & 0xFF], table[(colour >> 8) & 0xFF],
                                              table[colour & 0xFF])));
    }

    // One row of 0x00RRGGBB pixels to indices. The colours not in the memo are converted four at a time.
    void MatchRow(const std::uint32_t* source, std::size_t width, std::uint8_t* out) {
        constexpr std::size_t kChunk = 64;
        const auto& table = LinearTable();
        std::uint32_t pending[kChunk + 3];  // places in the row of colours still to be matched
        bool sameAsBefore[kChunk];          // the colour of the pixel before it: copied last
        for (std::size_t start = 0; start < width; start += kChunk) {
            const std::size_t end = std::min(width, start + kChunk);
            std::size_t pendingCount = 0;
            for (std::size_t x = start; x < end; ++x) {
                const std::uint32_t colour = source[x] & 0xFFFFFFu;
                sameAsBefore[x - start] = x > 0 && colour == (source[x - 1] & 0xFFFFFFu);
                if (sameAsBefore[x - start]) {
                    continue;
                }
                const std::size_t slot = MemoSlot(colour);
                if (memoColour[slot] == colour) {
                    out[x] = memoIndex[slot];
                } else {
                    pending[pendingCount++] = static_cast<std::uint32_t>(x);
                }
            }
            for (std::size_t p = 0; p < pendingCount; p += 4) {
                const std::size_t lanes = std::min<std::size_t>(4, pendingCount - p);
                Floats red{}, green{}, blue{};
                for (std::size_t l = 0; l < lanes; ++l) {
                    const std::uint32_t colour = source[pending[p + l]];
                    red[l] = table[(colour >> 16) & 0xFF];
                    green[l] = table[(colour >> 8) & 0xFF];
                    blue[l] = table[colour & 0xFF];
                }
                const LabLanes converted = ToOkLabLanes(red, green, blue);
                for (std::size_t l = 0; l < lanes; ++l) {
                    const std::uint32_t x = pending[p + l];
                    out[x] = Memo(source[x] & 0xFFFFFFu,
                                  NearestTo(OkLab{converted.L[l], converted.a[l], converted.b[l]}));
                }
            }
            for (std::size_t x = start; x < end; ++x) {
                if (sameAsBefore[x - start]) {
                    out[x] = out[x - 1];
                }
            }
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

std::uint8_t PerceptualPalette::NearestTo(const OkLab& colour) { return m_search->NearestTo(colour); }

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
    if (width == 0 || height == 0) {
        return;
    }
    const std::span<const LinearRgb> entries = palette.EntriesInLinearLight();
    const auto& table = LinearTable();
    // The error carried into this row and the next, three channels a pixel, with one pixel more at each
    // end that takes what falls outside the picture and is never read.
    const std::size_t rowFloats = 3 * (width + 2);
    std::vector<float> errors(2 * rowFloats, 0.0f);
    float* current = errors.data();
    float* next = errors.data() + rowFloats;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint32_t* source = pixels + static_cast<std::ptrdiff_t>(y) * pixelStride;
        std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * indexStride;
        const bool leftToRight = y % 2 == 0;
        const std::ptrdiff_t ahead = leftToRight ? 3 : -3;  // one pixel in the direction of travel
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = leftToRight ? step : width - 1 - step;
            const std::uint32_t pixel = source[x];
            float* here = current + 3 * (x + 1);
            float* below = next + 3 * (x + 1);
            const float red = std::clamp(table[(pixel >> 16) & 0xFF] + here[0], 0.0f, 1.0f);
            const float green = std::clamp(table[(pixel >> 8) & 0xFF] + here[1], 0.0f, 1.0f);
            const float blue = std::clamp(table[pixel & 0xFF] + here[2], 0.0f, 1.0f);
            const std::uint8_t index = palette.NearestTo(ToOkLab(red, green, blue));
            out[x] = index;
            const LinearRgb& chosen = entries[index];
            const float error[3] = {red - chosen.red, green - chosen.green, blue - chosen.blue};
            for (int c = 0; c < 3; ++c) {
                here[ahead + c] += error[c] * (7.0f / 16.0f);
                below[-ahead + c] += error[c] * (3.0f / 16.0f);
                below[c] += error[c] * (5.0f / 16.0f);
                below[ahead + c] += error[c] * (1.0f / 16.0f);
            }
        }
        std::swap(current, next);
        std::fill(next, next + rowFloats, 0.0f);
    }
}

}  // namespace pixels
