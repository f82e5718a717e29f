/*
 * Turns a picture of any readable depth into an 8-bit one in three stages: its rows are decoded
 * into one buffer of 32-bit colours, each pixel is given a palette index in newly allocated
 * blocks, and those blocks are installed in the picture. Each failure return comes before the
 * install, so the picture stays untouched until the last step.
 */
#include "image/picture_matching.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "image/picture_transform.h"
#include "pixels/pixel_rows.h"

using pixels::PictureError;
using Code = pixels::PictureErrorCode;

PictureError MatchColoursByEye(Picture& image, pixels::ColourMatching method, const pixels::PaletteColours& palette) {
    if (method == pixels::ColourMatching::Nearest)
        return {Code::Unsupported, "nearest colours are matched by a depth conversion, not by eye"};
    // An index is one byte, so a palette of 300 colours is cut to its first 256.
    const std::vector<pixels::Rgb> entries(palette.Entries().begin(),
                                           palette.Entries().begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(palette.Size(), 256)));
    if (entries.empty()) return {Code::Unsupported, "the palette has no colours to match"};

    PictureError why;
    const std::optional<pixels::PixelRows> rows = RowsOfPicture(image, why);
    if (!rows) return why;
    const std::size_t width = static_cast<std::size_t>(rows->width), height = static_cast<std::size_t>(rows->height);
    std::vector<std::uint32_t> pixels;
    try {
        // The matchers take the whole picture at once, at four bytes a pixel: 1000 x 1000 needs
        // about 4 MB besides the new blocks.
        pixels.resize(width * height);
    } catch (const std::bad_alloc&) {
        return pixels::OutOfMemoryError();
    }
    for (std::size_t y = 0; y < height; ++y)
        rows->DecodeRow(static_cast<std::int32_t>(y), 0, rows->width, pixels.data() + y * width);

    // The new blocks: an 8-bit header (the picture's own when it is 8 bits), the palette, bottom-up rows.
    const std::size_t stride = static_cast<std::size_t>(Picture::StrideFor(rows->width, 8));
    // Room for 256 entries whatever the palette's size, so every byte value a row can hold has a
    // slot in the table.
    HeapBlock info = HeapBlock::Allocate(Picture::kHeaderSize + 4 * std::size_t{256});
    HeapBlock bits = HeapBlock::Allocate(stride * height);
    if (!info || !bits) return pixels::OutOfMemoryError();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    if (image.BitCount() == 8) {
        *header = *image.Header();
    } else {
        header->biSize = Picture::kHeaderSize;
        header->biPlanes = 1;
    }
    header->biWidth = rows->width;
    header->biHeight = rows->height;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * height);
    header->biClrUsed = static_cast<DWORD>(entries.size());
    auto* table = reinterpret_cast<RGBQUAD*>(info.get() + Picture::kHeaderSize);
    for (std::size_t i = 0; i < entries.size(); ++i) table[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};

    pixels::PerceptualPalette byEye(entries);
    // Row 0 of the picture, its top, is the last row of the bottom-up block.
    std::uint8_t* topRow = bits.get() + (height - 1) * stride;
    // The step is negative because rows are written backwards through the block: at width 5 and
    // height 3 the stride is 8, so the top row starts at byte 16 and the next two at 8 and 0.
    const auto indexStride = -static_cast<std::ptrdiff_t>(stride);
    const auto pixelStride = static_cast<std::ptrdiff_t>(width);
    if (method == pixels::ColourMatching::Perceptual)
        pixels::MatchPerceptually(byEye, pixels.data(), width, height, pixelStride, topRow, indexStride);
    else
        pixels::DitherFloydSteinberg(byEye, pixels.data(), width, height, pixelStride, topRow, indexStride);
    image.Install(std::move(info), std::move(bits));
    return {};
}
