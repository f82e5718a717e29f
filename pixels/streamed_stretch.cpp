#include "pixels/streamed_stretch.h"

#include <algorithm>
#include <cstring>

namespace pixels {
namespace {
// Source pixels of a row decoded at once, at most (unless one destination column takes more).
constexpr int kMostDecodedPixels = 1 << 16;
}  // namespace

StreamedStretch::StreamedStretch(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t destWidth, std::int64_t destHeight)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_destWidth(destWidth), m_destHeight(destHeight),
      m_columns(MapAxis(ChooseFilter(sourceWidth, destWidth, true), sourceWidth, destWidth, 0, destWidth)),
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
    const AxisMap rows = MapAxis(ChooseFilter(sourceHeight, destHeight, true), sourceHeight, destHeight, 0, destHeight);
    for (std::size_t j = 0; j < rows.first.size(); ++j)
        for (int t = 0; t < rows.taps[j]; ++t)
            m_usesOfSourceRow[static_cast<std::size_t>(rows.first[j] + t)].push_back(
                Use{j, rows.weights[rows.weightStart[j] + static_cast<std::size_t>(t)]});
}

void StreamedStretch::AddFilteredRows(std::size_t top, std::size_t rows, const std::uint16_t* filtered) {
    const std::size_t values = FilteredValues();
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint16_t* row = filtered + r * values;
        for (const Use& use : m_usesOfSourceRow[top + r]) {
            std::uint32_t* sums = m_sums.data() + use.destRow * values;
            for (std::size_t k = 0; k < values; ++k) sums[k] += use.weight * row[k];
        }
    }
}

std::vector<std::uint8_t> StreamedStretch::FinishedRows() const {
    const std::size_t width = static_cast<std::size_t>(m_destWidth), height = static_cast<std::size_t>(m_destHeight);
    std::vector<std::uint8_t> rows(4 * width * height);
    std::vector<std::uint32_t> row(width);
    for (std::size_t j = 0; j < height; ++j) {
        FinishRow(m_sums.data() + 3 * width * j, width, row.data());
        // A pixel 0x00RRGGBB is the bytes blue, green, red, 0 in memory; bottom row first.
        std::memcpy(rows.data() + 4 * width * (height - 1 - j), row.data(), 4 * width);
    }
    return rows;
}

}  // namespace pixels
