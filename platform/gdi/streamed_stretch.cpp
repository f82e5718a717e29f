/*
 * Feeds bands of DIB rows to the pixel core's scaled drawing: a band is checked against the
 * source's size, its rows are decoded and filtered in parallel into one buffer, and the calling
 * thread then adds that buffer.
 */
#include "platform/gdi/streamed_stretch.h"

#include <algorithm>

#include "platform/gdi/dib_source.h"
#include "platform/base/parallel_parts.h"

using gdi_detail::DibSource;

namespace {
// Source rows filtered on one thread at least.
constexpr std::size_t kPixelsPerFilteringPart = std::size_t{1} << 18;
}  // namespace

bool StreamedStretch::AddRows(LONG top, const BITMAPINFO* info, const void* bits) {
    if (info == nullptr || bits == nullptr) return false;
    const std::optional<DibSource> source = gdi_detail::DescribeDib(*info, bits, DIB_RGB_COLORS, *GetStockDefaultPalette());
    // Comparing with the rows left below top avoids a sum that could overflow: of 100 source rows,
    // top 90 leaves 10, so a band of 11 is refused.
    if (!source || source->width != m_stretch.SourceWidth() || top < 0 || source->height > m_stretch.SourceHeight() - top) return false;

    // Rows are filtered across on several threads, then added to their destination rows in order.
    const std::size_t rows = static_cast<std::size_t>(source->height);
    const std::size_t values = m_stretch.FilteredValues();
    std::vector<std::uint16_t> filtered(rows * values);
    const std::size_t parts =
        std::min(rows, platform::PartsFor(rows * static_cast<std::size_t>(source->width), kPixelsPerFilteringPart));
    platform::RunInParts(parts, [&](std::size_t part) {
        std::vector<DWORD> decoded;
        // Neighbouring parts share their boundary, so no row is missed or filtered twice: 10 rows
        // in 4 parts start at 0, 2, 5 and 7.
        for (std::size_t r = part * rows / parts; r < (part + 1) * rows / parts; ++r) {
            const auto pixelsOf = [&](int begin, int count, DWORD* into) { source->DecodeRow(static_cast<LONG>(r), begin, count, into); };
            m_stretch.FilterRow(pixelsOf, decoded, filtered.data() + r * values);
        }
    });
    m_stretch.AddFilteredRows(static_cast<std::size_t>(top), rows, filtered.data());
    return true;
}
