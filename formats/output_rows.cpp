/*
 * Turns decoded pixels into bottom-up rows of blue, green, red, and checks requests against a
 * decoder's scaled size. WriteBmpRows finds the stored pixel under the start of each upright row
 * and the step to the next, then hands both to CompositePixels, which swaps the channel order and
 * blends alpha over the background. CompositeRow does this for one row already in order.
 * DecodeBandByBand passes one buffer between a writer and a sink, band after band. No state is
 * kept between calls.
 */
#include "formats/output_rows.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace formats {

namespace {

// a x c + (1 - a) x bg for 8-bit a, rounded to the nearest: the sum divided by 255 exactly.
inline std::uint8_t Over(unsigned alpha, unsigned colour, unsigned background) {
    // The added 128 makes the division round to nearest. With alpha 100, colour 200 and background
    // 50 the sum is 27750 + 128 = 27878, and (27878 + 108) >> 8 gives 109, as 27750 / 255 = 108.8
    // does.
    const unsigned sum = alpha * colour + (255u - alpha) * background + 128u;
    return static_cast<std::uint8_t>((sum + (sum >> 8)) >> 8);
}

// `count` pixels `step` bytes apart from `pixels`, into blue, green, red.
template <int kChannels>
void CompositePixels(const std::uint8_t* pixels, std::ptrdiff_t step, std::uint32_t count, pixels::Rgb background,
                     std::uint8_t* bgr) {
    // The source step is signed and may be a whole row, so one loop serves mirrored and turned
    // pictures; the output always moves forward 3 bytes.
    for (std::uint32_t i = 0; i < count; ++i, pixels += step, bgr += 3) {
        if constexpr (kChannels == 4) {
            const unsigned alpha = pixels[3];
            bgr[0] = Over(alpha, pixels[2], background.blue);
            bgr[1] = Over(alpha, pixels[1], background.green);
            bgr[2] = Over(alpha, pixels[0], background.red);
        } else {
            bgr[0] = pixels[2];
            bgr[1] = pixels[1];
            bgr[2] = pixels[0];
        }
    }
}

}  // namespace

void UprightSize(std::uint32_t storedWidth, std::uint32_t storedHeight, int orientation, std::uint32_t* width,
                 std::uint32_t* height) {
    // A value outside 1 to 8 counts as not turned, which agrees with the default case in
    // WriteBmpRows.
    const bool turned = orientation >= 5 && orientation <= 8;
    *width = turned ? storedHeight : storedWidth;
    *height = turned ? storedWidth : storedHeight;
}

void CompositeRow(const std::uint8_t* pixels, std::uint32_t count, int channels, pixels::Rgb background,
                  std::uint8_t* bgr) {
    // Every count but 4 is read as 3 bytes a pixel, so grey rows must be expanded first. Without
    // alpha the background is unused.
    if (channels == 4)
        CompositePixels<4>(pixels, 4, count, background, bgr);
    else
        CompositePixels<3>(pixels, 3, count, background, bgr);
}

void WriteBmpRows(const DecodedRows& source, int orientation, Region region, pixels::Rgb background,
                  std::span<std::uint8_t> out, std::size_t stride) {
    std::uint32_t width = 0, height = 0;
    UprightSize(source.width, source.height, orientation, &width, &height);
    if (region.Empty()) region = {0, 0, width, height};
    // The callers check the region and the rows against the request; this only keeps every access inside.
    if (width == 0 || height == 0 || region.x >= width || region.width > width - region.x || region.y >= height ||
        region.height > height - region.y || stride < std::size_t{3} * region.width ||
        out.size() < stride * (region.height - 1) + std::size_t{3} * region.width)
        return;

    // Signed, because several orientations walk the stored pixels backwards.
    const std::ptrdiff_t pixelStep = source.channels, rowStep = static_cast<std::ptrdiff_t>(source.stride);
    const std::uint32_t lastX = source.width - 1, lastY = source.height - 1;
    for (std::uint32_t row = 0; row < region.height; ++row) {
        // The stored pixel under upright pixel (u, v), and the step to the one under (u + 1, v).
        const std::uint32_t u = region.x, v = region.y + row;
        std::uint32_t x = u, y = v;
        std::ptrdiff_t step = pixelStep;
        // With orientation 6 and a stored picture of 4 x 3, upright (0, 0) comes from stored (0,
        // 2) and upright (1, 0) from (0, 1): one upright row climbs a stored column, so the step
        // is minus one stored row.
        switch (orientation) {
            case 2: x = lastX - u; step = -pixelStep; break;
            case 3: x = lastX - u; y = lastY - v; step = -pixelStep; break;
            case 4: y = lastY - v; break;
            case 5: x = v; y = u; step = rowStep; break;
            case 6: x = v; y = lastY - u; step = -rowStep; break;
            case 7: x = lastX - v; y = lastY - u; step = -rowStep; break;
            case 8: x = lastX - v; y = u; step = rowStep; break;
            default: break;
        }
        const std::uint8_t* first = source.pixels + std::size_t{y} * source.stride + std::size_t{x} * source.channels;
        // Upright row 0 goes last in the buffer: in a region of 3 rows it starts at 2 * stride.
        std::uint8_t* bgr = out.data() + std::size_t{region.height - 1 - row} * stride;
        if (source.channels == 4)
            CompositePixels<4>(first, step, region.width, background, bgr);
        else
            CompositePixels<3>(first, step, region.width, background, bgr);
    }
}

bool FitsRequest(const PictureDecoder& decoder, const DecodeRequest& request, std::span<const std::uint8_t> out,
                 std::size_t stride, pixels::PictureError* error) {
    const std::uint64_t scale = static_cast<std::uint64_t>(decoder.OutputScale(request));
    // Rounded up, so a partly filled last pixel counts: 101 pixels at scale 8 give 13. The 64-bit
    // sums here and below cannot wrap.
    const std::uint64_t width = (decoder.Info().width + scale - 1) / scale,
                        height = (decoder.Info().height + scale - 1) / scale;
    const Region& region = request.region;
    const char* fault = nullptr;
    if (!region.Empty() && (std::uint64_t{region.x} + region.width > width ||
                            std::uint64_t{region.y} + region.height > height))
        fault = "the part asked for lies outside the picture";
    std::uint32_t outWidth = 0, outHeight = 0;
    decoder.OutputSize(request, &outWidth, &outHeight);
    // The last row needs its full stride too, which is stricter than the check in WriteBmpRows.
    if (fault == nullptr && (stride < std::uint64_t{3} * outWidth || stride > out.size() ||
                             out.size() / stride < outHeight))
        fault = "the rows given are too small for the picture";
    if (fault == nullptr) return true;
    if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, fault};
    return false;
}

// The region test of FitsRequest without the buffer test, for callers that allocate their own
// rows.
bool RegionInside(const PictureDecoder& decoder, const DecodeRequest& request, pixels::PictureError* error) {
    const std::uint64_t scale = static_cast<std::uint64_t>(decoder.OutputScale(request));
    const std::uint64_t width = (decoder.Info().width + scale - 1) / scale,
                        height = (decoder.Info().height + scale - 1) / scale;
    const Region& region = request.region;
    if (region.Empty() ||
        (std::uint64_t{region.x} + region.width <= width && std::uint64_t{region.y} + region.height <= height))
        return true;
    if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the part asked for lies outside the picture"};
    return false;
}

// The same buffer is refilled for each band, so the sink must use or copy the rows before it
// returns.
bool DecodeBandByBand(const PictureDecoder& decoder, const DecodeRequest& request, std::uint32_t bandRows,
                      const PictureDecoder::BandSink& sink, const BandWriter& write, pixels::PictureError* error) {
    if (!RegionInside(decoder, request, error)) return false;
    std::uint32_t width = 0, height = 0;
    decoder.OutputSize(request, &width, &height);
    const Region whole = request.region.Empty() ? Region{0, 0, width, height} : request.region;
    // A request for 0 rows becomes 1, and a huge one shrinks to the picture's height, which bounds
    // the allocation. The inner max keeps the clamp's limits in order when the height is 0.
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, std::max<std::uint32_t>(height, 1));
    // Rounded up to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    try {
        // Zeroed once: the padding at the end of each row is never written.
        std::vector<std::uint8_t> band(stride * bandRows, 0);
        for (std::uint32_t top = 0; top < height; top += bandRows) {
            const std::uint32_t rows = std::min(bandRows, height - top);
            // The writer gets the band's place in the whole picture, the sink its place in the
            // region: with a region starting at y = 50 and bands of 32, the second band is 82 for
            // the writer and 32 for the sink.
            if (!write(Region{whole.x, whole.y + top, width, rows}, band.data(), stride, error)) return false;
            if (!sink(top, rows, band.data(), stride)) {
                // An error already set is kept, so the more specific reason survives.
                if (error != nullptr && !error->failed())
                    *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
    return true;
}

}  // namespace formats
