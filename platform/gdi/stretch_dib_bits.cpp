// StretchDIBits: a DIB drawn scaled into a device bitmap. Each axis maps destination pixels to source
// pixels on its own (a separable filter): a copy at 1:1, area averaging when shrinking and linear
// interpolation when enlarging in HALFTONE mode, the nearest source pixel in the other modes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/dib_source.h"
#include "platform/parallel_parts.h"

using gdi_detail::DibSource;

namespace {
constexpr int kWeightBits = 14;
constexpr std::int64_t kWeightOne = std::int64_t{1} << kWeightBits;
constexpr int kRowFractionBits = 8;  // extra precision kept between the horizontal and vertical pass
constexpr int kHorizontalShift = kWeightBits - kRowFractionBits;
constexpr int kVerticalShift = kWeightBits + kRowFractionBits;
// Source and destination pixels a band of a large drawing is given at least.
constexpr std::size_t kWorkPerBand = std::size_t{1} << 18;

enum class AxisFilter { Copy, Nearest, Area, Linear };

// Which source pixels (counted from the source rectangle's start) each visible destination pixel
// takes, with weights summing to kWeightOne.
struct AxisMap {
    std::vector<int> first;
    std::vector<int> taps;
    std::vector<std::size_t> weightStart;
    std::vector<std::uint16_t> weights;
    bool singleTaps = true;
    int lowestSource = 0;
    int highestSource = 0;
};

AxisFilter ChooseFilter(std::int64_t source, std::int64_t dest, int mode) {
    if (source == dest) return AxisFilter::Copy;
    if (mode != HALFTONE) return AxisFilter::Nearest;
    return dest < source ? AxisFilter::Area : AxisFilter::Linear;
}

class AxisBuilder {
public:
    explicit AxisBuilder(std::size_t positions) {
        m_map.first.reserve(positions);
        m_map.taps.reserve(positions);
        m_map.weightStart.reserve(positions);
        m_map.lowestSource = INT32_MAX;
        m_map.highestSource = 0;
    }
    void Begin(std::int64_t source) {
        m_map.first.push_back(static_cast<int>(source));
        m_map.taps.push_back(0);
        m_map.weightStart.push_back(m_map.weights.size());
        m_map.lowestSource = std::min(m_map.lowestSource, static_cast<int>(source));
    }
    void Tap(std::int64_t weight) {
        const int source = m_map.first.back() + m_map.taps.back();
        m_map.weights.push_back(static_cast<std::uint16_t>(weight));
        m_map.highestSource = std::max(m_map.highestSource, source);
        if (++m_map.taps.back() > 1) m_map.singleTaps = false;
    }
    AxisMap Finish() { return std::move(m_map); }

private:
    AxisMap m_map;
};

// Destination pixels visibleBegin .. visibleEnd - 1 of an extent of `dest` pixels over `source` pixels.
AxisMap MapAxis(AxisFilter filter, std::int64_t source, std::int64_t dest, std::int64_t visibleBegin,
                std::int64_t visibleEnd) {
    AxisBuilder builder(static_cast<std::size_t>(visibleEnd - visibleBegin));
    for (std::int64_t i = visibleBegin; i < visibleEnd; ++i) {
        switch (filter) {
        case AxisFilter::Copy:
            builder.Begin(i);
            builder.Tap(kWeightOne);
            break;
        case AxisFilter::Nearest:
            builder.Begin((2 * i + 1) * source / (2 * dest));
            builder.Tap(kWeightOne);
            break;
        case AxisFilter::Area: {
            // In units of 1/dest source pixels, destination pixel i covers [i * source, (i + 1) * source).
            const std::int64_t low = i * source, high = (i + 1) * source;
            const std::int64_t firstSource = low / dest, lastSource = (high - 1) / dest;
            builder.Begin(firstSource);
            std::int64_t covered = 0, assigned = 0;
            for (std::int64_t s = firstSource; s <= lastSource; ++s) {
                covered += std::min((s + 1) * dest, high) - std::max(s * dest, low);
                // Weights from rounded running totals, so that they sum to exactly kWeightOne.
                const std::int64_t total = (covered * kWeightOne + source / 2) / source;
                builder.Tap(total - assigned);
                assigned = total;
            }
            break;
        }
        case AxisFilter::Linear: {
            // The centre of destination pixel i sits at ((2i + 1) * source - dest) / (2 * dest) in source
            // pixels; outside the first and last source centre the edge pixel is repeated.
            const std::int64_t numerator = (2 * i + 1) * source - dest, denominator = 2 * dest;
            std::int64_t left = 0, fraction = 0;
            if (numerator > 0) {
                left = numerator / denominator;
                fraction = ((numerator % denominator) * kWeightOne + denominator / 2) / denominator;
            }
            if (left >= source - 1) {
                left = source - 1;
                fraction = 0;
            }
            builder.Begin(left);
            builder.Tap(kWeightOne - fraction);
            if (fraction > 0) builder.Tap(fraction);
            break;
        }
        }
    }
    return builder.Finish();
}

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
        const std::size_t width = m_job.VisibleWidth();
        for (std::size_t i = 0; i < width; ++i) {
            const DWORD* pixels = m_decoded.data() + (columns.first[i] - columns.lowestSource);
            const std::uint16_t* weights = columns.weights.data() + columns.weightStart[i];
            std::uint32_t red = 0, green = 0, blue = 0;
            for (int t = 0; t < columns.taps[i]; ++t) {
                red += weights[t] * ((pixels[t] >> 16) & 0xFF);
                green += weights[t] * ((pixels[t] >> 8) & 0xFF);
                blue += weights[t] * (pixels[t] & 0xFF);
            }
            constexpr std::uint32_t half = 1u << (kHorizontalShift - 1);
            out[3 * i] = static_cast<std::uint16_t>((red + half) >> kHorizontalShift);
            out[3 * i + 1] = static_cast<std::uint16_t>((green + half) >> kHorizontalShift);
            out[3 * i + 2] = static_cast<std::uint16_t>((blue + half) >> kHorizontalShift);
        }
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
        constexpr std::uint32_t half = 1u << (kVerticalShift - 1);
        DWORD* target = job.TargetRow(j);
        for (std::size_t i = 0; i < width; ++i) {
            const DWORD red = std::min<DWORD>((sums[3 * i] + half) >> kVerticalShift, 255);
            const DWORD green = std::min<DWORD>((sums[3 * i + 1] + half) >> kVerticalShift, 255);
            const DWORD blue = std::min<DWORD>((sums[3 * i + 2] + half) >> kVerticalShift, 255);
            target[i] = (red << 16) | (green << 8) | blue;
        }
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

    const AxisFilter columnFilter = ChooseFilter(SrcWidth, DestWidth, hdc->stretchMode);
    const AxisFilter rowFilter = ChooseFilter(SrcHeight, DestHeight, hdc->stretchMode);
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
