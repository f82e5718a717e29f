#include "platform/gdi/nearest_colour_cache.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace {
constexpr std::size_t kTableSize = std::size_t{1} << 24;
constexpr int kCellSide = 1 << NearestColourCache::kCellBits;
constexpr unsigned kCellsPerAxis = 256 / kCellSide;
constexpr unsigned kCellsPerRegionSide = 1u << (NearestColourCache::kRegionBits - NearestColourCache::kCellBits);

// A colour's slot in the table is the OR of one part per channel: its cell bits and its bits within
// the cell. The cell is the slot shifted down by 9.
struct SlotParts {
    unsigned red[256], green[256], blue[256];
};

constexpr SlotParts MakeSlotParts() {
    SlotParts parts{};
    constexpr unsigned shift = NearestColourCache::kCellBits, mask = kCellSide - 1;
    for (unsigned v = 0; v < 256; ++v) {
        parts.red[v] = ((v >> shift) << 19) | ((v & mask) << 6);
        parts.green[v] = ((v >> shift) << 14) | ((v & mask) << 3);
        parts.blue[v] = ((v >> shift) << 9) | (v & mask);
    }
    return parts;
}

constexpr SlotParts kSlotParts = MakeSlotParts();

unsigned SlotOf(unsigned red, unsigned green, unsigned blue) {
    return kSlotParts.red[red] | kSlotParts.green[green] | kSlotParts.blue[blue];
}

void CellCoordinates(unsigned cell, unsigned coordinate[3]) {
    coordinate[0] = cell / (kCellsPerAxis * kCellsPerAxis);
    coordinate[1] = (cell / kCellsPerAxis) % kCellsPerAxis;
    coordinate[2] = cell % kCellsPerAxis;
}

int Square(int v) { return v * v; }

// Squared distance from v to the nearest and to the farthest point of [low, high] on one axis.
int NearestOnAxis(int v, int low, int high) { return v < low ? Square(low - v) : v > high ? Square(v - high) : 0; }
int FarthestOnAxis(int v, int low, int high) { return Square(std::max(v - low, high - v)); }
}  // namespace

NearestColourCache::NearestColourCache(const std::vector<PALETTEENTRY>& entries)
    : m_cellFilled(kCellCount, 0),
      m_allEntries(entries.size()),
      m_regionCandidates(kRegionCount),
      m_regionReady(kRegionCount, 0),
      m_minDistance(entries.size()) {
    for (const PALETTEENTRY& e : entries) {
        m_red.push_back(e.peRed);
        m_green.push_back(e.peGreen);
        m_blue.push_back(e.peBlue);
    }
    std::iota(m_allEntries.begin(), m_allEntries.end(), 0u);
    // Left uninitialised: only filled cells are ever read, so untouched pages are never used.
    if (entries.size() <= 256)
        m_smallTable = std::make_unique_for_overwrite<BYTE[]>(kTableSize);
    else
        m_largeTable = std::make_unique_for_overwrite<WORD[]>(kTableSize);
}

// The nearest entry of any colour in the box is no farther from it than the entry whose farthest
// corner is closest; entries whose nearest point of the box lies beyond that bound can never win, nor
// tie. Applied to a pool that already holds every possible winner, the result still holds them all.
void NearestColourCache::Prune(const Box& box, const std::vector<UINT>& pool, std::vector<UINT>& out) {
    const int high[3] = {box.low[0] + box.side - 1, box.low[1] + box.side - 1, box.low[2] + box.side - 1};
    int bound = INT_MAX;
    for (std::size_t k = 0; k < pool.size(); ++k) {
        const UINT i = pool[k];
        m_minDistance[k] = NearestOnAxis(m_red[i], box.low[0], high[0]) + NearestOnAxis(m_green[i], box.low[1], high[1]) +
                           NearestOnAxis(m_blue[i], box.low[2], high[2]);
        const int farthest = FarthestOnAxis(m_red[i], box.low[0], high[0]) +
                             FarthestOnAxis(m_green[i], box.low[1], high[1]) +
                             FarthestOnAxis(m_blue[i], box.low[2], high[2]);
        bound = std::min(bound, farthest);
    }
    out.clear();
    for (std::size_t k = 0; k < pool.size(); ++k)
        if (m_minDistance[k] <= bound) out.push_back(pool[k]);
}

const std::vector<UINT>& NearestColourCache::RegionCandidates(unsigned region) {
    if (!m_regionReady[region]) {
        constexpr unsigned perAxis = 1u << (8 - kRegionBits);
        constexpr int side = 1 << kRegionBits;
        const Box box{{static_cast<int>(region / (perAxis * perAxis)) * side,
                       static_cast<int>((region / perAxis) % perAxis) * side, static_cast<int>(region % perAxis) * side},
                      side};
        Prune(box, m_allEntries, m_regionCandidates[region]);
        m_regionReady[region] = 1;
    }
    return m_regionCandidates[region];
}

template <class Index>
void NearestColourCache::FillCellInto(unsigned cell, const std::vector<UINT>& candidates, Index* table) const {
    unsigned coordinate[3];
    CellCoordinates(cell, coordinate);
    const int low[3] = {static_cast<int>(coordinate[0]) * kCellSide, static_cast<int>(coordinate[1]) * kCellSide,
                        static_cast<int>(coordinate[2]) * kCellSide};
    int best[kColoursPerCell];
    int winner[kColoursPerCell];
    std::fill(std::begin(best), std::end(best), INT_MAX);
    std::fill(std::begin(winner), std::end(winner), 0);
    // Candidates in index order and a strict comparison: a tie keeps the lower index.
    for (UINT candidate : candidates) {
        int red[kCellSide], green[kCellSide], blue[kCellSide];
        for (int k = 0; k < kCellSide; ++k) {
            red[k] = Square(low[0] + k - m_red[candidate]);
            green[k] = Square(low[1] + k - m_green[candidate]);
            blue[k] = Square(low[2] + k - m_blue[candidate]);
        }
        const int index = static_cast<int>(candidate);
        for (int r = 0; r < kCellSide; ++r) {
            for (int g = 0; g < kCellSide; ++g) {
                const int partial = red[r] + green[g];
                int* rowBest = best + (r * kCellSide + g) * kCellSide;
                int* rowWinner = winner + (r * kCellSide + g) * kCellSide;
                for (int b = 0; b < kCellSide; ++b) {
                    const int distance = partial + blue[b];
                    const bool closer = distance < rowBest[b];
                    rowBest[b] = closer ? distance : rowBest[b];
                    rowWinner[b] = closer ? index : rowWinner[b];
                }
            }
        }
    }
    // The in-cell order of the slots is red, green, blue, as in the loops above.
    Index* out = table + (std::size_t{cell} << 9);
    for (unsigned i = 0; i < kColoursPerCell; ++i) out[i] = static_cast<Index>(winner[i]);
}

void NearestColourCache::FillCell(unsigned cell) {
    unsigned coordinate[3];
    CellCoordinates(cell, coordinate);
    constexpr unsigned regionsPerAxis = kCellsPerAxis / kCellsPerRegionSide;
    const unsigned region = (coordinate[0] / kCellsPerRegionSide) * regionsPerAxis * regionsPerAxis +
                            (coordinate[1] / kCellsPerRegionSide) * regionsPerAxis + coordinate[2] / kCellsPerRegionSide;
    const Box box{{static_cast<int>(coordinate[0]) * kCellSide, static_cast<int>(coordinate[1]) * kCellSide,
                   static_cast<int>(coordinate[2]) * kCellSide},
                  kCellSide};
    Prune(box, RegionCandidates(region), m_cellCandidates);
    if (m_smallTable)
        FillCellInto(cell, m_cellCandidates, m_smallTable.get());
    else
        FillCellInto(cell, m_cellCandidates, m_largeTable.get());
    m_cellFilled[cell] = 1;
}

UINT NearestColourCache::Lookup(BYTE red, BYTE green, BYTE blue) {
    const unsigned slot = SlotOf(red, green, blue);
    if (!m_cellFilled[slot >> 9]) FillCell(slot >> 9);
    return m_smallTable ? m_smallTable[slot] : m_largeTable[slot];
}

void NearestColourCache::LookupPixels(const DWORD* pixels, std::size_t count, BYTE* indices) {
    if (!m_smallTable) return;
    // Locals, because stores through a byte pointer could otherwise alias the members in every step.
    const BYTE* table = m_smallTable.get();
    const BYTE* filled = m_cellFilled.data();
    const unsigned* redPart = kSlotParts.red;
    const unsigned* greenPart = kSlotParts.green;
    const unsigned* bluePart = kSlotParts.blue;
    for (std::size_t i = 0; i < count; ++i) {
        const DWORD colour = pixels[i];
        const unsigned slot = redPart[(colour >> 16) & 0xFF] | greenPart[(colour >> 8) & 0xFF] | bluePart[colour & 0xFF];
        if (!filled[slot >> 9]) [[unlikely]]
            FillCell(slot >> 9);
        indices[i] = table[slot];
    }
}
