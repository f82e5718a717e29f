// WebP pictures through libwebp: lossy, lossless, with or without alpha, and the first frame of an
// animation as the animation shows it (on a transparent canvas, as the demux library's animation decoder
// shows its first frame). An ICCP chunk is converted to sRGB.
//
// A part of the picture is decoded alone through libwebp's cropping, with a few pixels round it so that
// the colours at its edges are the whole picture's (lossy chroma is upsampled from its neighbours); an
// animation's canvas outside its first frame costs nothing. libwebp gives a picture's rows only into
// memory of the whole decoded part (its incremental decoder too: a lossless picture whose codes take no
// bits comes whole from one call), so a shrink holds the picture once, at 3 bytes a pixel (4 with alpha),
// but for a lossless picture of a few colours, which libwebp holds packed, and which goes a slab at a time.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/checked_decoder.h"
#include "formats/decoders.h"
#include "formats/output_rows.h"

namespace formats {

namespace {

pixels::PictureError WebPStatusError(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: return {pixels::PictureErrorCode::Damaged, "the WebP data ends early"};
        case VP8_STATUS_OUT_OF_MEMORY: return pixels::OutOfMemoryError();
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return {pixels::PictureErrorCode::Unsupported, "it uses a WebP feature the library does not read"};
        default: return {pixels::PictureErrorCode::Damaged, "the WebP data is damaged"};
    }
}

// Pixels decoded round a cropped part on each side: lossy chroma is upsampled from the samples on both sides
// of a pixel, and libwebp starts a crop on an even column and row, where it mirrors the samples instead.
constexpr std::uint32_t kCropMargin = 2;
// What a shrink of a lossless picture holds of its decoded rows at once.
constexpr std::uint64_t kSlabBytes = std::uint64_t{64} << 20;

// What a decoding reads: the still picture, or an animation's first frame, and where it lies on the picture.
struct Layer {
    Region place;
    const std::uint8_t* data = nullptr;  // its bitstream: the whole file for a still picture
    std::size_t size = 0;
};

// The decoded pixels of a part of the picture (RGB or RGBA, straight alpha, in sRGB), `at` their top-left.
struct Part {
    Region place;  // on the picture; empty when the request lies outside the layer
    std::vector<std::uint8_t> pixels;
    std::uint8_t* at = nullptr;
    std::size_t stride = 0;
};

class WebPDecoder final : public CheckedDecoder {
public:
    WebPDecoder(std::vector<std::uint8_t> bytes, const PictureInfo& info, bool animated,
                std::vector<std::uint8_t> profile)
        : CheckedDecoder(info), bytes_(std::move(bytes)), animated_(animated), profile_(std::move(profile)) {}

    // The request's part is decoded once and its bands written from it. A lossless picture of a few colours
    // larger than a slab is decoded a slab of rows at a time instead: libwebp holds its pixels packed, far
    // smaller than their decoded rows, and decodes the rows above a slab again for each (cheaply, packed).
    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override {
        if (!RegionInside(*this, request, error)) return false;
        try {
            Layer layer;
            if (!FindLayer(&layer, error)) return false;
            const Region wanted = Requested(request);
            const std::uint64_t rowBytes = std::uint64_t{wanted.width} * Channels();
            const bool inSlabs = rowBytes * wanted.height > kSlabBytes && HeldPacked(layer);
            const std::uint32_t slabRows = inSlabs ? static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kSlabBytes / rowBytes))
                                                   : wanted.height;
            Part part;
            std::uint32_t partEnd = wanted.y;  // the picture row below the rows decoded so far
            const BandWriter write = [&](const Region& band, std::uint8_t* rows, std::size_t stride,
                                         pixels::PictureError* why) {
                for (std::uint32_t row = 0; row < band.height; ++row) {
                    const std::uint32_t y = band.y + row;
                    if (y >= partEnd) {
                        partEnd = std::min(y + slabRows, wanted.y + wanted.height);
                        part = Part{};
                        if (!DecodeLayerPart(layer, Region{wanted.x, y, wanted.width, partEnd - y}, &part, why)) return false;
                    }
                    WriteRows(part, request.background, Region{band.x, y, band.width, 1},
                              rows + std::size_t{band.height - 1 - row} * stride, stride);
                }
                return true;
            };
            return DecodeBandByBand(*this, request, bandRows, sink, write, error);
        } catch (const std::bad_alloc&) {
            if (error != nullptr) *error = pixels::OutOfMemoryError();
            return false;
        }
    }

private:
    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        if (!animated_ && !info_.hasAlpha && profile_.empty() && request.region.Empty())
            return DecodeStraightToRows(out, stride, error);
        Part part;
        if (!DecodeRequested(request, &part, error)) return false;
        WriteRows(part, request.background, Requested(request), out.data(), stride);
        return true;
    }

    Region Requested(const DecodeRequest& request) const {
        return request.region.Empty() ? Region{0, 0, info_.width, info_.height} : request.region;
    }

    // libwebp's decode of a still picture into memory of ours, its rows `stride` bytes apart.
    VP8StatusCode DecodeStillInto(WEBP_CSP_MODE mode, bool flip, std::span<std::uint8_t> into, std::size_t stride) const {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
        config.options.flip = flip ? 1 : 0;
        config.output.colorspace = mode;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = into.data();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = into.size();
        const VP8StatusCode status = WebPDecode(bytes_.data(), bytes_.size(), &config);
        WebPFreeDecBuffer(&config.output);
        return status;
    }

    // Pixels that need nothing but reordering go straight into the BMP rows, flipped by libwebp.
    bool DecodeStraightToRows(std::span<std::uint8_t> out, std::size_t stride, pixels::PictureError* error) const {
        const VP8StatusCode status = DecodeStillInto(MODE_BGR, true, out, stride);
        return status == VP8_STATUS_OK || Fail(status, error);
    }

    // The layer a decoding reads: the still picture, or the animation's first frame (which the animation
    // decoder places on a transparent canvas, decoded as it is, never blended).
    bool FindLayer(Layer* layer, pixels::PictureError* error) const {
        if (!animated_) {
            *layer = {Region{0, 0, info_.width, info_.height}, bytes_.data(), bytes_.size()};
            return true;
        }
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPDemuxer* demux = WebPDemux(&data);
        WebPIterator frame;
        const bool found = demux != nullptr && WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH) == info_.width &&
                           WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT) == info_.height &&
                           WebPDemuxGetFrame(demux, 1, &frame);
        if (found) {
            *layer = {Region{static_cast<std::uint32_t>(frame.x_offset), static_cast<std::uint32_t>(frame.y_offset),
                             static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)},
                      frame.fragment.bytes, frame.fragment.size};
            WebPDemuxReleaseIterator(&frame);
        }
        WebPDemuxDelete(demux);
        // The frame lies inside the canvas: the demuxer refuses a file whose frames do not.
        return (found && !layer->place.Empty() && layer->place.x + layer->place.width <= info_.width &&
                layer->place.y + layer->place.height <= info_.height) ||
               Fail(AnimationFault(), error);
    }

    // Whether libwebp's lossless decoder holds the layer's pixels packed: its first transform is a colour
    // table of at most 16 colours, so that 2 to 8 pixels share one of its 4-byte pixels.
    bool HeldPacked(const Layer& layer) const {
        const std::uint8_t* chunk = layer.data;
        std::size_t size = layer.size;
        WebPIterator frame;
        WebPDemuxer* demux = nullptr;
        if (!animated_) {
            const WebPData data{bytes_.data(), bytes_.size()};
            demux = WebPDemux(&data);
            if (demux == nullptr || !WebPDemuxGetFrame(demux, 1, &frame)) {
                WebPDemuxDelete(demux);
                return false;
            }
            chunk = frame.fragment.bytes;
            size = frame.fragment.size;
            WebPDemuxReleaseIterator(&frame);
            WebPDemuxDelete(demux);
        }
        // The chunk's header, the signature and sizes (40 bits), then: a transform (1 bit), its kind (2 bits,
        // 3 for a colour table) and the colours less one (8 bits), each read from the low bit up.
        constexpr std::size_t kBitstream = 8;
        if (size < kBitstream + 7 || std::memcmp(chunk, "VP8L", 4) != 0) return false;
        auto bits = [&](int first, int count) {
            unsigned value = 0;
            for (int i = 0; i < count; ++i) {
                const int bit = first + i;
                value |= ((chunk[kBitstream + bit / 8] >> (bit % 8)) & 1u) << i;
            }
            return value;
        };
        return bits(40, 1) == 1 && bits(41, 2) == 3 && bits(43, 8) + 1 <= 16;
    }

    // RGBA for an animation's frame or a picture with alpha, else RGB.
    int Channels() const { return animated_ || info_.hasAlpha ? 4 : 3; }

    bool DecodeRequested(const DecodeRequest& request, Part* part, pixels::PictureError* error) const {
        Layer layer;
        return FindLayer(&layer, error) && DecodeLayerPart(layer, Requested(request), part, error);
    }

    // The part of the layer under `wanted`, decoded and brought to sRGB.
    bool DecodeLayerPart(const Layer& layer, const Region& wanted, Part* part, pixels::PictureError* error) const {
        const Region on = layer.place;
        const std::uint32_t left = std::max(wanted.x, on.x), top = std::max(wanted.y, on.y);
        const std::uint32_t right = std::min(wanted.x + wanted.width, on.x + on.width),
                            bottom = std::min(wanted.y + wanted.height, on.y + on.height);
        if (left >= right || top >= bottom) return true;  // nothing of the layer is asked for
        part->place = {left, top, right - left, bottom - top};
        // In the layer's own pixels: what is wanted, and what is decoded round it.
        const Region inside{left - on.x, top - on.y, right - left, bottom - top};
        const bool whole = inside.width == on.width && inside.height == on.height;
        const std::uint32_t cropLeft = whole || inside.x < kCropMargin ? 0 : (inside.x - kCropMargin) & ~1u;
        const std::uint32_t cropTop = whole || inside.y < kCropMargin ? 0 : (inside.y - kCropMargin) & ~1u;
        const std::uint32_t cropRight = whole ? on.width : std::min(on.width, inside.x + inside.width + kCropMargin);
        const std::uint32_t cropBottom = whole ? on.height : std::min(on.height, inside.y + inside.height + kCropMargin);

        const int channels = Channels();
        const std::size_t stride = std::size_t{cropRight - cropLeft} * channels;
        part->pixels.resize(stride * (cropBottom - cropTop));
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return Fail(VP8_STATUS_INVALID_PARAM, error);
        if (!whole) {
            config.options.use_cropping = 1;
            config.options.crop_left = static_cast<int>(cropLeft);
            config.options.crop_top = static_cast<int>(cropTop);
            config.options.crop_width = static_cast<int>(cropRight - cropLeft);
            config.options.crop_height = static_cast<int>(cropBottom - cropTop);
        }
        config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = part->pixels.data();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = part->pixels.size();
        const VP8StatusCode status = WebPDecode(layer.data, layer.size, &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) return Fail(animated_ ? AnimationFault() : status, error);
        part->stride = stride;
        part->at = part->pixels.data() + std::size_t{inside.y - cropTop} * stride + std::size_t{inside.x - cropLeft} * channels;
        ToSrgb(*part, channels);
        return true;
    }

    // Why the animation decoder refused: the demuxer tells a file that ends early from a damaged one.
    VP8StatusCode AnimationFault() const {
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
        WebPDemuxDelete(demux);
        return state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER ? VP8_STATUS_NOT_ENOUGH_DATA
                                                                                      : VP8_STATUS_BITSTREAM_ERROR;
    }

    void ToSrgb(Part& part, int channels) const {
        if (profile_.empty()) return;
        std::unique_ptr<ColourTransform> transform = ColourTransform::FromProfile(profile_, channels);
        if (transform == nullptr) return;
        for (std::uint32_t row = 0; row < part.place.height; ++row) {
            std::uint8_t* pixels = part.at + row * part.stride;
            transform->Apply(pixels, pixels, part.place.width);
        }
    }

    // `rows` of the picture as BMP rows: the part's pixels composited over the background, the background
    // elsewhere (an animation's canvas outside its frame is transparent).
    void WriteRows(const Part& part, pixels::Rgb background, const Region& rows, std::uint8_t* out,
                   std::size_t stride) const {
        const int channels = Channels();
        for (std::uint32_t row = 0; row < rows.height; ++row) {
            const std::uint32_t y = rows.y + row;
            std::uint8_t* bgr = out + std::size_t{rows.height - 1 - row} * stride;
            const bool covered = !part.place.Empty() && y >= part.place.y && y - part.place.y < part.place.height;
            const std::uint32_t right = rows.x + rows.width;
            const std::uint32_t first = covered ? std::clamp(part.place.x, rows.x, right) : right;
            const std::uint32_t end = covered ? std::clamp(part.place.x + part.place.width, first, right) : right;
            auto fill = [&](std::uint32_t from, std::uint32_t to) {
                for (std::uint8_t* pixel = bgr + std::size_t{from - rows.x} * 3; from < to; ++from, pixel += 3) {
                    pixel[0] = background.blue;
                    pixel[1] = background.green;
                    pixel[2] = background.red;
                }
            };
            fill(rows.x, first);
            if (first < end)
                CompositeRow(part.at + std::size_t{y - part.place.y} * part.stride + std::size_t{first - part.place.x} * channels,
                             end - first, channels, background, bgr + std::size_t{first - rows.x} * 3);
            fill(end, right);
        }
    }

    static bool Fail(VP8StatusCode status, pixels::PictureError* error) {
        if (error != nullptr) *error = WebPStatusError(status);
        return false;
    }

    std::vector<std::uint8_t> bytes_;
    bool animated_;
    std::vector<std::uint8_t> profile_;
};

// The canvas a VP8X chunk declares (its sizes take 24 bits each), which libwebp refuses before anything
// else when it is past its own limit: read here for the reason. False when the file has none.
bool ExtendedCanvas(std::span<const std::uint8_t> file, std::uint64_t* width, std::uint64_t* height) {
    constexpr std::size_t kChunk = 12, kSizes = kChunk + 8 + 4;
    if (file.size() < kSizes + 6 || std::memcmp(file.data() + kChunk, "VP8X", 4) != 0) return false;
    auto side = [&](std::size_t at) {
        return 1 + (std::uint64_t{file[at]} | std::uint64_t{file[at + 1]} << 8 | std::uint64_t{file[at + 2]} << 16);
    };
    *width = side(kSizes);
    *height = side(kSizes + 3);
    return true;
}

// The ICCP chunk's bytes, or none. The demuxer reads only whole files; one that ends early has no
// profile here and fails when its pixels are decoded.
std::vector<std::uint8_t> IccProfile(std::span<const std::uint8_t> file) {
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    std::vector<std::uint8_t> profile;
    WebPChunkIterator chunk;
    if (demux != nullptr && (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
        WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return profile;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenWebP(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    std::uint64_t canvasWidth = 0, canvasHeight = 0;
    if (status != VP8_STATUS_OK && ExtendedCanvas(file, &canvasWidth, &canvasHeight) &&
        !WithinPictureLimits(canvasWidth, canvasHeight, error))
        return nullptr;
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
