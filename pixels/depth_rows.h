#pragma once
// Pixels (0x00RRGGBB) written as the rows of a picture of any depth: the encoding of a drawing read back
// at a depth. Above 8 bits the colours are written as they are (16 bits as x-r5-g5-b5); at 8 bits or
// fewer each pixel becomes the index of its nearest entry of the depth's colour table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/colour.h"
#include "pixels/palette_colours.h"

namespace pixels {

// The colour table of a depth of 8 or fewer, 2^depth entries, and the palette whose nearest entries
// give the pixels. With a palette: the palette itself when it has exactly 2^depth entries, else its first
// 2^depth entries with black after them when it has fewer (the nearest entry may then be such a black
// one). Without one: the standard table of the depth (StandardTable).
class IndexedTable {
public:
    // Depth 1, 4 or 8.
    IndexedTable(const PaletteColours* palette, int depth);
    IndexedTable(const IndexedTable&) = delete;
    IndexedTable& operator=(const IndexedTable&) = delete;

    const std::vector<Rgb>& Entries() const { return m_lookup->Entries(); }
    const PaletteColours& Lookup() const { return *m_lookup; }

private:
    std::unique_ptr<PaletteColours> m_own;  // when the palette is not the table
    const PaletteColours* m_lookup;
};

// `rows` rows of `width` pixels, one after another from `pixels`, written at `depth` (an IsRowDepth) into
// rows of `stride` bytes: the first at `out`, each next `step` bytes on (negative for bottom-up rows).
// The padding of every row is zeroed. `table` is needed for depths of 8 or fewer. False, with the rows
// partly written, when there is no memory for the work.
bool WriteRows(const std::uint32_t* pixels, std::size_t width, std::size_t rows, int depth, const IndexedTable* table,
               std::uint8_t* out, std::ptrdiff_t step, std::size_t stride);

}  // namespace pixels
