// WebP pictures through libwebp: lossy, lossless, with or without alpha, and the first frame of an
// animation as the animation shows it (on a transparent canvas, as the demux library's animation decoder
// shows its first frame). An ICCP chunk is converted to sRGB.
//
// A part of the picture is decoded alone through libwebp's cropping, with a few pixels round it so that
// the colours at its edges are the whole picture's (lossy chroma is upsampled from its neighbours); an
// animation's canvas outside its first frame costs nothing. libwebp gives a picture's rows only into
// memory of the whole decoded part (its incremental decoder too: a lossless picture whose codes take no
// bits comes whole from one call), so a shrink holds the picture once at its own depth: a lossy picture
// as its luma and half-sized chroma (and alpha), whose colours are made a band at a time by libwebp's own
// upsampling; a lossless one decoded, but for a lossless picture of a few colours, which libwebp holds
// packed, and which goes a slab at a time.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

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

// Pixels decoded round a cropped part on each side: lossy chroma is upsampled from the samples on both sides
// of a pixel, and libwebp starts a crop on an even column and row, where it mirrors the samples instead.
constexpr std::uint32_t kCropMargin = 2;
// What a shrink of a lossless picture holds of its decoded rows at once.
constexpr std::uint64_t kSlabBytes = std::uint64_t{64} << 20;
// What a shrink of a lossy picture makes of its colours at once.
constexpr std::uint64_t kColouredBytes = std::uint64_t{4} << 20;

// What a decoding reads: the still picture, or an animation's first frame, and where it lies on the picture.
struct Layer {
    Region place;
    const std::uint8_t* data = nullptr;  // its bitstream: the whole file for a still picture
    std::size_t size = 0;
    bool lossy = true, alpha = true;  // as its bitstream says (both when it cannot be told)
};

// The decoded pixels of a part of the picture (RGB or RGBA, straight alpha, in sRGB), `at` their top-left.
struct Part {
    Region place;  // on the picture; empty when the request lies outside the layer
    std::vector<std::uint8_t> pixels;
    std::uint8_t* at = nullptr;
    std::size_t stride = 0;
};

// A lossy part decoded at its own depth, for its colours to be made a band at a time: the luma, the chroma
// at half the columns and rows, and the alpha when the layer has one.
struct YuvPart {
    Region place;    // the part asked for, on the picture
    Region decoded;  // what was decoded round it, on the picture: it starts on an even column and row
    std::vector<std::uint8_t> planes;
    std::uint8_t *y = nullptr, *u = nullptr, *v = nullptr, *a = nullptr;
    int yStride = 0, uvStride = 0;
};

// What a decoding of the layer's part under `wanted` decodes: the part, on the picture, and round it the
// crop libwebp decodes, in the layer's own pixels. A lossy layer with alpha is cropped from its first row:
// libwebp decodes its alpha a row out of place in a crop that starts below it. False when the layer has
// nothing under it.
bool CropFor(const Layer& of, const Region& wanted, Region* place, Region* crop) {
    const Region& layer = of.place;
    const std::uint32_t left = std::max(wanted.x, layer.x), top = std::max(wanted.y, layer.y);
    const std::uint32_t right = std::min(wanted.x + wanted.width, layer.x + layer.width),
                        bottom = std::min(wanted.y + wanted.height, layer.y + layer.height);
    if (left >= right || top >= bottom) return false;
    *place = {left, top, right - left, bottom - top};
    const Region inside{left - layer.x, top - layer.y, right - left, bottom - top};
    if (inside.width == layer.width && inside.height == layer.height) {
        *crop = {0, 0, layer.width, layer.height};
        return true;
    }
    const std::uint32_t cropLeft = inside.x < kCropMargin ? 0 : (inside.x - kCropMargin) & ~1u;
    const std::uint32_t cropTop = inside.y < kCropMargin || (of.lossy && of.alpha) ? 0 : (inside.y - kCropMargin) & ~1u;
    const std::uint32_t cropRight = std::min(layer.width, inside.x + inside.width + kCropMargin);
    const std::uint32_t cropBottom = std::min(layer.height, inside.y + inside.height + kCropMargin);
    *crop = {cropLeft, cropTop, cropRight - cropLeft, cropBottom - cropTop};
    return true;
}

// libwebp's options for decoding `crop` of a layer `layer` large.
void SetCrop(const Region& layer, const Region& crop, WebPDecoderConfig* config) {
    if (crop.width == layer.width && crop.height == layer.height) return;
    config->options.use_cropping = 1;
    config->options.crop_left = static_cast<int>(crop.x);
    config->options.crop_top = static_cast<int>(crop.y);
    config->options.crop_width = static_cast<int>(crop.width);
    config->options.crop_height = static_cast<int>(crop.height);
}

class WebPDecoder final : public CheckedDecoder {
public:
    // The decoder keeps its own copy of the file, so the caller's span need not outlive the open
    // call.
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
            if (layer.lossy) return DecodeLossyBands(request, layer, bandRows, sink, error);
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
    // A lossy layer's part at its own depth, its colours made a few rows at a time for the bands.
    bool DecodeLossyBands(const DecodeRequest& request, const Layer& layer, std::uint32_t bandRows,
                          const BandSink& sink, pixels::PictureError* error) const {
        YuvPart yuv;
        if (!DecodeYuv(layer, Requested(request), &yuv, error)) return false;
        const std::uint32_t chunkRows = static_cast<std::uint32_t>(
            std::max<std::uint64_t>(1, kColouredBytes / (std::uint64_t{std::max<std::uint32_t>(yuv.decoded.width, 1)} * 4)));
        Part coloured;
        const BandWriter write = [&](const Region& band, std::uint8_t* rows, std::size_t stride, pixels::PictureError* why) {
            for (std::uint32_t row = 0; row < band.height; ++row) {
                const std::uint32_t y = band.y + row;
                const bool inPart = !yuv.place.Empty() && y >= yuv.place.y && y - yuv.place.y < yuv.place.height;
                const bool made = !coloured.place.Empty() && y >= coloured.place.y &&
                                  y - coloured.place.y < coloured.place.height;
                if (inPart && !made && !Colour(yuv, y, chunkRows, &coloured, why)) return false;
                WriteRows(inPart ? coloured : Part{}, request.background, Region{band.x, y, band.width, 1},
                          rows + std::size_t{band.height - 1 - row} * stride, stride);
            }
            return true;
        };
        return DecodeBandByBand(*this, request, bandRows, sink, write, error);
    }

    // The luma, chroma and alpha of the layer's part under `wanted`, decoded round it as DecodeLayerPart
    // decodes its colours.
    bool DecodeYuv(const Layer& layer, const Region& wanted, YuvPart* yuv, pixels::PictureError* error) const {
        const bool alpha = layer.alpha;
        Region crop;
        if (!CropFor(layer, wanted, &yuv->place, &crop)) return true;
        yuv->decoded = {layer.place.x + crop.x, layer.place.y + crop.y, crop.width, crop.height};
        const std::size_t lumaBytes = std::size_t{crop.width} * crop.height;
        const std::uint32_t chromaWidth = (crop.width + 1) / 2, chromaHeight = (crop.height + 1) / 2;
        const std::size_t chromaBytes = std::size_t{chromaWidth} * chromaHeight;
        yuv->planes.resize(lumaBytes + 2 * chromaBytes + (alpha ? lumaBytes : 0));
        yuv->y = yuv->planes.data();
        yuv->u = yuv->y + lumaBytes;
        yuv->v = yuv->u + chromaBytes;
        yuv->a = alpha ? yuv->v + chromaBytes : nullptr;
        yuv->yStride = static_cast<int>(crop.width);
        yuv->uvStride = static_cast<int>(chromaWidth);
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return Fail(VP8_STATUS_INVALID_PARAM, error);
        SetCrop(layer.place, crop, &config);
        config.output.colorspace = alpha ? MODE_YUVA : MODE_YUV;
        config.output.is_external_memory = 1;
        WebPYUVABuffer& planes = config.output.u.YUVA;
        planes = {yuv->y, yuv->u, yuv->v, yuv->a, yuv->yStride, yuv->uvStride, yuv->uvStride, yuv->yStride,
                  lumaBytes, chromaBytes, chromaBytes, alpha ? lumaBytes : 0};
        const VP8StatusCode status = WebPDecode(layer.data, layer.size, &config);
        WebPFreeDecBuffer(&config.output);
        return status == VP8_STATUS_OK || Fail(animated_ ? AnimationFault() : status, error);
    }

    // The colours of `count` rows of the part from picture row `top`, made by libwebp's own upsampling of
    // the rows round them (a row made at the edge of what it is given takes its chroma from one side only,
    // unlike the same row of the whole picture), brought to sRGB.
    bool Colour(const YuvPart& yuv, std::uint32_t top, std::uint32_t count, Part* coloured,
                pixels::PictureError* error) const {
        count = std::min(count, yuv.place.y + yuv.place.height - top);
        const std::uint32_t first = yuv.decoded.y, end = yuv.decoded.y + yuv.decoded.height;
        const std::uint32_t from = first + ((top - std::min(top - first, kCropMargin) - first) & ~1u);
        const std::uint32_t to = std::min(end, top + count + kCropMargin);
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return Fail(VP8_STATUS_INVALID_PARAM, error);
        picture.use_argb = 0;
        picture.colorspace = yuv.a != nullptr ? WEBP_YUV420A : WEBP_YUV420;
        picture.width = static_cast<int>(yuv.decoded.width);
        picture.height = static_cast<int>(to - from);
        const std::size_t skipped = from - first;  // even: the chroma rows start with the luma's
        picture.y = yuv.y + skipped * yuv.yStride;
        picture.u = yuv.u + skipped / 2 * yuv.uvStride;
        picture.v = yuv.v + skipped / 2 * yuv.uvStride;
        picture.a = yuv.a != nullptr ? yuv.a + skipped * yuv.yStride : nullptr;
        picture.y_stride = yuv.yStride;
        picture.uv_stride = yuv.uvStride;
        picture.a_stride = yuv.yStride;
        if (!WebPPictureYUVAToARGB(&picture)) {
            WebPPictureFree(&picture);
            return Fail(VP8_STATUS_OUT_OF_MEMORY, error);
        }
        const int channels = Channels();
        coloured->place = {yuv.place.x, top, yuv.place.width, count};
        coloured->stride = std::size_t{yuv.place.width} * channels;
        coloured->pixels.resize(coloured->stride * count);
        coloured->at = coloured->pixels.data();
        for (std::uint32_t row = 0; row < count; ++row) {
            const std::uint32_t* argb = picture.argb + std::size_t{top + row - from} * static_cast<std::size_t>(picture.argb_stride) +
                                        (yuv.place.x - yuv.decoded.x);
            std::uint8_t* to8 = coloured->at + row * coloured->stride;
            for (std::uint32_t x = 0; x < yuv.place.width; ++x, to8 += channels) {
                const std::uint32_t pixel = argb[x];
                to8[0] = static_cast<std::uint8_t>(pixel >> 16);
                to8[1] = static_cast<std::uint8_t>(pixel >> 8);
                to8[2] = static_cast<std::uint8_t>(pixel);
                if (channels == 4) to8[3] = static_cast<std::uint8_t>(pixel >> 24);
            }
        }
        WebPPictureFree(&picture);  // its colours; the planes are the part's
        ToSrgb(*coloured, channels);
        return true;
    }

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

    // The layer a decoding reads: the still picture, or the animation's first frame (which the animation
    // decoder places on a transparent canvas, decoded as it is, never blended).
    bool FindLayer(Layer* layer, pixels::PictureError* error) const {
        if (!FindPlace(layer, error)) return false;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(layer->data, layer->size, &features) == VP8_STATUS_OK) {
            layer->lossy = features.format != 2;
            layer->alpha = features.has_alpha != 0;
        }
        return true;
    }

    bool FindPlace(Layer* layer, pixels::PictureError* error) const {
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
        Region crop;
        if (!CropFor(layer, wanted, &part->place, &crop)) return true;  // nothing of the layer is asked for
        const int channels = Channels();
        const std::size_t stride = std::size_t{crop.width} * channels;
        part->pixels.resize(stride * crop.height);
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return Fail(VP8_STATUS_INVALID_PARAM, error);
        SetCrop(layer.place, crop, &config);
        config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = part->pixels.data();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = part->pixels.size();
        const VP8StatusCode status = WebPDecode(layer.data, layer.size, &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) return Fail(animated_ ? AnimationFault() : status, error);
        part->stride = stride;
        part->at = part->pixels.data() + std::size_t{part->place.y - layer.place.y - crop.y} * stride +
                   std::size_t{part->place.x - layer.place.x - crop.x} * channels;
        ToSrgb(*part, channels);
        return true;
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
