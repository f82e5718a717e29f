// GetDIBits: a bitmap read back as a DIB at any supported depth.
#include <algorithm>
#include <cstring>
#include <optional>

#include "pixels/depth_rows.h"
#include "pixels/pixel_rows.h"
#include "platform/gdi/dib_source.h"

using gdi_detail::DibSource;

namespace {
constexpr DWORD kMinInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaxInfoHeaderSize = 124;

// Gives nothing when the header cannot be described, disagrees with the bitmap's own size, or
// claims more rows than the buffer holds, so the row reads in GetDIBits stay inside sectionBits.
std::optional<DibSource> DescribeSection(const BitmapObject& bitmap) {
    std::optional<DibSource> source = gdi_detail::DescribeDibGeometry(bitmap.sectionHeader, bitmap.sectionBits.get());
    if (!source || source->width != bitmap.width || source->height != bitmap.height) return std::nullopt;
    // Dividing avoids the overflow that stride times height could give: 40 bytes at a stride of 12
    // hold 3 whole rows, so a height of 4 is refused.
    if (bitmap.sectionBits.size() / source->stride < static_cast<std::size_t>(source->height)) return std::nullopt;
    const std::size_t colours = std::min(bitmap.sectionColors.size(), source->colours.size());
    for (std::size_t i = 0; i < colours; ++i) {
        const RGBQUAD& q = bitmap.sectionColors[i];
        source->colours[i] = pixels::PackPixel(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return source;
}

// The table starts biSize bytes in, so it also lands right behind headers longer than
// BITMAPINFOHEADER: with biSize 40, entry 3 goes to byte 52. The caller's block must have room for
// four bytes per entry after the header.
void WriteColourTable(BITMAPINFO& info, const std::vector<pixels::Rgb>& entries) {
    BYTE* table = reinterpret_cast<BYTE*>(&info) + info.bmiHeader.biSize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RGBQUAD quad{entries[i].blue, entries[i].green, entries[i].red, 0};
        std::memcpy(table + 4 * i, &quad, sizeof quad);
    }
}

// Always gives 2^depth entries, matching the biClrUsed that GetDIBits reports: a 4-bit section
// with 10 colours gets 6 black ones at the end, and surplus colours are dropped.
std::vector<pixels::Rgb> SectionTable(const BitmapObject& section, int depth) {
    std::vector<pixels::Rgb> entries(std::size_t{1} << depth, pixels::Rgb{0, 0, 0});
    const std::size_t count = std::min(entries.size(), section.sectionColors.size());
    for (std::size_t i = 0; i < count; ++i) {
        const RGBQUAD& q = section.sectionColors[i];
        entries[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    return entries;
}

// The table of the palette selected into the context; the standard one with only the stock palette.
std::optional<pixels::IndexedTable> TableOfContext(const DeviceContext& context, int depth) {
    if (depth > 8) return std::nullopt;
    const bool ownPalette = context.palette != nullptr && context.palette != GetStockDefaultPalette();
    return std::optional<pixels::IndexedTable>(std::in_place, ownPalette ? &context.palette->Colours() : nullptr, depth);
}
}  // namespace

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT usage) {
    if (hdc == nullptr || hbm == nullptr || lpbmi == nullptr || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& header = lpbmi->bmiHeader;
    const int depth = header.biBitCount;
    // biSize is checked before anything is written, because WriteColourTable uses it as an offset
    // into the caller's memory.
    if (header.biSize < kMinInfoHeaderSize || header.biSize > kMaxInfoHeaderSize ||
        header.biCompression != BI_RGB || !gdi_detail::IsSupportedDepth(depth))
        return 0;
    // Where the rows come from: a device surface, or a DIB section's own rows.
    std::optional<DibSource> section;
    if (hbm->isDibSection) {
        section = DescribeSection(*hbm);
        if (!section) return 0;
    } else if (!hbm->IsDrawingSurface()) {
        return 0;
    }
    const bool topDown = header.biHeight < 0;
    // Widened before negation, since the lowest LONG has no positive counterpart.
    const std::int64_t requestedHeight = topDown ? -std::int64_t{header.biHeight} : header.biHeight;
    if (header.biWidth != hbm->width || requestedHeight != hbm->height) return 0;

    const std::size_t width = static_cast<std::size_t>(hbm->width);
    const std::size_t height = static_cast<std::size_t>(hbm->height);
    const std::size_t stride = static_cast<std::size_t>(gdi_detail::DibStride(hbm->width, depth));
    // The size of the whole picture, whatever cLines says, set before the null-buffer return so
    // that a first call can ask how much to allocate.
    header.biSizeImage = static_cast<DWORD>(stride * height);
    // The subtraction is unsigned and would wrap for a start past the end, hence the test first.
    // With height 10, start 8 and cLines 5, 2 rows are given.
    const std::size_t lines = start >= height ? 0 : std::min<std::size_t>(cLines, height - start);
    if (lpvBits == nullptr) return static_cast<int>(lines);
    if (lines == 0) return 0;

    header.biCompression = BI_RGB;
    header.biClrUsed = depth <= 8 ? (1u << depth) : 0;
    BYTE* out = static_cast<BYTE*>(lpvBits);
    // Row k of the output shows row start + k from the bottom (from the top for a top-down request).
    auto rowFromTop = [&](std::size_t k) {
        // With height 10 and start 2, row 0 of the output is picture row 7 bottom-up, or row 2
        // top-down.
        return static_cast<LONG>(topDown ? start + k : height - 1 - (start + k));
    };

    // At equal depth the bytes are copied unchanged with the section's own colours as the table,
    // so indices keep their meaning and the context's palette plays no part.
    const bool exactCopy = section && section->bitCount == depth;
    if (exactCopy) {
        if (depth <= 8) WriteColourTable(*lpbmi, SectionTable(*hbm, depth));
        for (std::size_t k = 0; k < lines; ++k) {
            const LONG y = rowFromTop(k);
            // y counts from the top, but a bottom-up section stores its last row first: of 10
            // rows, y 7 is stored row 2.
            const std::size_t stored = section->topDown ? static_cast<std::size_t>(y) : height - 1 - static_cast<std::size_t>(y);
            std::memcpy(out + k * stride, section->bits + stored * section->stride, stride);
        }
        return static_cast<int>(lines);
    }

    const std::optional<pixels::IndexedTable> table = TableOfContext(*hdc, depth);
    if (table) WriteColourTable(*lpbmi, table->Entries());
    const pixels::IndexedTable* indexed = table ? &*table : nullptr;
    if (!section) {
        // The rows asked for lie together on the surface: they are written in one call, which matches a
        // large picture's colours on every core, the first asked for at `out`.
        LONG topRow = rowFromTop(0);
        for (std::size_t k : {std::size_t{0}, lines - 1}) topRow = std::min(topRow, rowFromTop(k));
        // WriteRows takes surface rows from topRow downwards. In a bottom-up request the topmost
        // row belongs last in the buffer, so writing starts there and steps back by one stride per
        // row.
        BYTE* first = topDown ? out : out + (lines - 1) * stride;
        const std::ptrdiff_t step = topDown ? static_cast<std::ptrdiff_t>(stride) : -static_cast<std::ptrdiff_t>(stride);
        if (!pixels::WriteRows(hbm->pixels.data() + static_cast<std::size_t>(topRow) * width, width, lines, depth,
                               indexed, first, step, stride))
            return 0;
        return static_cast<int>(lines);
    }
    // A section at another depth is decoded to 32-bit pixels one row at a time, then converted
    // like surface pixels, so only one decoded row is held.
    std::vector<DWORD> decoded(width);
    for (std::size_t k = 0; k < lines; ++k) {
        section->DecodeRow(rowFromTop(k), 0, section->width, decoded.data());
        if (!pixels::WriteRows(decoded.data(), width, 1, depth, indexed, out + k * stride, 0, stride)) return 0;
    }
    return static_cast<int>(lines);
}
