#pragma once
// The fast nearest-colour lookup behind PaletteObject: a table of the answer for every 24-bit colour,
// filled one cell of 8 x 8 x 8 colours at a time when a colour of that cell is first asked for. A cell
// is filled from the few entries that can be nearest anywhere in it, found by box distances (first for
// the region of 32 x 32 x 32 colours around it, then for the cell), so every answer is the plain
// search's answer, ties included.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"

class NearestColourCache {
public:
    explicit NearestColourCache(const std::vector<PALETTEENTRY>& entries);

    UINT Lookup(BYTE red, BYTE green, BYTE blue);
    // For palettes of at most 256 entries: the nearest index of each 0x00RRGGBB pixel.
    void LookupPixels(const DWORD* pixels, std::size_t count, BYTE* indices);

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

    void FillCell(unsigned cell);
    const std::vector<UINT>& RegionCandidates(unsigned region);
    // The entries of `pool` (in index order) that can be nearest somewhere in the box, into `out`.
    void Prune(const Box& box, const std::vector<UINT>& pool, std::vector<UINT>& out);
    template <class Index>
    void FillCellInto(unsigned cell, const std::vector<UINT>& candidates, Index* table) const;

    // The entries' channels, one array each, so the distance loops run over plain integers.
    std::vector<int> m_red, m_green, m_blue;
    // One of the two tables, by palette size: bytes for up to 256 entries, words above (a palette has
    // at most 65535 entries). Cell by cell, so the 512 answers of a cell lie together.
    std::unique_ptr<BYTE[]> m_smallTable;
    std::unique_ptr<WORD[]> m_largeTable;
    std::vector<BYTE> m_cellFilled;
    std::vector<UINT> m_allEntries;
    std::vector<std::vector<UINT>> m_regionCandidates;
    std::vector<BYTE> m_regionReady;
    std::vector<UINT> m_cellCandidates;  // scratch, reused by every fill
    std::vector<int> m_minDistance;      // scratch, reused by every prune
};
