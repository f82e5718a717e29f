/*
 * Recognises a picture format from its leading bytes, checks picture dimensions against the
 * program's limit, and supplies default behaviour for decoders. The default band delivery is built
 * on the other methods: OutputSize gives the dimensions, DecodeInto fills one buffer with the
 * whole result, and the sink then receives slices of it from the top down.
 */
#include "formats/picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/decoders.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

// The count is passed in because some signatures contain zero bytes, which would end a C string
// early.
bool StartsWith(std::span<const std::uint8_t> head, const char* bytes, std::size_t count, std::size_t at = 0) {
    return head.size() >= at + count && std::memcmp(head.data() + at, bytes, count) == 0;
}

// An ISO base media file whose file-type box names a HEIF brand (HEIC, HEIF, AVIF pictures and
// sequences), as its major brand or one of the compatible brands the first bytes hold.
bool IsHeif(std::span<const std::uint8_t> head) {
    if (!StartsWith(head, "ftyp", 4, 4) || head.size() < 12) return false;
    static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "mif1", "msf1", "avif", "avis"};
    // The box begins with its size as a big-endian 32-bit number.
    const std::size_t boxSize = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                                (std::size_t{head[2]} << 8) | std::size_t{head[3]};
    // At least 12, so the major brand is examined even when the size field holds a special small
    // value such as 0 or 1. A size of 24 has brands read at offsets 8, 16 and 20.
    const std::size_t end = std::min(head.size(), std::max<std::size_t>(boxSize, 12));
    for (std::size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version
        for (const char* brand : kBrands)
            if (std::memcmp(head.data() + at, brand, 4) == 0) return true;
    }
    return false;
}

}  // namespace

Format DetectFormat(std::span<const std::uint8_t> head) {
    // The first match wins. Data too short for a signature simply fails that test, so empty input
    // ends as Unknown.
    if (StartsWith(head, "BM", 2)) return Format::Bmp;
    if (StartsWith(head, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
    if (StartsWith(head, "\x89PNG\r\n\x1A\n", 8)) return Format::Png;
    if (StartsWith(head, "GIF87a", 6) || StartsWith(head, "GIF89a", 6)) return Format::Gif;
    // RIFF also wraps other kinds of file, so the form type after the four length bytes has to
    // match too.
    if (StartsWith(head, "RIFF", 4) && StartsWith(head, "WEBP", 4, 8)) return Format::WebP;
    // Both byte orders, each with the classic TIFF marker (*) and the BigTIFF one (+).
    if (StartsWith(head, "II*\0", 4) || StartsWith(head, "MM\0*", 4) || StartsWith(head, "II+\0", 4) ||
        StartsWith(head, "MM\0+", 4))
        return Format::Tiff;
    if (IsHeif(head)) return Format::Heif;
    return Format::Unknown;
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::Bmp: return "BMP";
        case Format::Jpeg: return "JPEG";
        case Format::Png: return "PNG";
        case Format::WebP: return "WebP";
        case Format::Gif: return "GIF";
        case Format::Tiff: return "TIFF";
        case Format::Heif: return "HEIF";
        case Format::Unknown: break;
    }
    return "";
}

bool WithinPictureLimits(std::uint64_t width, std::uint64_t height, pixels::PictureError* error) {
    // Zero is ruled out before the division, and dividing avoids a product that could wrap. Were
    // the limit 100 and the height 30, the quotient 3 would admit width 3 and refuse 4.
    if (width > 0 && height > 0 && width <= pixels::kMaxPicturePixels / height) return true;
    if (error != nullptr) {
        const std::string size = std::to_string(width) + " x " + std::to_string(height);
        *error = width == 0 || height == 0
                     ? pixels::PictureError{pixels::PictureErrorCode::Damaged, "the picture is " + size + " pixels"}
                     : pixels::PictureError{pixels::PictureErrorCode::TooLarge,
                                            size + " is larger than the program can hold (at most " +
                                                std::to_string(pixels::kMaxPicturePixels) + " pixels)"};
    }
    return false;
}

int PictureDecoder::OutputScale(const DecodeRequest&) const { return 1; }

void PictureDecoder::OutputSize(const DecodeRequest& request, std::uint32_t* width, std::uint32_t* height) const {
    const std::uint32_t scale = static_cast<std::uint32_t>(std::max(OutputScale(request), 1));
    std::uint32_t w = (Info().width + scale - 1) / scale, h = (Info().height + scale - 1) / scale;
    // The region is already in scaled pixels, so its size replaces the scaled size and is not
    // divided again.
    if (!request.region.Empty()) {
        w = request.region.width;
        h = request.region.height;
    }
    *width = w;
    *height = h;
}

bool PictureDecoder::DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                                 pixels::PictureError* error) {
    std::uint32_t width = 0, height = 0;
    OutputSize(request, &width, &height);
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> whole;
    try {
        // Holds the whole result whatever `bandRows` is; smaller bands do not reduce the memory
        // used here.
        whole.resize(stride * height);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
    if (!DecodeInto(request, whole, stride, error)) return false;
    // A band of zero rows would keep the loop below from advancing.
    bandRows = std::max<std::uint32_t>(bandRows, 1);
    // With height 10 and bands of 4, the tops are 0, 4 and 8 with 4, 4 and 2 rows, starting 6, 2
    // and 0 rows into the buffer.
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        // Bottom-up rows: the band's bottom row lies (height - top - rows) rows from the buffer's start.
        if (!sink(top, rows, whole.data() + std::size_t{height - top - rows} * stride, stride)) {
            // A reason the sink has already put in *error is kept; the general one only fills a
            // gap.
            if (error != nullptr && !error->failed()) *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
            return false;
        }
    }
    return true;
}

}  // namespace formats
