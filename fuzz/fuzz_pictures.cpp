// Any bytes through the picture formats (JPEG, PNG and the others): opened, decoded whole, then a region
// at a scale, each also handed over in bands. Besides the sanitizers' own checks: a refusal has a reason,
// what opens has a size within the limits, a decode writes nothing past each row, a region decoded alone
// is the same part of the whole picture at that scale, and the bands are the rows decoded at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "formats/picture_decoder.h"
#include "pixels/picture_limits.h"

namespace {

// Larger pictures are opened but not decoded, so that a run does not spend its memory on one input.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 22;
constexpr std::uint8_t kUnwritten = 0xA5;
constexpr std::size_t kPadding = 5;

// Decodes into rows padded past their pixels; false when the decoder refused. Traps on a refusal
// without a reason or a written pad.
bool DecodeChecked(formats::PictureDecoder& decoder, const formats::DecodeRequest& request,
                   std::vector<std::uint8_t>* rows, std::size_t* stride) {
    std::uint32_t width = 0, height = 0;
    decoder.OutputSize(request, &width, &height);
    if (width == 0 || height == 0) __builtin_trap();
    *stride = std::size_t{3} * width + kPadding;
    rows->assign(*stride * height, kUnwritten);
    pixels::PictureError error;
    if (!decoder.DecodeInto(request, *rows, *stride, &error)) {
        if (!error.failed() || error.reason.empty()) __builtin_trap();
        return false;
    }
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t pad = std::size_t{3} * width; pad < *stride; ++pad)
            if ((*rows)[y * *stride + pad] != kUnwritten) __builtin_trap();
    return true;
}

// The rows DecodeBands hands over for `request`, `bandRows` at a time, are those of `rows` (BMP rows
// `stride` apart, decoded at once); traps when they differ, come out of order, or fail without a reason
// or where the decoding at once did not.
void CheckBands(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, std::uint32_t bandRows,
                const std::vector<std::uint8_t>& rows, std::size_t stride) {
    std::uint32_t width = 0, height = 0, next = 0;
    decoder.OutputSize(request, &width, &height);
    const auto sink = [&](std::uint32_t top, std::uint32_t count, const std::uint8_t* bgr, std::size_t bandStride) {
        if (top != next || count == 0 || count > bandRows || top + count > height || bandStride < std::size_t{3} * width)
            __builtin_trap();
        for (std::uint32_t row = 0; row < count; ++row)
            if (std::memcmp(bgr + std::size_t{count - 1 - row} * bandStride,
                            rows.data() + std::size_t{height - 1 - (top + row)} * stride, std::size_t{3} * width) != 0)
                __builtin_trap();
        next = top + count;
        return true;
    };
    pixels::PictureError error;
    if (!decoder.DecodeBands(request, bandRows, sink, &error) || next != height) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    pixels::PictureError error;
    const auto decoder = formats::PictureDecoder::Open(file, &error);
    if (decoder == nullptr) {
        if (!error.failed() || error.reason.empty()) __builtin_trap();
        return 0;
    }
    const formats::PictureInfo& info = decoder->Info();
    if (info.width == 0 || info.height == 0 || std::uint64_t{info.width} * info.height > pixels::kMaxPicturePixels ||
        info.orientation < 1 || info.orientation > 8)
        __builtin_trap();
    if (std::uint64_t{info.width} * info.height > kMaxDecodedPixels) return 0;

    // The last bytes choose the background, the scale and the region, so that the fuzzer can vary them.
    const std::uint8_t choice = data[size - 1], where = data[size / 2];
    formats::DecodeRequest whole;
    whole.background = {choice, static_cast<std::uint8_t>(choice * 7), where};
    whole.scale = 1 << (choice % 4);
    std::vector<std::uint8_t> wholeRows;
    std::size_t wholeStride = 0;
    const bool wholeDecoded = DecodeChecked(*decoder, whole, &wholeRows, &wholeStride);

    std::uint32_t width = 0, height = 0;
    decoder->OutputSize(whole, &width, &height);
    formats::DecodeRequest part = whole;
    part.region.x = where % width;
    part.region.y = (where / 3u) % height;
    part.region.width = 1 + (choice / 4u) % (width - part.region.x);
    part.region.height = 1 + (where / 2u) % (height - part.region.y);
    std::vector<std::uint8_t> partRows;
    std::size_t partStride = 0;
    const bool partDecoded = DecodeChecked(*decoder, part, &partRows, &partStride);
    const std::uint32_t bandRows = 1 + where % 7;
    if (wholeDecoded) CheckBands(*decoder, whole, bandRows, wholeRows, wholeStride);
    if (partDecoded) CheckBands(*decoder, part, bandRows, partRows, partStride);
    if (!partDecoded || !wholeDecoded) return 0;
    // Both decoded: the region is that part of the whole picture (BMP rows: the bottom row first).
    for (std::uint32_t y = 0; y < part.region.height; ++y) {
        const std::uint8_t* partRow = partRows.data() + std::size_t{part.region.height - 1 - y} * partStride;
        const std::uint8_t* wholeRow =
            wholeRows.data() + std::size_t{height - 1 - (part.region.y + y)} * wholeStride + 3 * part.region.x;
        for (std::size_t i = 0; i < std::size_t{3} * part.region.width; ++i)
            if (partRow[i] != wholeRow[i]) __builtin_trap();
    }
    return 0;
}
