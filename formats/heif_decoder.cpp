// HEIC, HEIF and AVIF pictures through libheif, read from memory: the primary image, decoded to 8-bit
// RGB or RGBA with the rotation, mirroring and cropping the file asks for (libheif applies them), an ICC
// profile converted to sRGB, alpha composited over the background.
#include <libheif/heif.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/checked_decoder.h"
#include "formats/decoders.h"
#include "formats/output_rows.h"

namespace formats {

namespace {

// No side longer than this is read (libheif's own default), whatever the pixel count: the program's
// limits hold that separately.
constexpr int kMaxHeifSide = 32768;

pixels::PictureError HeifError(const heif_error& failure) {
    std::string said = failure.message != nullptr ? failure.message : "";
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    // libheif files a limit it refuses to pass under memory allocation: the subcode tells them apart.
    if (failure.subcode == heif_suberror_Security_limit_exceeded)
        return {pixels::PictureErrorCode::TooLarge, "the HEIF picture is larger than the program reads (" + said + ")"};
    if (failure.code == heif_error_Memory_allocation_error) return pixels::OutOfMemoryError();
    if (failure.subcode == heif_suberror_End_of_data)
        return {pixels::PictureErrorCode::Damaged, "the HEIF data ends early"};
    if (failure.code == heif_error_Unsupported_feature || failure.code == heif_error_Unsupported_filetype)
        return {pixels::PictureErrorCode::Unsupported,
                "it uses a HEIF feature this system's libheif does not read (" + said + ")"};
    return {pixels::PictureErrorCode::Damaged, "the HEIF data is damaged (" + said + ")"};
}

// Whether a top-level box reaches past the end of the file: libheif calls such a file damaged in many
// ways (a box it looks for is missing), where the cause is that it was cut short.
bool CutShort(std::span<const std::uint8_t> file) {
    std::uint64_t at = 0;
    while (file.size() - at >= 8) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | file[at + i];
        if (size == 1) {
            if (file.size() - at < 16) return true;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | file[at + i];
        } else if (size == 0) {
            return false;  // the last box, to the end of the file
        }
        // Not a box at all (a box's type is four printable characters): damaged, not short.
        if (size < 8 || !std::all_of(file.begin() + at + 4, file.begin() + at + 8, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
            return false;
        if (size > file.size() - at) return true;
        at += size;
    }
    return at != file.size();
}

struct HeifDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
template <typename T> using HeifPointer = std::unique_ptr<T, HeifDeleter>;

class HeifDecoder final : public CheckedDecoder {
public:
    // The context reads `bytes` in place, so both are kept (the context goes first).
    HeifDecoder(std::vector<std::uint8_t> bytes, HeifPointer<heif_context> context, HeifPointer<heif_image_handle> primary,
                const PictureInfo& info, std::vector<std::uint8_t> profile)
        : CheckedDecoder(info), bytes_(std::move(bytes)), context_(std::move(context)), primary_(std::move(primary)),
          profile_(std::move(profile)) {}

private:
    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        auto fail = [&](pixels::PictureError why) {
            if (error != nullptr) *error = std::move(why);
            return false;
        };
        HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
        if (options == nullptr) return fail(pixels::OutOfMemoryError());
        options->convert_hdr_to_8bit = 1;
        const int channels = info_.hasAlpha ? 4 : 3;
        heif_image* decoded = nullptr;
        const heif_error failure =
            heif_decode_image(primary_.get(), &decoded, heif_colorspace_RGB,
                              info_.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        HeifPointer<heif_image> image(decoded);
        if (failure.code != heif_error_Ok) return fail(HeifError(failure));
        int rowBytes = 0;
        std::uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &rowBytes);
        // The decoded image must be the size its handle promised: the output was sized from that.
        if (pixels == nullptr || rowBytes <= 0 ||
            heif_image_get_width(image.get(), heif_channel_interleaved) != static_cast<int>(info_.width) ||
            heif_image_get_height(image.get(), heif_channel_interleaved) != static_cast<int>(info_.height) ||
            heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
            return fail({pixels::PictureErrorCode::Damaged, "the HEIF picture decodes to another size than it declares"});
        if (!profile_.empty()) {
            if (std::unique_ptr<ColourTransform> transform = ColourTransform::FromProfile(profile_, channels))
                for (std::uint32_t y = 0; y < info_.height; ++y) {
                    std::uint8_t* row = pixels + std::size_t{y} * static_cast<std::size_t>(rowBytes);
                    transform->Apply(row, row, info_.width);
                }
        }
        const DecodedRows rows{pixels, static_cast<std::size_t>(rowBytes), info_.width, info_.height, channels};
        WriteBmpRows(rows, 1, request.region, request.background, out, stride);
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    HeifPointer<heif_context> context_;
    HeifPointer<heif_image_handle> primary_;
    std::vector<std::uint8_t> profile_;
};

// The ICC profile the primary image carries ("prof" or "rICC"), or none (an nclx colour description
// alone is left to libheif's conversion to RGB).
std::vector<std::uint8_t> IccProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    std::vector<std::uint8_t> profile;
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return profile;
    profile.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        profile.clear();
    return profile;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenHeif(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    auto fail = [&](pixels::PictureError why) -> std::unique_ptr<PictureDecoder> {
        if (error != nullptr) *error = std::move(why);
        return nullptr;
    };
    try {
        std::vector<std::uint8_t> bytes(file.begin(), file.end());
        HeifPointer<heif_context> context(heif_context_alloc());
        if (context == nullptr) return fail(pixels::OutOfMemoryError());
        heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
        heif_error failure = heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
        if (failure.code != heif_error_Ok)
            return fail(CutShort(file) ? pixels::PictureError{pixels::PictureErrorCode::Damaged, "the HEIF data ends early"}
                                       : HeifError(failure));
        heif_image_handle* primary = nullptr;
        failure = heif_context_get_primary_image_handle(context.get(), &primary);
        HeifPointer<heif_image_handle> handle(primary);
        if (failure.code != heif_error_Ok) return fail(HeifError(failure));
        // The size once libheif has applied the file's rotation and cropping.
        const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
        pixels::PictureError tooLarge;
        if (width < 0 || height < 0 || !WithinPictureLimits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &tooLarge))
            return fail(width < 0 || height < 0 ? pixels::PictureError{pixels::PictureErrorCode::Damaged, "the HEIF picture has no size"} : tooLarge);
        PictureInfo info;
        info.format = Format::Heif;
        info.width = static_cast<std::uint32_t>(width);
        info.height = static_cast<std::uint32_t>(height);
        info.hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        std::vector<std::uint8_t> profile = IccProfile(handle.get());
        info.hasColourProfile = !profile.empty();
        return std::make_unique<HeifDecoder>(std::move(bytes), std::move(context), std::move(handle), info,
                                             std::move(profile));
    } catch (const std::bad_alloc&) {
        return fail(pixels::OutOfMemoryError());
    }
}

}  // namespace formats
