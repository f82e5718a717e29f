// The entry of a format module: built once for each (VARNHOLD_MODULE_OPENS names the decoder's opener).
#include "formats/decoders.h"
#include "formats/format_modules.h"

extern "C" __attribute__((visibility("default"))) formats::PictureDecoder* varnhold_format_module_open(
    const std::uint8_t* file, std::size_t size, pixels::PictureError* error) {
    return formats::VARNHOLD_MODULE_OPENS({file, size}, error).release();
}
