// A stand-in until the decoder lands.
#include "formats/decoders.h"

namespace formats {

std::unique_ptr<PictureDecoder> OpenPng(std::span<const std::uint8_t>, pixels::PictureError* error) {
    if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the PNG reader is not built yet"};
    return nullptr;
}

}  // namespace formats
