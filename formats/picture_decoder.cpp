#include "formats/picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/decoders.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

bool StartsWith(std::span<const std::uint8_t> head, const char* bytes, std::size_t count, std::size_t at = 0) {
    return head.size() >= at + count && std::memcmp(head.data() + at, bytes, count) == 0;
}

// An ISO base media file whose file-type box names a HEIF brand (HEIC, HEIF, AVIF pictures and
// sequences), as its major brand or one of the compatible brands the first bytes hold.
bool IsHeif(std::span<const std::uint8_t> head) {
    if (!StartsWith(head, "ftyp", 4, 4) || head.size() < 12) return false;
    static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "mif1", "msf1", "avif", "avis"};
    const std::size_t boxSize = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                                (std::size_t{head[2]} << 8) | std::size_t{head[3]};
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
    if (StartsWith(head, "BM", 2)) return Format::Bmp;
    if (StartsWith(head, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
    if (StartsWith(head, "\x89PNG\r\n\x1A\n", 8)) return Format::Png;
    if (StartsWith(head, "GIF87a", 6) || StartsWith(head, "GIF89a", 6)) return Format::Gif;
    if (StartsWith(head, "RIFF", 4) && StartsWith(head, "WEBP", 4, 8)) return Format::WebP;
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

std::unique_ptr<PictureDecoder> PictureDecoder::Open(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    pixels::PictureError why;
    std::unique_ptr<PictureDecoder> decoder;
    switch (DetectFormat(file)) {
        case Format::Jpeg: decoder = OpenJpeg(file, &why); break;
        case Format::Png: decoder = OpenPng(file, &why); break;
        case Format::WebP: decoder = OpenWebP(file, &why); break;
        case Format::Gif: decoder = OpenGif(file, &why); break;
        case Format::Tiff: decoder = OpenTiff(file, &why); break;
        case Format::Heif: decoder = OpenHeif(file, &why); break;
        case Format::Bmp:
            why = {pixels::PictureErrorCode::Unsupported, "it is a BMP file, which the BMP readers read"};
            break;
        case Format::Unknown:
            why = {pixels::PictureErrorCode::NotBmp, "it is not a picture in a format the program reads"};
            break;
    }
    if (decoder == nullptr && error != nullptr) *error = why;
    return decoder;
}

int PictureDecoder::OutputScale(const DecodeRequest&) const { return 1; }

void PictureDecoder::OutputSize(const DecodeRequest& request, std::uint32_t* width, std::uint32_t* height) const {
    const std::uint32_t scale = static_cast<std::uint32_t>(std::max(OutputScale(request), 1));
    std::uint32_t w = (Info().width + scale - 1) / scale, h = (Info().height + scale - 1) / scale;
    if (!request.region.Empty()) {
        w = request.region.width;
        h = request.region.height;
    }
    *width = w;
    *height = h;
}

}  // namespace formats
