/*
 * Turns an image into 8-bit indices into a palette, each chosen by perceptual match or by
 * Floyd-Steinberg dithering. The palette's entries are copied out, the image's rows are decoded
 * into 32-bit pixels with the top row first, and the matcher writes indices into a fresh bottom-up
 * block. Rows that cannot be read directly are first brought to 24 bits by ConvertDepth. The new
 * header, table and indices are built beside the old blocks and installed as the last step.
 */
#include "image/colour_matching.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "pixels/pixel_rows.h"

namespace {

// The palette's entries, as far as a table of 256 holds them.
std::vector<pixels::Rgb> EntriesOf(CPalette& palette) {
    PALETTEENTRY entries[256];
    // The clamp keeps the request within the local array, and the returned count, not the
    // requested one, sizes the result.
    const UINT count = palette.GetPaletteEntries(
        0, static_cast<UINT>(std::clamp(palette.GetEntryCount(), 0, 256)), entries);
    std::vector<pixels::Rgb> colours(count);
    for (UINT i = 0; i < count; ++i) colours[i] = pixels::Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    return colours;
}

// The image's rows as they can be read here: uncompressed, of a depth the row reader knows.
std::optional<pixels::PixelRows> ReadableRows(const CDIB& image) {
    const BITMAPINFOHEADER* header = image.Header();
    if (header == nullptr || header->biCompression != BI_RGB || image.Bits() == nullptr) return std::nullopt;
    std::optional<pixels::PixelRows> rows =
        pixels::DescribeRows(header->biWidth, header->biHeight, header->biBitCount, image.Bits());
    // DescribeRows receives a pointer without a size, so the buffer is measured here. Ten pixels
    // at 24 bits take 30 bytes padded to 32, and ten such rows need 320.
    if (!rows || rows->stride * static_cast<std::size_t>(rows->height) > image.BitsSize()) return std::nullopt;
    // The header's count alone may exceed the table. A header that claims 300 colours over a table
    // of 256 has 256 read.
    const std::size_t colours = std::min<std::size_t>({image.GetColorCount(), image.ColorCapacity(), 256});
    for (std::size_t i = 0; i < colours; ++i) {
        const RGBQUAD& c = image.Colors()[i];
        rows->colours[i] = pixels::PackPixel(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    return rows;
}

}  // namespace

BOOL MatchColoursByEye(CDIB* pImage, pixels::ColourMatching method, CPalette* pPalette, CWnd* pWnd) {
    if (pImage == nullptr || pPalette == nullptr || method == pixels::ColourMatching::Nearest || !pImage->Header())
        return FALSE;
    const std::vector<pixels::Rgb> entries = EntriesOf(*pPalette);
    if (entries.empty()) return FALSE;

    std::optional<pixels::PixelRows> rows = ReadableRows(*pImage);
    if (!rows) {
        pImage->ConvertDepth(24, pWnd, pPalette);
        // Success is judged by the depth the image now has. The rows must then be described again,
        // because the earlier attempt gave none and the pixels are now in another layout.
        if (pImage->Header()->biBitCount != 24) return FALSE;
        rows = ReadableRows(*pImage);
        if (!rows) return FALSE;
    }
    const std::size_t width = static_cast<std::size_t>(rows->width), height = static_cast<std::size_t>(rows->height);
    std::vector<std::uint32_t> pixels;
    try {
        pixels.resize(width * height);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    for (std::size_t y = 0; y < height; ++y)
        rows->DecodeRow(static_cast<std::int32_t>(y), 0, rows->width, pixels.data() + y * width);

    // The new blocks: an 8-bit header (the image's own when it is 8 bits), the palette, bottom-up rows.
    const std::size_t stride = static_cast<std::size_t>(CDIB::StrideFor(rows->width, 8));
    // The table has room for all 256 indices even if the palette has fewer entries; biClrUsed
    // records how many are in use, and the zero-filled rest stays black.
    HeapBlock info = HeapBlock::Allocate(CDIB::kHeaderSize + 4 * std::size_t{256});
    HeapBlock bits = HeapBlock::Allocate(stride * height);
    if (!info || !bits) return FALSE;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    if (pImage->Header()->biBitCount == 8) {
        *header = *pImage->Header();
    } else {
        header->biSize = CDIB::kHeaderSize;
        header->biPlanes = 1;
    }
    header->biWidth = rows->width;
    header->biHeight = rows->height;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * height);
    header->biClrUsed = static_cast<DWORD>(entries.size());
    auto* table = reinterpret_cast<RGBQUAD*>(info.get() + CDIB::kHeaderSize);
    for (std::size_t i = 0; i < entries.size(); ++i) table[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};

    pixels::PerceptualPalette palette(entries);
    // Row 0 of the picture, its top, is the last row of the bottom-up block.
    std::uint8_t* topRow = bits.get() + (height - 1) * stride;
    // The size is made signed before it is negated, as an unsigned one would wrap. With a width of
    // 10 and 3 rows, the stride is 12 and the rows are written at bytes 24, 12 and 0.
    const auto indexStride = -static_cast<std::ptrdiff_t>(stride);
    const auto pixelStride = static_cast<std::ptrdiff_t>(width);
    if (method == pixels::ColourMatching::Perceptual)
        pixels::MatchPerceptually(palette, pixels.data(), width, height, pixelStride, topRow, indexStride);
    else
        pixels::DitherFloydSteinberg(palette, pixels.data(), width, height, pixelStride, topRow, indexStride);
    pImage->Install(std::move(info), std::move(bits));
    return TRUE;
}
