#include "platform/gdi/streamed_stretch.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/dib_source.h"
#include "platform/base/parallel_parts.h"

using namespace gdi_detail;

namespace {
// Source rows filtered on one thread at least.
constexpr std::size_t kPixelsPerFilteringPart = std::size_t{1} << 18;
// Source pixels of a row decoded at once, at most (unless one destination column takes more).
constexpr int kMostDecodedPixels = 1 << 16;
}  // namespace

StreamedStretch::StreamedStretch(LONG sourceWidth, LONG sourceHeight, LONG destWidth, LONG destHeight)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_destWidth(destWidth), m_destHeight(destHeight),
      m_columns(MapAxis(ChooseFilter(sourceWidth, destWidth, HALFTONE), sourceWidth, destWidth, 0, destWidth)),
      m_usesOfSourceRow(static_cast<std::size_t>(sourceHeight)),
      m_sums(3 * static_cast<std::size_t>(destWidth) * static_cast<std::size_t>(destHeight)) {
    for (std::size_t begin = 0; begin < m_columns.first.size();) {
        const int sourceBegin = m_columns.first[begin];
        std::size_t end = begin + 1;
        int sourceEnd = sourceBegin + m_columns.taps[begin];
        while (end < m_columns.first.size() && m_columns.first[end] + m_columns.taps[end] - sourceBegin <= kMostDecodedPixels) {
            sourceEnd = std::max(sourceEnd, m_columns.first[end] + m_columns.taps[end]);
            ++end;
        }
        m_columnRuns.push_back(ColumnRun{begin, end, sourceBegin, sourceEnd - sourceBegin});
        begin = end;
    }
    // Each destination row sums weighted source rows; turned round, each source row knows the
    // destination rows it adds to, so that rows can come in any order and go once they are added.
    const AxisMap rows = MapAxis(ChooseFilter(sourceHeight, destHeight, HALFTONE), sourceHeight, destHeight, 0, destHeight);
    for (std::size_t j = 0; j < rows.first.size(); ++j)
        for (int t = 0; t < rows.taps[j]; ++t)
            m_usesOfSourceRow[static_cast<std::size_t>(rows.first[j] + t)].push_back(
                Use{j, rows.weights[rows.weightStart[j] + static_cast<std::size_t>(t)]});
}

bool StreamedStretch::AddRows(LONG top, const BITMAPINFO* info, const void* bits) {
    if (info == nullptr || bits == nullptr) return false;
    const std::optional<DibSource> source = DescribeDib(*info, bits, DIB_RGB_COLORS, *GetStockDefaultPalette());
    if (!source || source->width != m_sourceWidth || top < 0 || source->height > m_sourceHeight - top) return false;

    // Rows are filtered across on several threads, then added to their destination rows in order.
    const std::size_t rows = static_cast<std::size_t>(source->height);
    const std::size_t values = 3 * static_cast<std::size_t>(m_destWidth);
    std::vector<std::uint16_t> filtered(rows * values);
    const std::size_t parts =
        std::min(rows, platform::PartsFor(rows * static_cast<std::size_t>(m_sourceWidth), kPixelsPerFilteringPart));
    platform::RunInParts(parts, [&](std::size_t part) {
        std::vector<DWORD> decoded;
        for (std::size_t r = part * rows / parts; r < (part + 1) * rows / parts; ++r) {
            for (const ColumnRun& run : m_columnRuns) {
                decoded.resize(static_cast<std::size_t>(run.sourceCount));
                source->DecodeRow(static_cast<LONG>(r), run.sourceBegin, run.sourceCount, decoded.data());
                FilterColumns(m_columns, run.begin, run.end, decoded.data(), run.sourceBegin, filtered.data() + r * values);
            }
        }
    });
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint16_t* row = filtered.data() + r * values;
        for (const Use& use : m_usesOfSourceRow[static_cast<std::size_t>(top) + r]) {
            std::uint32_t* sums = m_sums.data() + use.destRow * values;
            for (std::size_t k = 0; k < values; ++k) sums[k] += use.weight * row[k];
        }
    }
    return true;
}

std::vector<BYTE> StreamedStretch::FinishedRows() const {
    const std::size_t width = static_cast<std::size_t>(m_destWidth), height = static_cast<std::size_t>(m_destHeight);
    std::vector<BYTE> rows(4 * width * height);
    std::vector<DWORD> row(width);
    for (std::size_t j = 0; j < height; ++j) {
        FinishRow(m_sums.data() + 3 * width * j, width, row.data());
        // A surface pixel 0x00RRGGBB is the bytes blue, green, red, 0 of a 32-bit DIB; bottom row first.
        std::memcpy(rows.data() + 4 * width * (height - 1 - j), row.data(), 4 * width);
    }
    return rows;
}
