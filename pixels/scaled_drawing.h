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

// A drawing asked for: the source rectangle (from the source's top-left, inside it) drawn scaled to the
// destination rectangle, whose top-left corner lies at (destX, destY) on a target of targetWidth x
// targetHeight pixels (row after row), which clips it. Smoothing: area averaging when shrinking and
// linear interpolation when enlarging; otherwise the nearest source pixel.
struct StretchRequest {
    int sourceX, sourceY, sourceWidth, sourceHeight;  // positive sizes
    std::int64_t destX, destY;
    int destWidth, destHeight;  // positive
    bool smoothing;
    std::uint32_t* target;
    std::int64_t targetWidth, targetHeight;
};

// A drawing worked out: its visible part and its axis maps. Its visible rows may be drawn in parts side
// by side (each writes only its own rows), every pixel as one pass would draw it.
class StretchPlan {
public:
    // Source and destination pixels that make a part worth a thread of its own.
    static constexpr std::size_t kWorkPerPart = std::size_t{1} << 18;

    StretchPlan(const PixelRows& source, const StretchRequest& request);
    StretchPlan(const StretchPlan&) = delete;
    StretchPlan& operator=(const StretchPlan&) = delete;

    // Visible destination rows; 0 when nothing of the drawing lies on the target.
    std::size_t VisibleRows() const { return static_cast<std::size_t>(m_rowEnd - m_rowBegin); }
    // Source and destination pixels the drawing goes through, for sharing it out.
    std::size_t Work() const;
    // Part k of `parts` bands of the visible rows.
    void DrawPart(std::size_t k, std::size_t parts) const;

private:
    ScaledDrawing Job() const;

    const PixelRows& m_source;
    StretchRequest m_request;
    std::int64_t m_columnBegin = 0, m_columnEnd = 0, m_rowBegin = 0, m_rowEnd = 0;
    AxisFilter m_columnFilter = AxisFilter::Copy;
    AxisMap m_columns, m_rows;
};

}  // namespace pixels
