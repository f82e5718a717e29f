// A stand-in until the decoder lands.
#include "formats/decoders.h"

namespace formats {

std::unique_ptr<PictureDecoder> OpenJpeg(std::span<const std::uint8_t>, pixels::PictureError* error) {
    if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the JPEG reader is not built yet"};
    return nullptr;
}

}  // namespace formats
