// GetDIBits: a bitmap read back as a DIB at any supported depth.
#include <algorithm>
#include <cstring>
#include <optional>

#include "pixels/pixel_rows.h"
#include "platform/gdi/default_colours.h"
#include "platform/gdi/dib_source.h"

using gdi_detail::DibSource;

namespace {
constexpr DWORD kMinInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaxInfoHeaderSize = 124;

// Where the rows come from: a device surface, or a DIB section's own rows.
struct ReadSource {
    // Held by reference, so the bitmap must outlive this object.
    const BitmapObject& bitmap;
    std::optional<DibSource> section;

    // Row y counted from the top, as surface pixels; `scratch` holds a decoded section row.
    const DWORD* Row(LONG y, std::vector<DWORD>& scratch) const {
        // Surface rows are returned in place without a copy, and `scratch` may then be empty. For
        // a section it must hold a full row, and the result lasts only until the next call with
        // the same buffer.
        if (!section)
            return bitmap.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width);
        section->DecodeRow(y, 0, section->width, scratch.data());
        return scratch.data();
    }
};

// Describes a section's rows for decoding and gives nullopt when its header, its recorded size and
// its buffer do not agree.
std::optional<DibSource> DescribeSection(const BitmapObject& bitmap) {
    std::optional<DibSource> source = gdi_detail::DescribeDibGeometry(bitmap.sectionHeader, bitmap.sectionBits.get());
    if (!source || source->width != bitmap.width || source->height != bitmap.height) return std::nullopt;
    // Counts the whole rows the buffer holds by division, which avoids a product that could
    // overflow: 100 bytes at a stride of 12 hold 8 rows.
    if (bitmap.sectionBits.size() / source->stride < static_cast<std::size_t>(source->height)) return std::nullopt;
    // Colours beyond the section's own table stay black.
    const std::size_t colours = std::min(bitmap.sectionColors.size(), source->colours.size());
    for (std::size_t i = 0; i < colours; ++i) {
        const RGBQUAD& q = bitmap.sectionColors[i];
        source->colours[i] = pixels::PackPixel(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return source;
}

// The colour table written for a depth of 8 or fewer, and the palette whose nearest lookup gives the
// pixels: the selected palette itself when the table is all of it, else a palette of the table.
struct ReadBackTable {
    std::vector<PALETTEENTRY> entries;
    // Set only when a new palette had to be made. It lives on the heap, so `lookup` stays valid
    // when the struct is moved.
    std::unique_ptr<PaletteObject> own;
    const PaletteObject* lookup = nullptr;
};

ReadBackTable TableFor(const PaletteObject& selected, int depth) {
    ReadBackTable table;
    const std::size_t size = std::size_t{1} << depth;
    // Compared by address: the stock palette means that the program has selected none of its own,
    // whatever colours a palette may contain.
    if (&selected == GetStockDefaultPalette()) {
        table.lookup = &gdi_detail::DefaultReadBackTable(depth);
        table.entries = table.lookup->entries();
        return table;
    }
    const auto& entries = selected.entries();
    // Fits the palette to the depth: at 4 bits a palette of 20 entries is cut to its first 16, and
    // at 8 bits the same palette is filled up with black to 256.
    table.entries.assign(entries.begin(), entries.begin() + std::min(size, entries.size()));
    table.entries.resize(size, PALETTEENTRY{0, 0, 0, 0});
    // With equal sizes the selected palette can do the matching and keep its colour cache for
    // later calls. Otherwise the lookup must see exactly the written table, or a pixel could be
    // given an index that the table does not have.
    if (entries.size() == size) {
        table.lookup = &selected;
    } else {
        table.own = std::make_unique<PaletteObject>(table.entries);
        table.lookup = table.own.get();
    }
    return table;
}

// Encodes one row of surface pixels. `lookup` is needed only up to 8 bits and `indices` only below
// 8, where it must hold `width` bytes.
void EncodeRow(const DWORD* pixels, std::size_t width, int depth, const PaletteObject* lookup,
               std::vector<BYTE>& indices, BYTE* out) {
    switch (depth) {
    case 32:
    case 24:
    case 16:
        pixels::EncodeDirectRow(pixels, width, depth, out);
        break;
    case 8:
        lookup->NearestIndicesOfPixels(pixels, width, out);
        break;
    default:
        // Below 8 bits the match still yields one byte per pixel, so the indices go to a side
        // buffer before being packed into `out`, which the caller has cleared.
        lookup->NearestIndicesOfPixels(pixels, width, indices.data());
        pixels::PackIndices(indices.data(), width, depth, out);
        break;
    }
}

void WriteColourTable(BITMAPINFO& info, const std::vector<PALETTEENTRY>& entries) {
    // The caller's buffer needs room behind the header for all the entries, which is 1024 bytes at
    // 8 bits.
    BYTE* table = reinterpret_cast<BYTE*>(&info) + info.bmiHeader.biSize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RGBQUAD quad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        std::memcpy(table + 4 * i, &quad, sizeof quad);
    }
}

std::vector<PALETTEENTRY> SectionTable(const BitmapObject& section, int depth) {
    // Starts out all black at full size, so a section with a shorter table still fills the 2^depth
    // entries that biClrUsed announces.
    std::vector<PALETTEENTRY> entries(std::size_t{1} << depth, PALETTEENTRY{0, 0, 0, 0});
    const std::size_t count = std::min(entries.size(), section.sectionColors.size());
    for (std::size_t i = 0; i < count; ++i) {
        const RGBQUAD& q = section.sectionColors[i];
        entries[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return entries;
}
}  // namespace

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT usage) {
    if (hdc == nullptr || hbm == nullptr || lpbmi == nullptr || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& header = lpbmi->bmiHeader;
    const int depth = header.biBitCount;
    if (header.biSize < kMinInfoHeaderSize || header.biSize > kMaxInfoHeaderSize ||
        header.biCompression != BI_RGB || !gdi_detail::IsSupportedDepth(depth))
        return 0;
    ReadSource source{*hbm, std::nullopt};
    if (hbm->isDibSection) {
        source.section = DescribeSection(*hbm);
        if (!source.section) return 0;
    } else if (!hbm->IsDrawingSurface()) {
        return 0;
    }
    const bool topDown = header.biHeight < 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const std::int64_t requestedHeight = topDown ? -std::int64_t{header.biHeight} : header.biHeight;
    if (header.biWidth != hbm->width || requestedHeight != hbm->height) return 0;

    const std::size_t width = static_cast<std::size_t>(hbm->width);
    const std::size_t height = static_cast<std::size_t>(hbm->height);
    const std::size_t stride = static_cast<std::size_t>(gdi_detail::DibStride(hbm->width, depth));
    // Set before the check for a null buffer, so a caller can ask for the size first and allocate
    // afterwards. It covers the whole picture even if fewer rows are requested.
    header.biSizeImage = static_cast<DWORD>(stride * height);
    // Testing `start` first keeps the unsigned subtraction from wrapping. With 100 rows, start 90
    // and cLines 20 give 10.
    const std::size_t lines = start >= height ? 0 : std::min<std::size_t>(cLines, height - start);
    if (lpvBits == nullptr) return static_cast<int>(lines);
    if (lines == 0) return 0;

    header.biCompression = BI_RGB;
    header.biClrUsed = depth <= 8 ? (1u << depth) : 0;
    BYTE* out = static_cast<BYTE*>(lpvBits);
    // Row k of the output shows row start + k from the bottom (from the top for a top-down request).
    auto rowFromTop = [&](std::size_t k) {
        // With 100 rows and start 10, the first output row is row 89 from the top, or row 10 for a
        // top-down request.
        return static_cast<LONG>(topDown ? start + k : height - 1 - (start + k));
    };

    // At equal depth the section's own indices and colour table are passed on, so the palette
    // selected into `hdc` plays no part and no colour is rematched.
    const bool exactCopy = source.section && source.section->bitCount == depth;
    if (exactCopy) {
        if (depth <= 8) WriteColourTable(*lpbmi, SectionTable(*hbm, depth));
        const DibSource& section = *source.section;
        for (std::size_t k = 0; k < lines; ++k) {
            const LONG y = rowFromTop(k);
            // Converts a row counted from the top into its place in memory: in a bottom-up section
            // of 100 rows, row 0 is stored as row 99.
            const std::size_t stored = section.topDown ? static_cast<std::size_t>(y) : height - 1 - static_cast<std::size_t>(y);
            // Width and depth are the same on both sides, so one stride covers the row and its
            // padding in both.
            std::memcpy(out + k * stride, section.bits + stored * section.stride, stride);
        }
        return static_cast<int>(lines);
    }

    ReadBackTable table;
    if (depth <= 8) {
        table = TableFor(hdc->palette ? *hdc->palette : *GetStockDefaultPalette(), depth);
        WriteColourTable(*lpbmi, table.entries);
    }
    if (depth == 8 && !source.section) {
        // The rows asked for lie together on the surface: their colours are matched in one call, which
        // spreads a large picture over the cores, and then put in the requested order.
        LONG topRow = rowFromTop(0);
        // Rows run steadily up or down with k, so the topmost one is at one of the two ends.
        for (std::size_t k : {std::size_t{0}, lines - 1}) topRow = std::min(topRow, rowFromTop(k));
        // Clearing would be wasted work, since the match below writes every byte.
        const HeapBlock indices = HeapBlock::AllocateUncleared(lines * width);
        if (!indices) return 0;
        // Every 8-bit table from TableFor has 256 entries, within the 1 to 256 that this call
        // accepts.
        table.lookup->NearestIndicesOfPixels(hbm->pixels.data() + static_cast<std::size_t>(topRow) * width,
                                             indices.size(), indices.get());
        for (std::size_t k = 0; k < lines; ++k) {
            BYTE* row = out + k * stride;
            // For the bottom ten of 100 rows topRow is 90, so a bottom-up request takes its first
            // row, row 99, from nine rows into the block.
            std::memcpy(row, indices.get() + static_cast<std::size_t>(rowFromTop(k) - topRow) * width, width);
            std::memset(row + width, 0, stride - width);
        }
        return static_cast<int>(lines);
    }
    // Both buffers are made once and reused for every row, and stay empty where EncodeRow and Row
    // do not touch them.
    std::vector<DWORD> scratch(source.section ? width : 0);
    std::vector<BYTE> indices(depth < 8 ? width : 0);
    // Packed depths OR their pixels into zeroed bytes; the others only need the row padding cleared.
    const std::size_t usedBytes = depth < 8 ? 0 : width * static_cast<std::size_t>(depth / 8);
    for (std::size_t k = 0; k < lines; ++k) {
        BYTE* row = out + k * stride;
        // Five pixels at 24 bits use 15 of 16 bytes, so one byte is cleared; below 8 bits
        // usedBytes is 0 and the whole row is. This has to come before EncodeRow, or packed pixels
        // would mix with old buffer contents.
        std::memset(row + usedBytes, 0, stride - usedBytes);
        EncodeRow(source.Row(rowFromTop(k), scratch), width, depth, table.lookup, indices, row);
    }
    return static_cast<int>(lines);
}
