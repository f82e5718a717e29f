#pragma once
// What every format's decoder does around its own decoding (internal to formats/): the request is
// checked against the rows given, and memory running out becomes the reason instead of an exception.
#include <new>

#include "formats/output_rows.h"
#include "formats/picture_decoder.h"

namespace formats {

class CheckedDecoder : public PictureDecoder {
public:
    const PictureInfo& Info() const final { return info_; }

    bool DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                    pixels::PictureError* error) final {
        if (!FitsRequest(*this, request, out, stride, error)) return false;
        try {
            return Decode(request, out, stride, error);
        } catch (const std::bad_alloc&) {
            if (error != nullptr) *error = pixels::OutOfMemoryError();
            return false;
        }
    }

protected:
    explicit CheckedDecoder(const PictureInfo& info) : info_(info) {}

    // DecodeInto's work once the request fits.
    virtual bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                        pixels::PictureError* error) = 0;

    PictureInfo info_;
};

}  // namespace formats
