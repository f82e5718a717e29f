#pragma once
// A picture drawn scaled as StretchDIBits draws it in HALFTONE mode into a bitmap of the destination's
// size, with the source picture handed in a band of rows at a time, in any order: the pixel core's
// streamed stretch, fed with DIB rows.
#include <cstdint>
#include <vector>

#include "pixels/streamed_stretch.h"
#include "platform/gdi/gdi.h"

class StreamedStretch {
public:
    // Sizes must be positive.
    StreamedStretch(LONG sourceWidth, LONG sourceHeight, LONG destWidth, LONG destHeight)
        : m_stretch(sourceWidth, sourceHeight, destWidth, destHeight) {}

    // Source rows [top, top + rows) counted from the top, as an uncompressed DIB of the source's width
    // and `rows` rows (DIB_RGB_COLORS). False, with nothing added, for a band that is not such a DIB or
    // does not lie inside the source.
    bool AddRows(LONG top, const BITMAPINFO* info, const void* bits);

    // The finished drawing as the rows of a 32-bit bottom-up DIB of the destination's size: what a
    // StretchDIBits of the whole source onto a surface of that size would leave there. Every source row
    // must have been added once.
    std::vector<BYTE> FinishedRows() const { return m_stretch.FinishedRows(); }

private:
    pixels::StreamedStretch m_stretch;
};
