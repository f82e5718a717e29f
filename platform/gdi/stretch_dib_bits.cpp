// StretchDIBits: a DIB drawn scaled into a device bitmap. Each axis maps destination pixels to source
// pixels on its own (a separable filter): a copy at 1:1, area averaging when shrinking and linear
// interpolation when enlarging in HALFTONE mode, the nearest source pixel in the other modes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pixels/stretch_axes.h"
#include "platform/gdi/dib_source.h"
#include "platform/parallel_parts.h"

using gdi_detail::DibSource;

using namespace pixels;

namespace {
// Source and destination pixels a band of a large drawing is given at least.
constexpr std::size_t kWorkPerBand = std::size_t{1} << 18;

struct DrawJob {
    const DibSource& source;
    int sourceX, sourceY;
    BitmapObject& target;
    std::int64_t destX, destY;  // target position of destination pixel (0, 0)
    std::int64_t columnBegin, columnEnd, rowBegin, rowEnd;  // visible destination pixels
    const AxisMap& columns;
    const AxisMap& rows;

    DWORD* TargetRow(std::int64_t row) const {
        return target.pixels.data() + static_cast<std::size_t>(destY + row) * static_cast<std::size_t>(target.width) +
               static_cast<std::size_t>(destX + columnBegin);
    }
    std::size_t VisibleWidth() const { return static_cast<std::size_t>(columnEnd - columnBegin); }
    std::size_t SourceSpan() const { return static_cast<std::size_t>(columns.highestSource - columns.lowestSource + 1); }
};

// Visible destination rows [begin, end): one part of a drawing, done on its own.
struct Band {
    std::int64_t begin, end;
};

// Every destination pixel is one source pixel: plain copies, decoded straight into the target when the
// columns are not scaled.
void DrawPicked(const DrawJob& job, bool columnsCopied, Band band) {
    const std::size_t width = job.VisibleWidth();
    std::vector<DWORD> sourceRow(columnsCopied ? 0 : job.SourceSpan());
    int decodedRow = -1;
    for (std::int64_t j = band.begin; j < band.end; ++j) {
        const int sourceRowIndex = job.sourceY + job.rows.first[static_cast<std::size_t>(j - job.rowBegin)];
        DWORD* target = job.TargetRow(j);
        if (columnsCopied) {
            job.source.DecodeRow(sourceRowIndex, job.sourceX + job.columns.lowestSource, static_cast<LONG>(width), target);
            continue;
        }
        if (sourceRowIndex != decodedRow) {
            job.source.DecodeRow(sourceRowIndex, job.sourceX + job.columns.lowestSource,
                                 static_cast<LONG>(sourceRow.size()), sourceRow.data());
            decodedRow = sourceRowIndex;
        }
        for (std::size_t i = 0; i < width; ++i) target[i] = sourceRow[static_cast<std::size_t>(job.columns.first[i] - job.columns.lowestSource)];
    }
}

// Source rows filtered horizontally to the visible columns, three channels each with kRowFractionBits
// of fraction. Destination rows use nondecreasing runs of source rows and consecutive runs share at most
// two rows, so two kept rows mean every source row is filtered once.
class FilteredRows {
public:
    explicit FilteredRows(const DrawJob& job)
        : m_job(job), m_decoded(job.SourceSpan()) {
        for (auto& slot : m_slots) slot.values.resize(3 * job.VisibleWidth());
    }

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
        int row = -1;
        std::vector<std::uint16_t> values;
    };

    void Filter(int sourceRow, std::uint16_t* out) {
        const AxisMap& columns = m_job.columns;
        m_job.source.DecodeRow(m_job.sourceY + sourceRow, m_job.sourceX + columns.lowestSource,
                               static_cast<LONG>(m_decoded.size()), m_decoded.data());
        FilterRow(columns, m_decoded.data(), out);
    }

    const DrawJob& m_job;
    std::vector<DWORD> m_decoded;
    Slot m_slots[2];
};

void DrawFiltered(const DrawJob& job, Band band) {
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

// The visible part [begin, end) of `extent` destination pixels placed at `position` on a surface side.
void VisibleRange(std::int64_t position, std::int64_t extent, std::int64_t side, std::int64_t& begin, std::int64_t& end) {
    begin = std::max<std::int64_t>(0, -position);
    end = std::min<std::int64_t>(extent, side - position);
    if (end < begin) end = begin;
}
}  // namespace

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                  int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                  DWORD rop) {
    if (hdc == nullptr || lpbmi == nullptr || lpBits == nullptr || rop != SRCCOPY) return 0;
    if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return 0;
    if (hdc->bitmap == nullptr || !hdc->bitmap->IsDrawingSurface() || hdc->palette == nullptr) return 0;
    const std::optional<DibSource> source = gdi_detail::DescribeDib(*lpbmi, lpBits, iUsage, *hdc->palette);
    if (!source) return 0;
    if (xSrc < 0 || ySrc < 0 || std::int64_t{xSrc} + SrcWidth > source->width ||
        std::int64_t{ySrc} + SrcHeight > source->height)
        return 0;

    BitmapObject& target = *hdc->bitmap;
    const std::int64_t destX = std::int64_t{xDest} + hdc->originX;
    const std::int64_t destY = std::int64_t{yDest} + hdc->originY;
    std::int64_t columnBegin, columnEnd, rowBegin, rowEnd;
    VisibleRange(destX, DestWidth, target.width, columnBegin, columnEnd);
    VisibleRange(destY, DestHeight, target.height, rowBegin, rowEnd);
    if (columnBegin == columnEnd || rowBegin == rowEnd) return SrcHeight;  // nothing of it is on the surface

    const AxisFilter columnFilter = ChooseFilter(SrcWidth, DestWidth, hdc->stretchMode == HALFTONE);
    const AxisFilter rowFilter = ChooseFilter(SrcHeight, DestHeight, hdc->stretchMode == HALFTONE);
    const AxisMap columns = MapAxis(columnFilter, SrcWidth, DestWidth, columnBegin, columnEnd);
    const AxisMap rows = MapAxis(rowFilter, SrcHeight, DestHeight, rowBegin, rowEnd);
    const DrawJob job{*source, xSrc, ySrc, target, destX, destY, columnBegin, columnEnd, rowBegin, rowEnd, columns, rows};
    // A large drawing is split into bands of rows drawn at the same time; each band writes only its own
    // rows, and every pixel is worked out as it would be in one pass.
    const std::size_t work = job.SourceSpan() * static_cast<std::size_t>(rows.highestSource - rows.lowestSource + 1) +
                             job.VisibleWidth() * static_cast<std::size_t>(rowEnd - rowBegin);
    const std::size_t bands = std::min<std::size_t>(platform::PartsFor(work, kWorkPerBand),
                                                    static_cast<std::size_t>(rowEnd - rowBegin));
    const std::int64_t bandRows = (rowEnd - rowBegin + static_cast<std::int64_t>(bands) - 1) / static_cast<std::int64_t>(bands);
    platform::RunInParts(bands, [&](std::size_t k) {
        const Band band{rowBegin + static_cast<std::int64_t>(k) * bandRows,
                        std::min(rowEnd, rowBegin + static_cast<std::int64_t>(k + 1) * bandRows)};
        if (columns.singleTaps && rows.singleTaps)
            DrawPicked(job, columnFilter == AxisFilter::Copy, band);
        else
            DrawFiltered(job, band);
    });
    return SrcHeight;
}
