#pragma once
// A picture shrunk or enlarged as a smoothing drawing does it (area averaging, linear interpolation) into
// rows of the destination's size, with the source handed in a band of rows at a time, in any order: a
// job over a picture far larger than memory allows holds the destination and one band, never the whole
// source. Each source row is filtered across on its own, so the caller may filter rows side by side.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/stretch_axes.h"

namespace pixels {

class StreamedStretch {
public:
    // Sizes must be positive.
    StreamedStretch(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t destWidth, std::int64_t destHeight);

    std::int64_t SourceWidth() const { return m_sourceWidth; }
    std::int64_t SourceHeight() const { return m_sourceHeight; }
    // The values of one filtered source row: three a destination column.
    std::size_t FilteredValues() const { return 3 * static_cast<std::size_t>(m_destWidth); }

    // One source row filtered across into `out` (FilteredValues() values). `pixelsOf(begin, count, into)`
    // writes the row's pixels [begin, begin + count) as 0x00RRGGBB; it is asked for a bounded span at a
    // time, so a row of any width needs little memory. `decoded` is the caller's scratch.
    template <class PixelsOf>
    void FilterRow(const PixelsOf& pixelsOf, std::vector<std::uint32_t>& decoded, std::uint16_t* out) const {
        for (const ColumnRun& run : m_columnRuns) {
            decoded.resize(static_cast<std::size_t>(run.sourceCount));
            pixelsOf(run.sourceBegin, run.sourceCount, decoded.data());
            FilterColumns(m_columns, run.begin, run.end, decoded.data(), run.sourceBegin, out);
        }
    }

    // Filtered source rows [top, top + rows), counted from the top, added to the destination rows they
    // weigh in; `filtered` holds FilteredValues() values a row. They must lie inside the source.
    void AddFilteredRows(std::size_t top, std::size_t rows, const std::uint16_t* filtered);

    // The finished drawing as the rows of a 32-bit bottom-up picture of the destination's size (blue,
    // green, red, 0 a pixel). Every source row must have been added once.
    std::vector<std::uint8_t> FinishedRows() const;

private:
    struct Use {
        std::size_t destRow;
        std::uint32_t weight;
    };
    std::int64_t m_sourceWidth, m_sourceHeight, m_destWidth, m_destHeight;
    AxisMap m_columns;
    // Destination columns [first, last) whose source pixels are decoded together, so that a row of any
    // width is decoded a bounded span at a time.
    struct ColumnRun {
        std::size_t begin, end;
        int sourceBegin, sourceCount;
    };
    std::vector<ColumnRun> m_columnRuns;
    std::vector<std::vector<Use>> m_usesOfSourceRow;
    std::vector<std::uint32_t> m_sums;  // three a destination pixel
};

}  // namespace pixels
