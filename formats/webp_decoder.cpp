// WebP pictures through libwebp: lossy, lossless, with or without alpha, and the first frame of an
// animation as the animation shows it (through the demux library's animation decoder). An ICCP chunk is
// converted to sRGB.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <new>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/checked_decoder.h"
#include "formats/decoders.h"
#include "formats/output_rows.h"

namespace formats {

namespace {

// A status without a case of its own falls to the default, so the invalid-parameter and bitstream
// errors raised further down are both reported as damaged data.
pixels::PictureError WebPStatusError(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: return {pixels::PictureErrorCode::Damaged, "the WebP data ends early"};
        case VP8_STATUS_OUT_OF_MEMORY: return pixels::OutOfMemoryError();
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return {pixels::PictureErrorCode::Unsupported, "it uses a WebP feature the library does not read"};
        default: return {pixels::PictureErrorCode::Damaged, "the WebP data is damaged"};
    }
}

class WebPDecoder final : public CheckedDecoder {
public:
    // The decoder keeps its own copy of the file, so the caller's span need not outlive the open
    // call.
    WebPDecoder(std::vector<std::uint8_t> bytes, const PictureInfo& info, bool animated,
                std::vector<std::uint8_t> profile)
        : CheckedDecoder(info), bytes_(std::move(bytes)), animated_(animated), profile_(std::move(profile)) {}

private:
    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        // Animations have to branch off first: WebPDecode answers an animated file with an
        // unsupported-feature status instead of giving a frame.
        if (animated_) return DecodeFirstFrame(request, out, stride, error);
        // The short way is open only when no step lies between libwebp and the output: no alpha to
        // lay over a background, no profile to convert from, and no region to cut out.
        if (!info_.hasAlpha && profile_.empty() && request.region.Empty())
            return DecodeStraightToRows(out, stride, error);
        return DecodeStill(request, out, stride, error);
    }

    // libwebp's decode of a still picture into memory of ours, its rows `stride` bytes apart.
    VP8StatusCode DecodeStillInto(WEBP_CSP_MODE mode, bool flip, std::span<std::uint8_t> into, std::size_t stride) const {
        WebPDecoderConfig config;
        // This fails when the headers and the linked library disagree on their ABI version. The
        // config is not usable then, so nothing is decoded with it.
        if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
        config.options.flip = flip ? 1 : 0;
        config.output.colorspace = mode;
        // With external memory libwebp writes into the given rows and allocates no output of its
        // own. It compares stride and size with the picture's dimensions and returns an error if
        // the rows do not fit.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = into.data();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = into.size();
        const VP8StatusCode status = WebPDecode(bytes_.data(), bytes_.size(), &config);
        // Memory marked external is not freed by this call, so `into` remains the caller's.
        WebPFreeDecBuffer(&config.output);
        return status;
    }

    // Pixels that need nothing but reordering go straight into the BMP rows, flipped by libwebp.
    bool DecodeStraightToRows(std::span<std::uint8_t> out, std::size_t stride, pixels::PictureError* error) const {
        // BMP stores a 24-bit pixel as blue, green, red, hence MODE_BGR here, while the slower way
        // decodes to RGB and leaves the reordering to WriteBmpRows.
        const VP8StatusCode status = DecodeStillInto(MODE_BGR, true, out, stride);
        return status == VP8_STATUS_OK || Fail(status, error);
    }

    bool DecodeStill(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                     pixels::PictureError* error) const {
        const int channels = info_.hasAlpha ? 4 : 3;
        // The temporary rows are packed without padding: a picture 101 pixels wide takes 303 bytes
        // a row, or 404 with alpha. ToSrgb relies on this, as it treats the picture as one run of
        // pixels.
        const std::size_t rowBytes = std::size_t{info_.width} * channels;
        std::vector<std::uint8_t> decoded(rowBytes * info_.height);
        const VP8StatusCode status = DecodeStillInto(info_.hasAlpha ? MODE_RGBA : MODE_RGB, false, decoded, rowBytes);
        if (status != VP8_STATUS_OK) return Fail(status, error);
        // Colours are converted before Write, since that is the step that receives the background;
        // afterwards the background would go through the profile as well.
        ToSrgb(decoded.data(), channels);
        Write(decoded.data(), rowBytes, channels, request, out, stride);
        return true;
    }

    // The animation decoder composites the first frame on a transparent canvas, as a viewer shows it.
    bool DecodeFirstFrame(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                          pixels::PictureError* error) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return Fail(VP8_STATUS_INVALID_PARAM, error);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        // WebPData only points at bytes_, and the animation decoder reads through it until it is
        // deleted, so bytes_ must not change in between.
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        if (decoder == nullptr) return Fail(AnimationFault(), error);
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        WebPAnimInfo animation{};
        // The order matters. ToSrgb and Write walk the canvas by info_'s width and height, so a
        // canvas of another size is refused before a frame is asked for.
        const bool decoded = WebPAnimDecoderGetInfo(decoder, &animation) &&
                             animation.canvas_width == info_.width && animation.canvas_height == info_.height &&
                             WebPAnimDecoderGetNext(decoder, &canvas, &timestamp);
        if (decoded) {
            // The canvas belongs to the animation decoder and goes away with it, so conversion and
            // writing both come before the delete. Changing it in place disturbs nothing, because
            // no second frame is built on it.
            ToSrgb(canvas, 4);
            Write(canvas, std::size_t{info_.width} * 4, 4, request, out, stride);
        }
        WebPAnimDecoderDelete(decoder);
        return decoded || Fail(AnimationFault(), error);
    }

    // Why the animation decoder refused: the demuxer tells a file that ends early from a damaged one.
    VP8StatusCode AnimationFault() const {
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // The partial demuxer also accepts data that stops early and reports how far it got.
        // Either header state means more bytes were expected. A file that parses completely but
        // was still refused, for example over its canvas size, counts as a bitstream error.
        // Deleting a null demuxer is allowed.
        WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
        WebPDemuxDelete(demux);
        return state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER ? VP8_STATUS_NOT_ENOUGH_DATA
                                                                                      : VP8_STATUS_BITSTREAM_ERROR;
    }

    // Converts in place, with the same memory as source and destination. A profile that yields no
    // transform leaves the pixels as they were decoded, and the picture is still delivered.
    void ToSrgb(std::uint8_t* pixels, int channels) const {
        if (profile_.empty()) return;
        if (std::unique_ptr<ColourTransform> transform = ColourTransform::FromProfile(profile_, channels))
            transform->Apply(pixels, pixels, std::size_t{info_.width} * info_.height);
    }

    void Write(const std::uint8_t* pixels, std::size_t rowBytes, int channels, const DecodeRequest& request,
               std::span<std::uint8_t> out, std::size_t stride) const {
        const DecodedRows rows{pixels, rowBytes, info_.width, info_.height, channels};
        WriteBmpRows(rows, 1, request.region, request.background, out, stride);
    }

    // The result is false in every case, so callers can return it directly or put it after `||`.
    // The error pointer may be null.
    static bool Fail(VP8StatusCode status, pixels::PictureError* error) {
        if (error != nullptr) *error = WebPStatusError(status);
        return false;
    }

    std::vector<std::uint8_t> bytes_;
    bool animated_;
    // Empty means that no conversion is needed, which also helps decide whether Decode may take
    // the short way.
    std::vector<std::uint8_t> profile_;
};

// The ICCP chunk's bytes, or none. The demuxer reads only whole files; one that ends early has no
// profile here and fails when its pixels are decoded.
std::vector<std::uint8_t> IccProfile(std::span<const std::uint8_t> file) {
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    std::vector<std::uint8_t> profile;
    WebPChunkIterator chunk;
    // The iterator is filled only when WebPDemuxGetChunk succeeds, so it is read and released only
    // inside this branch. Chunk numbers start at 1.
    if (demux != nullptr && (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
        WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // The chunk's bytes lie inside `file`, so they are copied out to let the profile outlive
        // it.
        profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return profile;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenWebP(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    WebPBitstreamFeatures features;
    // This reads only the headers, so the size limits are checked before the profile or the file
    // is copied.
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) {
        if (error != nullptr) *error = WebPStatusError(status);
        return nullptr;
    }
    if (!WithinPictureLimits(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                             error))
        return nullptr;
    PictureInfo info;
    info.format = Format::WebP;
    info.width = static_cast<std::uint32_t>(features.width);
    info.height = static_cast<std::uint32_t>(features.height);
    info.hasAlpha = features.has_alpha != 0;
    // The profile and the copy of the file are the large allocations here; running out of memory
    // for them becomes an ordinary error result.
    try {
        std::vector<std::uint8_t> profile = IccProfile(file);
        info.hasColourProfile = !profile.empty();
        return std::make_unique<WebPDecoder>(std::vector<std::uint8_t>(file.begin(), file.end()), info,
                                             features.has_animation != 0, std::move(profile));
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return nullptr;
    }
}

}  // namespace formats
