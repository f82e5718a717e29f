// Stand-ins for the decoders still to come, so that the library links: each refuses its format.
#include "formats/decoders.h"

namespace formats {

namespace {

std::unique_ptr<PictureDecoder> NotBuiltYet(const char* format, pixels::PictureError* error) {
    if (error != nullptr)
        *error = {pixels::PictureErrorCode::Unsupported, std::string("the ") + format + " reader is not built yet"};
    return nullptr;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenWebP(std::span<const std::uint8_t>, pixels::PictureError* error) {
    return NotBuiltYet("WebP", error);
}
std::unique_ptr<PictureDecoder> OpenGif(std::span<const std::uint8_t>, pixels::PictureError* error) {
    return NotBuiltYet("GIF", error);
}
std::unique_ptr<PictureDecoder> OpenTiff(std::span<const std::uint8_t>, pixels::PictureError* error) {
    return NotBuiltYet("TIFF", error);
}
std::unique_ptr<PictureDecoder> OpenHeif(std::span<const std::uint8_t>, pixels::PictureError* error) {
    return NotBuiltYet("HEIF", error);
}

}  // namespace formats
