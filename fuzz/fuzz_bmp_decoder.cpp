// Any bytes through the BMP decoder. Besides the sanitizers' own checks, a decoded picture must be a
// section the rest of the device can walk: the header, the table and the buffer agree.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/bmp_decoder.h"

namespace {
bool IsConsistent(const DecodedBmp& d) {
    const BITMAPINFOHEADER& h = d.header;
    const int depth = h.biBitCount;
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
    if (h.biWidth <= 0 || h.biHeight <= 0) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    const std::uint64_t stride = (static_cast<std::uint64_t>(h.biWidth) * depth + 31) / 32 * 4;
    if (stride * static_cast<std::uint64_t>(h.biHeight) != h.biSizeImage || d.bits.size() != h.biSizeImage) return false;
    if (h.biSizeImage > kMaxDecodedBytes) return false;
    if (depth <= 8) return !d.colors.empty() && d.colors.size() <= (std::size_t{1} << depth) && h.biClrUsed == d.colors.size();
    return d.colors.empty() && h.biClrUsed == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<DecodedBmp> decoded = DecodeBmp(std::span<const BYTE>(data, size));
    if (decoded && !IsConsistent(*decoded)) __builtin_trap();
    return 0;
}
