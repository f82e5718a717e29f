#pragma once
// The fast nearest-colour lookup behind PaletteObject: the answer for every 24-bit colour, worked out one
// cell of 8 x 8 x 8 colours at a time when a colour of that cell is first asked for. A cell is filled
// from the few entries that can be nearest anywhere in it, found by box distances (first for the region
// of 32 x 32 x 32 colours around it, then for the cell), so every answer is the plain search's answer,
// ties included.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

class NearestColourCache {
public:
    explicit NearestColourCache(const std::vector<PALETTEENTRY>& entries);
    ~NearestColourCache();
    NearestColourCache(const NearestColourCache&) = delete;
    NearestColourCache& operator=(const NearestColourCache&) = delete;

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
    // Entries by index with their channels alongside, so that the box tests run four entries at a time.
    // The channels are floats: every value and squared distance here is an integer below 2^24, so exact.
    // The channel arrays run on to a multiple of four with padding entries far outside the colour cube.
    struct CandidateSet {
        static constexpr float kPadding = 4096.0f;
        std::vector<UINT> index;
        std::vector<float> red, green, blue;
        std::size_t size() const { return index.size(); }
        void push_back(UINT entry, float r, float g, float b);
    };

    // The block that holds the cell's answers, filling it first when the cell has not been asked for.
    std::size_t BlockOf(unsigned cell) {
        const std::uint16_t block = m_cellBlock[cell];
        return block != 0 ? block - 1u : FillCell(cell);
    }
    std::size_t FillCell(unsigned cell);
    const CandidateSet& RegionCandidates(unsigned region);
    // The entries of `pool` (in index order) that can be nearest somewhere in the box, into `out`.
    // Returns the largest distance any of them has to any colour of the box.
    int Prune(const Box& box, const CandidateSet& pool, CandidateSet& out);
    template <class Index>
    void FillBlock(const int low[3], int farthest, Index* answers);

    // The entries' channels, one array each, so the distance loops run over plain integers.
    std::vector<int> m_red, m_green, m_blue;
    // The answers of the filled cells, 512 per cell in the order red, green, blue, packed in the order the
    // cells were filled so that only memory for colours really asked for is touched: bytes for palettes
    // of up to 256 entries, words above (a palette has at most 65535 entries). Address space for every
    // cell is reserved up front and used from the start.
    void* m_answers = nullptr;
    std::size_t m_answerBytes = 0;
    bool m_byteAnswers = true;
    // Per cell: 0 while it is not filled, else its block number plus 1.
    std::vector<std::uint16_t> m_cellBlock;
    std::size_t m_blocksUsed = 0;
    CandidateSet m_allEntries;
    std::vector<CandidateSet> m_regionCandidates;
    std::vector<BYTE> m_regionReady;
    CandidateSet m_cellCandidates;  // scratch, reused by every fill
    // Scratch of every prune: each pool entry's squared distance to the nearest and the farthest colour of the box.
    std::vector<float> m_nearest, m_farthest;
};
