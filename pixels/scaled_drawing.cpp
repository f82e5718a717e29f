/*
 * Draws a scaled picture in two layers. StretchPlan clips the destination to the target, chooses a
 * filter for each axis and maps only the visible pixels. DrawPart then cuts the visible rows into
 * bands, and DrawScaledRows takes each band through plain copying or through a horizontal and then
 * a vertical filter pass. Bands read the same maps and source but keep their buffers to
 * themselves, so they need no order among them.
 */
#include "pixels/scaled_drawing.h"

#include <algorithm>
#include <vector>

namespace pixels {
namespace {


// Every destination pixel is one source pixel: plain copies, decoded straight into the target when the
// columns are not scaled.
void DrawPicked(const ScaledDrawing& job, bool columnsCopied, RowBand band) {
    const std::size_t width = job.VisibleWidth();
    std::vector<std::uint32_t> sourceRow(columnsCopied ? 0 : job.SourceSpan());
    // No source row is -1, so the first row needed is decoded. When enlarging, neighbouring
    // destination rows repeat a source row, which is then decoded once.
    int decodedRow = -1;
    for (std::int64_t j = band.begin; j < band.end; ++j) {
        // The maps start at the first visible pixel: with rowBegin 5, destination row 7 is entry
        // 2.
        const int sourceRowIndex = job.sourceY + job.rows.first[static_cast<std::size_t>(j - job.rowBegin)];
        std::uint32_t* target = job.TargetRow(j);
        if (columnsCopied) {
            job.source.DecodeRow(sourceRowIndex, job.sourceX + job.columns.lowestSource, static_cast<std::int32_t>(width), target);
            continue;
        }
        if (sourceRowIndex != decodedRow) {
            job.source.DecodeRow(sourceRowIndex, job.sourceX + job.columns.lowestSource,
                                 static_cast<std::int32_t>(sourceRow.size()), sourceRow.data());
            decodedRow = sourceRowIndex;
        }
        // Map entries count from the source rectangle's start, while sourceRow begins at
        // lowestSource, hence the subtraction.
        for (std::size_t i = 0; i < width; ++i) target[i] = sourceRow[static_cast<std::size_t>(job.columns.first[i] - job.columns.lowestSource)];
    }
}

// Source rows filtered horizontally to the visible columns, three channels each with kRowFractionBits
// of fraction. Destination rows use nondecreasing runs of source rows and consecutive runs share at most
// two rows, so two kept rows mean every source row is filtered once.
class FilteredRows {
public:
    explicit FilteredRows(const ScaledDrawing& job)
        : m_job(job), m_decoded(job.SourceSpan()) {
        for (auto& slot : m_slots) slot.values.resize(3 * job.VisibleWidth());
    }

    // The returned pointer holds until a later call refills its slot. The slot with the lower row
    // is given up, which nondecreasing requests no longer need: with rows 4 and 5 kept, asking for
    // 6 replaces 4.
    const std::uint16_t* Row(int sourceRow) {
        for (auto& slot : m_slots)
            if (slot.row == sourceRow) return slot.values.data();
        Slot& slot = m_slots[0].row < m_slots[1].row ? m_slots[0] : m_slots[1];
        Filter(sourceRow, slot.values.data());
        slot.row = sourceRow;
        return slot.values.data();
    }

private:
    struct Slot {
        // Below every real row, so unused slots are filled first.
        int row = -1;
        std::vector<std::uint16_t> values;
    };

    void Filter(int sourceRow, std::uint16_t* out) {
        const AxisMap& columns = m_job.columns;
        m_job.source.DecodeRow(m_job.sourceY + sourceRow, m_job.sourceX + columns.lowestSource,
                               static_cast<std::int32_t>(m_decoded.size()), m_decoded.data());
        FilterRow(columns, m_decoded.data(), out);
    }

    // Held by reference: the drawing must outlive this object.
    const ScaledDrawing& m_job;
    std::vector<std::uint32_t> m_decoded;
    Slot m_slots[2];
};

// The vertical pass. Filtered values reach at most 255 * 256 = 65280 and a row's weights sum to
// 16384, so a sum stays at or below 1,069,547,520 and fits 32 bits.
void DrawFiltered(const ScaledDrawing& job, RowBand band) {
    FilteredRows filtered(job);
    const std::size_t width = job.VisibleWidth();
    std::vector<std::uint32_t> sums(3 * width);
    for (std::int64_t j = band.begin; j < band.end; ++j) {
        const std::size_t r = static_cast<std::size_t>(j - job.rowBegin);
        std::fill(sums.begin(), sums.end(), 0);
        const std::uint16_t* weights = job.rows.weights.data() + job.rows.weightStart[r];
        for (int t = 0; t < job.rows.taps[r]; ++t) {
            const std::uint16_t* values = filtered.Row(job.rows.first[r] + t);
            const std::uint32_t weight = weights[t];
            for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += weight * values[k];
        }
        FinishRow(sums.data(), width, job.TargetRow(j));
    }
}

}  // namespace

void DrawScaledRows(const ScaledDrawing& job, RowBand band) {
    // Both axes must take single pixels: a picture at 1:1 across but averaged down still needs the
    // sums.
    if (job.columns.singleTaps && job.rows.singleTaps)
        DrawPicked(job, job.columnsCopied, band);
    else
        DrawFiltered(job, band);
}

namespace {
// The visible part [begin, end) of `extent` destination pixels placed at `position` on a surface side.
void VisibleRange(std::int64_t position, std::int64_t extent, std::int64_t side, std::int64_t& begin, std::int64_t& end) {
    // The range counts from the drawing's own edge: 10 pixels placed at -3 on a side of 5 show
    // pixels 3 to 7, so [3, 8). Wholly outside, end would fall before begin and is pulled back to
    // it.
    begin = std::max<std::int64_t>(0, -position);
    end = std::min<std::int64_t>(extent, side - position);
    if (end < begin) end = begin;
}
}  // namespace

// Only a reference to the source is kept, so the source must outlive the plan.
StretchPlan::StretchPlan(const PixelRows& source, const StretchRequest& request) : m_source(source), m_request(request) {
    VisibleRange(request.destX, request.destWidth, request.targetWidth, m_columnBegin, m_columnEnd);
    VisibleRange(request.destY, request.destHeight, request.targetHeight, m_rowBegin, m_rowEnd);
    if (m_columnBegin == m_columnEnd || m_rowBegin == m_rowEnd) {
        // VisibleRows looks at rows alone, so a drawing lying off to one side must lose its rows
        // too. The maps stay empty.
        m_rowEnd = m_rowBegin;  // nothing of it is on the target
        return;
    }
    // Filters and maps are given the full sizes, not the clipped ones, so clipping leaves the
    // scale unchanged.
    m_columnFilter = ChooseFilter(request.sourceWidth, request.destWidth, request.smoothing);
    const AxisFilter rowFilter = ChooseFilter(request.sourceHeight, request.destHeight, request.smoothing);
    m_columns = MapAxis(m_columnFilter, request.sourceWidth, request.destWidth, m_columnBegin, m_columnEnd);
    m_rows = MapAxis(rowFilter, request.sourceHeight, request.destHeight, m_rowBegin, m_rowEnd);
}

// The job refers to this plan's maps and must not outlive it.
ScaledDrawing StretchPlan::Job() const {
    return ScaledDrawing{m_source, m_request.sourceX, m_request.sourceY, m_request.target,
                         static_cast<std::size_t>(m_request.targetWidth), m_request.destX, m_request.destY,
                         m_columnBegin, m_columnEnd, m_rowBegin, m_rowEnd, m_columns, m_rows,
                         m_columnFilter == AxisFilter::Copy};
}

std::size_t StretchPlan::Work() const {
    // Without this, the empty maps would still count as a span of one source pixel.
    if (VisibleRows() == 0) return 0;
    const ScaledDrawing job = Job();
    return job.SourceSpan() * static_cast<std::size_t>(m_rows.highestSource - m_rows.lowestSource + 1) +
           job.VisibleWidth() * VisibleRows();
}

void StretchPlan::DrawPart(std::size_t k, std::size_t parts) const {
    if (VisibleRows() == 0 || parts == 0) return;
    // Rounded up so that the parts cover every row: 10 rows in 4 parts give 3, 3, 3 and 1. With 5
    // rows in 4 parts the last band would begin at 6 and end at 5, and its loop draws nothing.
    const std::int64_t partRows = (m_rowEnd - m_rowBegin + static_cast<std::int64_t>(parts) - 1) / static_cast<std::int64_t>(parts);
    const std::int64_t begin = m_rowBegin + static_cast<std::int64_t>(k) * partRows;
    DrawScaledRows(Job(), RowBand{begin, std::min(m_rowEnd, begin + partRows)});
}

}  // namespace pixels
