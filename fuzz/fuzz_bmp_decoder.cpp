// Any bytes through the BMP decoder. Besides the sanitizers' own checks, a decoded picture must be a
// section the rest of the device can walk: the header, the table and the buffer agree.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "image/picture_bmp_decoder.h"
#include "platform/gdi/picture_limits.h"

namespace {
bool IsConsistent(const DecodedBmp& d) {
    const BITMAPINFOHEADER& h = d.header;
    const int depth = h.biBitCount;
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
    if (h.biWidth <= 0 || h.biHeight <= 0) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    const std::uint64_t stride = RowStride(static_cast<std::uint64_t>(h.biWidth), depth);
    if (stride * static_cast<std::uint64_t>(h.biHeight) != h.biSizeImage || d.bits.size() != h.biSizeImage) return false;
    if (h.biSizeImage > kMaxPixelBytes) return false;
    if (depth <= 8) return !d.colors.empty() && d.colors.size() <= (std::size_t{1} << depth) && h.biClrUsed == d.colors.size();
    return d.colors.empty() && h.biClrUsed == 0;
}

// Rows read alone (a band from a third of the way down, half the picture high) must be the whole
// picture's rows, and be read exactly when the whole picture is decoded; so must the picture decoded
// from only the bytes its headers say decoding reads.
void CheckRowsAlone(std::span<const BYTE> file, const std::optional<DecodedBmp>& whole) {
    const std::size_t pixelOffset = file.size() >= 14 ? (DWORD{file[10]} | (DWORD{file[11]} << 8) |
                                                         (DWORD{file[12]} << 16) | (DWORD{file[13]} << 24))
                                                      : 0;
    const std::span<const BYTE> head = file.first(std::min(file.size(), pixelOffset));
    const bool described = DescribeBmpRows(head, file.size()).has_value();
    const std::optional<std::size_t> needed = BmpBytesNeeded(head, file.size());
    if (described != whole.has_value() || needed.has_value() != whole.has_value()) __builtin_trap();
    if (!whole) return;
    if (*needed > file.size()) __builtin_trap();
    const std::optional<DecodedBmp> fromNeeded = DecodeBmp(file.first(*needed));
    if (!fromNeeded || fromNeeded->bits.size() != whole->bits.size() ||
        std::memcmp(fromNeeded->bits.get(), whole->bits.get(), whole->bits.size()) != 0)
        __builtin_trap();
    const std::uint64_t height = static_cast<std::uint64_t>(whole->header.biHeight);
    const std::uint64_t top = height / 3, count = std::max<std::uint64_t>(1, height / 2);
    auto read = [file](std::uint64_t offset, std::size_t size, BYTE* into) {
        if (offset > file.size() || size > file.size() - offset) return false;
        std::memcpy(into, file.data() + offset, size);
        return true;
    };
    const std::optional<DecodedBmp> band = DecodeBmpRows(head, file.size(), read, top, count);
    if (!band.has_value()) __builtin_trap();
    if (!band) return;
    if (!IsConsistent(*band) || band->header.biHeight != static_cast<LONG>(count)) __builtin_trap();
    // Band row 0 (the lowest) is whole row height - top - count, counted from the bottom.
    const std::size_t stride = band->bits.size() / count;
    if (std::memcmp(band->bits.get(), whole->bits.get() + (height - top - count) * stride, band->bits.size()) != 0)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const BYTE> file(data, size);
    const std::optional<DecodedBmp> decoded = DecodeBmp(file);
    if (decoded && !IsConsistent(*decoded)) __builtin_trap();
    CheckRowsAlone(file, decoded);
    return 0;
}
