#pragma once
// A picture drawn scaled as StretchDIBits draws it in HALFTONE mode into a bitmap of the destination's
// size, with the source picture handed in a band of rows at a time, in any order: a job over a picture
// far larger than memory allows holds the destination and one band, never the whole source.
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/stretch_axes.h"

class StreamedStretch {
public:
    // Sizes must be positive.
    StreamedStretch(LONG sourceWidth, LONG sourceHeight, LONG destWidth, LONG destHeight);

    // Source rows [top, top + rows) counted from the top, as an uncompressed DIB of the source's width
    // and `rows` rows (DIB_RGB_COLORS). False, with nothing added, for a band that is not such a DIB or
    // does not lie inside the source.
    bool AddRows(LONG top, const BITMAPINFO* info, const void* bits);

    // The finished drawing as the rows of a 32-bit bottom-up DIB of the destination's size: what a
    // StretchDIBits of the whole source onto a surface of that size would leave there. Every source row
    // must have been added once.
    std::vector<BYTE> FinishedRows() const;

private:
    struct Use {
        std::size_t destRow;
        std::uint32_t weight;
    };
    LONG m_sourceWidth, m_sourceHeight, m_destWidth, m_destHeight;
    gdi_detail::AxisMap m_columns;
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
