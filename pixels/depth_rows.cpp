/*
 * Turns 0x00RRGGBB pixels into stored rows, choosing one of three paths by depth. Above 8 bits
 * each row is encoded directly and the table is not touched. At 8 bits all rows are looked up in
 * one call and then copied out, while lower depths look up and pack one row at a time. An
 * IndexedTable is built first and supplies the palette that both lookups search.
 */
#include "pixels/depth_rows.h"

#include <cstring>
#include <new>

#include "pixels/pixel_rows.h"
#include "pixels/standard_colours.h"

namespace pixels {

IndexedTable::IndexedTable(const PaletteColours* palette, int depth) : m_lookup(&StandardTable(depth)) {
    if (palette == nullptr) return;
    const std::size_t size = std::size_t{1} << depth;
    const std::vector<Rgb>& entries = palette->Entries();
    // The palette is borrowed here, not copied, so it must outlive this table.
    if (entries.size() == size) {
        m_lookup = palette;
        return;
    }
    // At depth 4, a palette of 20 entries is cut to its first 16, and one of 10 gains 6 blacks.
    std::vector<Rgb> table(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(size, entries.size())));
    table.resize(size, Rgb{0, 0, 0});
    m_own = std::make_unique<PaletteColours>(std::move(table));
    m_lookup = m_own.get();
}

namespace {
// Every pixel's index, all rows in one lookup, which spreads a large picture over the cores.
bool WriteIndexBytes(const std::uint32_t* pixels, std::size_t width, std::size_t rows, const IndexedTable& table,
                     std::uint8_t* out, std::ptrdiff_t step, std::size_t stride) {
    const std::unique_ptr<std::uint8_t[]> indices(new (std::nothrow) std::uint8_t[width * rows]);
    if (!indices) return false;
    table.Lookup().NearestIndices(pixels, width * rows, indices.get());
    for (std::size_t k = 0; k < rows; ++k) {
        // The cast keeps the product signed, since step may be negative.
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(k) * step;
        std::memcpy(row, indices.get() + k * width, width);
        // The stride must be at least the width, or this unsigned difference wraps round.
        std::memset(row + width, 0, stride - width);
    }
    return true;
}
}  // namespace

bool WriteRows(const std::uint32_t* pixels, std::size_t width, std::size_t rows, int depth, const IndexedTable* table,
               std::uint8_t* out, std::ptrdiff_t step, std::size_t stride) {
    if (depth == 8) return WriteIndexBytes(pixels, width, rows, *table, out, step, stride);
    std::vector<std::uint8_t> indices;
    if (depth < 8) {
        try {
            indices.resize(width);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Packed depths OR their pixels into zeroed bytes; the others only need the row padding cleared.
    const std::size_t usedBytes = depth < 8 ? 0 : width * static_cast<std::size_t>(depth / 8);
    for (std::size_t k = 0; k < rows; ++k) {
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(k) * step;
        const std::uint32_t* rowPixels = pixels + k * width;
        // At 24 bits, 3 pixels use 9 bytes of a 12-byte stride, so 3 are cleared.
        std::memset(row + usedBytes, 0, stride - usedBytes);
        if (depth > 8) {
            EncodeDirectRow(rowPixels, width, depth, row);
        } else {
            table->Lookup().NearestIndices(rowPixels, width, indices.data());
            PackIndices(indices.data(), width, depth, row);
        }
    }
    return true;
}

}  // namespace pixels
