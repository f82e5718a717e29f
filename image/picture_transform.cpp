// Picture's transforms: cutting by bytes, resampling and depth conversion by the pixel operations, and
// re-indexing to a palette.
#include "image/picture_transform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pixels/depth_rows.h"
#include "pixels/held_inside.h"
#include "pixels/picture_limits.h"
#include "pixels/scaled_drawing.h"
#include "pixels/streamed_stretch.h"
#include "platform/base/parallel_parts.h"

using pixels::PictureError;
using Code = pixels::PictureErrorCode;

namespace {

// Pixels of the band a depth conversion decodes and writes at a time: a large picture is never held a
// second time at 32 bits, and each band is still large enough for the colour matching to spread over
// the cores.
constexpr std::int64_t kDepthBandPixels = std::int64_t{1} << 22;

const PictureError kNone{};

PictureError RowsMissing() { return {Code::Damaged, "the picture's pixel rows are not all there"}; }

PictureError DepthNotWritten(int depth) {
    return {Code::Unsupported, std::to_string(depth) + " bits per pixel is not a BMP depth"};
}

// A size pictures come in: positive, and no more pixels than a picture may have.
PictureError SizeRefusal(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return {Code::Unsupported, std::to_string(width) + " x " + std::to_string(height) + " is not a picture size"};
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > pixels::kMaxPicturePixels)
        return {Code::TooLarge, std::to_string(width) + " x " + std::to_string(height) + " is more pixels than a picture may have"};
    return kNone;
}

// The blocks of a new bottom-up picture of `depth` bits with `table`'s colours (up to 8 bits), every pixel 0.
struct NewPicture {
    HeapBlock info, bits;
    std::size_t stride = 0;
    int height = 0;

    NewPicture(int width, int rows, int depth, const pixels::IndexedTable* table) : height(rows) {
        const DWORD colours = Picture::FullTableSize(depth);
        stride = static_cast<std::size_t>(Picture::StrideFor(width, depth));
        info = HeapBlock::Allocate(Picture::kHeaderSize + 4 * std::size_t{colours});
        bits = HeapBlock::Allocate(stride * static_cast<std::size_t>(height));
        if (!info || !bits) return;
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
        header->biSize = Picture::kHeaderSize;
        header->biWidth = width;
        header->biHeight = height;
        header->biPlanes = 1;
        header->biBitCount = static_cast<WORD>(depth);
        header->biCompression = BI_RGB;
        header->biSizeImage = static_cast<DWORD>(bits.size());
        header->biClrUsed = colours;
        auto* entries = reinterpret_cast<RGBQUAD*>(info.get() + Picture::kHeaderSize);
        for (std::size_t i = 0; table != nullptr && i < table->Entries().size(); ++i) {
            const pixels::Rgb& e = table->Entries()[i];
            entries[i] = RGBQUAD{e.blue, e.green, e.red, 0};
        }
    }
    bool Made() const { return info && bits; }
    // Where picture row y (from the top) lies in the bottom-up block.
    std::uint8_t* Row(std::int64_t y) const { return bits.get() + static_cast<std::size_t>(height - 1 - y) * stride; }
};

std::optional<pixels::IndexedTable> TableFor(int depth, const pixels::PaletteColours* palette) {
    if (depth > 8) return std::nullopt;
    return std::optional<pixels::IndexedTable>(std::in_place, palette, depth);
}

// Rows [top, top + count) of `source` (from the top) decoded into `out`, several threads for many pixels.
void DecodeRows(const pixels::PixelRows& source, std::int32_t top, std::int32_t count, std::uint32_t* out) {
    const std::size_t width = static_cast<std::size_t>(source.width);
    // As a 1:1 drawing shares out its rows: each part reads and writes about twice its pixels.
    const std::size_t parts = std::min(platform::PartsFor(2 * width * static_cast<std::size_t>(count), pixels::StretchPlan::kWorkPerPart),
                                       static_cast<std::size_t>(count));
    platform::RunInParts(parts, [&](std::size_t k) {
        for (std::size_t r = k * static_cast<std::size_t>(count) / parts; r < (k + 1) * static_cast<std::size_t>(count) / parts; ++r)
            source.DecodeRow(top + static_cast<std::int32_t>(r), 0, source.width, out + r * width);
    });
}

// ---- cutting by bytes ----

// Cuts rows of whole bytes: `rowBytes` from `source` on in each of `rows` rows, the result's rows
// starting `destination` bytes into its block.
void CopyRows(const Picture& picture, HeapBlock& bits, std::int64_t source, std::size_t destination, std::size_t rowBytes,
              int rows, std::size_t oldStride, std::size_t newStride) {
    if (source < 0) source = 0;
    for (int row = 0; row < rows; ++row) {
        std::memcpy(bits.get() + destination, picture.Bits() + source, rowBytes);
        source += static_cast<std::int64_t>(oldStride);
        destination += newStride;
    }
}

void AdoptCroppedBits(Picture& picture, HeapBlock bits, int width, int height, std::size_t newStride) {
    picture.m_pBits = std::move(bits);
    BITMAPINFOHEADER* header = picture.Header();
    header->biWidth = width;
    header->biHeight = height;
    header->biSizeImage = static_cast<DWORD>(newStride * static_cast<std::size_t>(height));
}

PictureError CropPacked(Picture& picture, int width, int height, int x, int y) {
    const int bitCount = picture.BitCount();
    const int perByte = bitCount == 4 ? 2 : (bitCount == 1 ? 8 : 0);
    if (perByte == 0) return DepthNotWritten(bitCount);
    const int w = picture.Width(), h = picture.Height();
    const int cw = std::min(width, w), ch = std::min(height, h);
    const std::size_t newStride = static_cast<std::size_t>(Picture::StrideFor(width, bitCount));
    const std::size_t oldStride = static_cast<std::size_t>(Picture::StrideFor(w, bitCount));
    HeapBlock bits = HeapBlock::Allocate(newStride * static_cast<std::size_t>(height));
    if (!bits) return pixels::OutOfMemoryError();
    const std::int64_t source = static_cast<std::int64_t>(h - height - y) * static_cast<std::int64_t>(oldStride) + x / perByte;
    const std::size_t destination = height > h ? static_cast<std::size_t>(height - h) * newStride : 0;
    // Whole bytes are copied: the last byte of a row may carry source pixels beyond the copied width.
    CopyRows(picture, bits, source, destination, static_cast<std::size_t>((cw + perByte - 1) / perByte), ch, oldStride, newStride);
    AdoptCroppedBits(picture, std::move(bits), width, height, newStride);
    return kNone;
}

}  // namespace

std::optional<pixels::PixelRows> RowsOfPicture(const Picture& picture, PictureError& why) {
    const BITMAPINFOHEADER* header = picture.Header();
    if (header == nullptr || !picture.HoldsAllRows()) {
        why = RowsMissing();
        return std::nullopt;
    }
    if (picture.GetColorCount() > picture.ColorCapacity()) {
        why = {Code::Damaged, "the picture's colour table is shorter than its colour count"};
        return std::nullopt;
    }
    if (header->biCompression != BI_RGB) {
        why = {Code::Unsupported, "compressed pixels cannot be converted"};
        return std::nullopt;
    }
    std::optional<pixels::PixelRows> rows =
        pixels::DescribeRows(header->biWidth, header->biHeight, header->biBitCount, picture.Bits());
    if (!rows) {
        why = pixels::IsRowDepth(header->biBitCount) ? SizeRefusal(header->biWidth, header->biHeight)
                                                      : DepthNotWritten(header->biBitCount);
        if (!why.failed()) why = RowsMissing();
        return std::nullopt;
    }
    // The entries the header declares, at most the depth's full table; values past them show black.
    const std::size_t full = Picture::FullTableSize(header->biBitCount);
    const std::size_t colours = header->biClrUsed == 0 || header->biClrUsed > full ? full : header->biClrUsed;
    for (std::size_t i = 0; i < colours; ++i) {
        const RGBQUAD& c = picture.Colors()[i];
        rows->colours[i] = pixels::PackPixel(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    return rows;
}

PictureError ResampleRows(const pixels::PixelRows& source, Picture& target, int width, int height, int depth,
                          const pixels::PaletteColours* palette) {
    if (!pixels::IsRowDepth(depth)) return DepthNotWritten(depth);
    if (PictureError refusal = SizeRefusal(width, height); refusal.failed()) return refusal;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    HeapBlock surface = HeapBlock::AllocateUncleared(count * sizeof(std::uint32_t));
    const std::optional<pixels::IndexedTable> table = TableFor(depth, palette);
    NewPicture result(width, height, depth, table ? &*table : nullptr);
    if (!surface || !result.Made()) return pixels::OutOfMemoryError();

    // Every pixel of the surface is drawn: the drawing covers it whole.
    auto* pixels = reinterpret_cast<std::uint32_t*>(surface.get());
    const pixels::StretchPlan plan(source, pixels::StretchRequest{0, 0, source.width, source.height, 0, 0, width, height,
                                                                  true, pixels, width, height});
    const std::size_t parts = std::min(platform::PartsFor(plan.Work(), pixels::StretchPlan::kWorkPerPart), plan.VisibleRows());
    platform::RunInParts(parts, [&](std::size_t k) { plan.DrawPart(k, parts); });

    if (!pixels::WriteRows(pixels, static_cast<std::size_t>(width), static_cast<std::size_t>(height), depth,
                           table ? &*table : nullptr, result.Row(0), -static_cast<std::ptrdiff_t>(result.stride),
                           result.stride))
        return pixels::OutOfMemoryError();
    target.Install(std::move(result.info), std::move(result.bits));
    return kNone;
}

PictureError ConvertRowsDepth(const pixels::PixelRows& source, Picture& target, int depth, const pixels::PaletteColours* palette) {
    if (!pixels::IsRowDepth(depth)) return DepthNotWritten(depth);
    const int width = source.width, height = source.height;
    const std::optional<pixels::IndexedTable> table = TableFor(depth, palette);
    NewPicture result(width, height, depth, table ? &*table : nullptr);
    const std::int32_t bandRows =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(kDepthBandPixels / width, 1, height));
    HeapBlock band = HeapBlock::AllocateUncleared(static_cast<std::size_t>(width) * static_cast<std::size_t>(bandRows) *
                                                  sizeof(std::uint32_t));
    if (!band || !result.Made()) return pixels::OutOfMemoryError();
    auto* pixels = reinterpret_cast<std::uint32_t*>(band.get());
    for (std::int32_t top = 0; top < height; top += bandRows) {
        const std::int32_t rows = std::min(bandRows, height - top);
        DecodeRows(source, top, rows, pixels);
        if (!pixels::WriteRows(pixels, static_cast<std::size_t>(width), static_cast<std::size_t>(rows), depth,
                               table ? &*table : nullptr, result.Row(top),
                               -static_cast<std::ptrdiff_t>(result.stride), result.stride))
            return pixels::OutOfMemoryError();
    }
    target.Install(std::move(result.info), std::move(result.bits));
    return kNone;
}

// ---- Picture's members ----------------------------------------------------------------------------

PictureError Picture::Crop(int width, int height, int x, int y) {
    if (width <= 0 || height <= 0)
        return {Code::Unsupported, std::to_string(width) + " x " + std::to_string(height) + " is not a size to cut"};
    if (!HoldsAllRows()) return RowsMissing();
    const int w = Width(), h = Height();
    const int cw = std::min(width, w), ch = std::min(height, h);
    // Offsets outside the picture would read outside the buffer: they are held inside it, as dragging
    // holds the frame.
    x = static_cast<int>(pixels::HeldInside(x, cw, 0, w));
    y = static_cast<int>(pixels::HeldInside(y, ch, 0, h));

    const int b = BytesPerPixel();
    if (b == 0) return CropPacked(*this, width, height, x, y);

    const std::size_t newStride = static_cast<std::size_t>(StrideFor(width, BitCount()));
    const std::size_t oldStride = static_cast<std::size_t>(BytesPerLine());
    HeapBlock bits = HeapBlock::Allocate(newStride * static_cast<std::size_t>(height));
    if (!bits) return pixels::OutOfMemoryError();
    const int r = h >= height ? h - height - y : 0;
    const std::int64_t source = static_cast<std::int64_t>(r) * static_cast<std::int64_t>(oldStride) + static_cast<std::int64_t>(x) * b;
    const std::size_t destination = height > h ? static_cast<std::size_t>(height - h) * newStride : 0;
    CopyRows(*this, bits, source, destination, static_cast<std::size_t>(cw) * b, ch, oldStride, newStride);
    AdoptCroppedBits(*this, std::move(bits), width, height, newStride);
    return kNone;
}

PictureError Picture::Resample(int width, int height, const pixels::PaletteColours* palette) {
    return ResampleInto(*this, width, height, palette);
}

PictureError Picture::ResampleInto(Picture& target, int width, int height, const pixels::PaletteColours* palette) const {
    PictureError why;
    const std::optional<pixels::PixelRows> rows = RowsOfPicture(*this, why);
    if (!rows) return why;
    return ResampleRows(*rows, target, width, height, BitCount(), palette);
}

PictureError Picture::ConvertDepth(int depth, const pixels::PaletteColours* palette) { return ConvertDepthInto(*this, depth, palette); }

PictureError Picture::ConvertDepthInto(Picture& target, int depth, const pixels::PaletteColours* palette) const {
    PictureError why;
    const std::optional<pixels::PixelRows> rows = RowsOfPicture(*this, why);
    if (!rows) return why;
    return ConvertRowsDepth(*rows, target, depth, palette);
}

namespace {
// Sizes of the working tables of one re-indexing: colour-table entries beyond these are not matched,
// and no more palette entries than this are read.
constexpr std::size_t kIndexMapEntries = 0x8000;
constexpr std::size_t kPaletteEntriesRead = 0x8000;
}  // namespace

PictureError Picture::MapToPalette(const pixels::PaletteColours& palette) {
    if (!m_pInfo) return kNone;  // a picture left without blocks has nothing to re-index
    std::vector<BYTE> indexMap;
    try {
        indexMap.assign(kIndexMapEntries, 0);
    } catch (const std::bad_alloc&) {
        return pixels::OutOfMemoryError();
    }
    // One nearest-colour lookup per colour-table entry, never per pixel; without entries, 0xFF.
    const std::size_t n = std::min<std::size_t>({GetColorCount(), ColorCapacity(), kIndexMapEntries});
    const RGBQUAD* colors = Colors();
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<std::uint32_t> nearest = palette.Nearest(pixels::Rgb{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue});
        indexMap[i] = static_cast<BYTE>(nearest.value_or(0xFF) & 0xFF);
    }

    // One table lookup per pixel byte, over the image size the header gives, but never past the buffer.
    const std::size_t pixelBytes = std::min<std::size_t>(Header()->biSizeImage, m_pBits.size());
    BYTE* bits = m_pBits.get();
    for (std::size_t i = 0; i < pixelBytes; ++i) bits[i] = indexMap[bits[i]];

    // The palette's colours become the colour table, as far as the table has room.
    const std::vector<pixels::Rgb>& entries = palette.Entries();
    const std::size_t written = std::min({entries.size(), kPaletteEntriesRead, ColorCapacity()});
    RGBQUAD* table = Colors();
    for (std::size_t i = 0; i < written; ++i) table[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};
    Header()->biClrUsed = static_cast<DWORD>(written);
    return kNone;
}

namespace {
// Source rows filtered on one thread at least.
constexpr std::size_t kPixelsPerFilteringPart = std::size_t{1} << 18;
}  // namespace

bool AddPictureRows(pixels::StreamedStretch& stretch, std::int64_t top, const Picture& band) {
    PictureError unreadable;
    const std::optional<pixels::PixelRows> source = RowsOfPicture(band, unreadable);
    if (!source || source->width != stretch.SourceWidth() || top < 0 || source->height > stretch.SourceHeight() - top)
        return false;
    const std::size_t rows = static_cast<std::size_t>(source->height);
    const std::size_t values = stretch.FilteredValues();
    std::vector<std::uint16_t> filtered(rows * values);
    const std::size_t parts =
        std::min(rows, platform::PartsFor(rows * static_cast<std::size_t>(source->width), kPixelsPerFilteringPart));
    platform::RunInParts(parts, [&](std::size_t part) {
        std::vector<std::uint32_t> decoded;
        for (std::size_t r = part * rows / parts; r < (part + 1) * rows / parts; ++r) {
            const auto pixelsOf = [&](int begin, int count, std::uint32_t* into) {
                source->DecodeRow(static_cast<std::int32_t>(r), begin, count, into);
            };
            stretch.FilterRow(pixelsOf, decoded, filtered.data() + r * values);
        }
    });
    stretch.AddFilteredRows(static_cast<std::size_t>(top), rows, filtered.data());
    return true;
}
