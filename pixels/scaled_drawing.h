#pragma once
// A picture drawn scaled onto rows of pixels, each axis mapped on its own (a separable filter): a copy at
// 1:1, area averaging when shrinking and linear interpolation when enlarging when smoothing, the
// nearest source pixel otherwise. A drawing is done in bands of destination rows that write only their
// own rows, so bands may be drawn side by side; every pixel comes out as it would in one pass.
#include <cstddef>
#include <cstdint>

#include "pixels/pixel_rows.h"
#include "pixels/stretch_axes.h"

namespace pixels {

// Source pixels from (sourceX, sourceY) on, drawn through the axis maps onto the target's visible
// destination pixels.
struct ScaledDrawing {
    const PixelRows& source;
    int sourceX, sourceY;
    std::uint32_t* target;      // 0x00RRGGBB pixels, row after row
    std::size_t targetWidth;
    std::int64_t destX, destY;  // target position of destination pixel (0, 0)
    std::int64_t columnBegin, columnEnd, rowBegin, rowEnd;  // visible destination pixels
    const AxisMap& columns;
    const AxisMap& rows;
    bool columnsCopied;  // the columns are at 1:1

    std::uint32_t* TargetRow(std::int64_t row) const {
        return target + static_cast<std::size_t>(destY + row) * targetWidth + static_cast<std::size_t>(destX + columnBegin);
    }
    std::size_t VisibleWidth() const { return static_cast<std::size_t>(columnEnd - columnBegin); }
    std::size_t SourceSpan() const { return static_cast<std::size_t>(columns.highestSource - columns.lowestSource + 1); }
};

// Visible destination rows [begin, end): one part of a drawing, done on its own.
struct RowBand {
    std::int64_t begin, end;
};

void DrawScaledRows(const ScaledDrawing& job, RowBand band);

}  // namespace pixels
