// PNG through libspng: every colour type and depth as RGB8, or RGBA8 when the picture has transparency;
// a picture stored row after row is decoded a row at a time straight into the caller's rows, and only
// down to the region's last row.
#include <spng.h>

#include <new>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/decoders.h"
#include "formats/orientation.h"
#include "formats/output_rows.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

// No side of a picture within the program's limits is longer than its pixel count.
constexpr std::uint32_t kMaxSide = static_cast<std::uint32_t>(pixels::kMaxPicturePixels);
// The chunks libspng keeps besides the pixels (a profile, text, EXIF): one at most 16 MiB, all 64 MiB.
constexpr std::size_t kMaxChunkBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxKeptChunkBytes = std::size_t{64} << 20;

// Turns a libspng code into the reason a caller sees. Callers pass codes other than 0; SPNG_EOI,
// which marks the last row and is no failure, has to be filtered out before it gets here, or it
// would be reported as damage by the default case.
pixels::PictureError PngError(int code) {
    switch (code) {
        case SPNG_ECHUNK_CRC: return {pixels::PictureErrorCode::Damaged, "PNG checksum mismatch"};
        case SPNG_IO_EOF:
        case SPNG_IO_ERROR:
        case SPNG_EIO:
        case SPNG_EOF:
        case SPNG_EIDAT_TOO_SHORT: return {pixels::PictureErrorCode::Damaged, "the PNG data ends early"};
        case SPNG_EMEM: return pixels::OutOfMemoryError();
        // Reported as too large rather than damaged, because the file may be valid and only
        // exceeds the chunk limits that Start sets.
        case SPNG_ECHUNK_LIMITS:
            return {pixels::PictureErrorCode::TooLarge, "the PNG file's extra data is larger than the program reads"};
        default:
            return {pixels::PictureErrorCode::Damaged, std::string("the PNG file is damaged (") + spng_strerror(code) + ")"};
    }
}

// A libspng decoding context over the file's bytes, freed with it.
struct PngReader {
    // Null when memory runs out; Start checks for that before using it.
    spng_ctx* context = spng_ctx_new(0);

    PngReader() = default;
    // Copying is ruled out because two readers would free the same context.
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { spng_ctx_free(context); }

    // Must succeed before the context is used for anything else, so that the limits are in place
    // before libspng reads a chunk. The first code other than 0 skips the remaining steps and is
    // the one reported; a null context is turned into SPNG_EMEM and so reads as out of memory.
    bool Start(std::span<const std::uint8_t> file, pixels::PictureError* error) {
        int code = context == nullptr ? SPNG_EMEM : spng_set_png_buffer(context, file.data(), file.size());
        if (code == 0) code = spng_set_image_limits(context, kMaxSide, kMaxSide);
        if (code == 0) code = spng_set_chunk_limits(context, kMaxChunkBytes, kMaxKeptChunkBytes);
        return Succeeded(code, error);
    }
    // Leaves the error untouched on success, and accepts a null error when the caller wants no
    // reason.
    static bool Succeeded(int code, pixels::PictureError* error) {
        if (code == 0) return true;
        if (error != nullptr) *error = PngError(code);
        return false;
    }
};

// 0 when the chunk is there, SPNG_ECHUNKAVAIL when it is not, another code when the file is damaged.
bool ChunkThere(int code, bool* there, pixels::PictureError* error) {
    *there = code == 0;
    // An absent chunk counts as success with `there` false, so Open can chain these calls with ||
    // and give up only on a real failure.
    return code == SPNG_ECHUNKAVAIL || PngReader::Succeeded(code, error);
}

// Open reads the header and the colour chunks once and keeps just the conclusions. Each decoding
// then starts a new PngReader over the same bytes, since a libspng context goes through its image
// once.
class PngDecoder final : public PictureDecoder {
public:
    static std::unique_ptr<PictureDecoder> Open(std::span<const std::uint8_t> file, pixels::PictureError* error);

    const PictureInfo& Info() const override { return info_; }
    bool DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                    pixels::PictureError* error) override;
    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override;

private:
    // The rows of the request's region in order, each composited into where rowAt says, rowDone after each
    // (false stops); for a picture stored row after row, upright.
    bool DecodeRowsInOrder(PngReader& reader, const DecodeRequest& request,
                           const std::function<std::uint8_t*(std::uint32_t)>& rowAt,
                           const std::function<bool(std::uint32_t)>& rowDone, pixels::PictureError* error);

public:

private:
    explicit PngDecoder(std::span<const std::uint8_t> file) : file_(file) {}
    // Has to agree with the libspng format chosen when decoding (RGBA8 for 4, RGB8 for 3), as row
    // sizes and pixel offsets are computed from it.
    int Channels() const { return info_.hasAlpha ? 4 : 3; }
    // `count` decoded pixels (RGB or RGBA) converted to sRGB in place.
    void ToSrgb(std::uint8_t* pixels, std::uint32_t count);

    std::span<const std::uint8_t> file_;
    PictureInfo info_;
    // The size as stored, before orientation. Buffers for libspng's rows are sized by it, while
    // info_ holds the upright size: a 4000 x 3000 picture with orientation 6 is 3000 x 4000 there.
    std::uint32_t storedWidth_ = 0, storedHeight_ = 0;
    bool interlaced_ = false;
    // Without SPNG_DECODE_TRNS libspng would ignore a tRNS chunk and give opaque pixels. Open may
    // add the gamma flag.
    int decodeFlags_ = SPNG_DECODE_TRNS;
    // Null when there is nothing to convert; the decoding methods test this before calling ToSrgb.
    std::unique_ptr<ColourTransform> transform_;
    bool greyTransform_ = false;  // a grey profile: the transform takes one channel
    // Scratch for ToSrgb, kept between calls so that a row-by-row decoding does not allocate for
    // each row. As they are shared, one decoder must not run two decodings at once.
    std::vector<std::uint8_t> grey_, greyAsRgb_;
};

std::unique_ptr<PictureDecoder> PngDecoder::Open(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    PngReader reader;
    if (!reader.Start(file, error)) return nullptr;
    spng_ihdr header{};
    if (!PngReader::Succeeded(spng_get_ihdr(reader.context, &header), error)) return nullptr;
    // Checked before the other chunks are read and before any buffer is sized from these numbers.
    if (!WithinPictureLimits(header.width, header.height, error)) return nullptr;

    std::unique_ptr<PngDecoder> decoder(new PngDecoder(file));
    decoder->storedWidth_ = header.width;
    decoder->storedHeight_ = header.height;
    decoder->interlaced_ = header.interlace_method != SPNG_INTERLACE_NONE;
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
                      header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;

    spng_trns transparency{};
    spng_iccp profile{};
    spng_exif exif{};
    double gamma = 0;
    std::uint8_t srgbIntent = 0;
    bool hasTransparency = false, hasProfile = false, hasExif = false, hasGamma = false, hasSrgb = false;
    // The profile and EXIF pointers filled in here belong to the context, so they are used up
    // below while `reader` is still alive.
    if (!ChunkThere(spng_get_trns(reader.context, &transparency), &hasTransparency, error) ||
        !ChunkThere(spng_get_iccp(reader.context, &profile), &hasProfile, error) ||
        !ChunkThere(spng_get_exif(reader.context, &exif), &hasExif, error) ||
        !ChunkThere(spng_get_gama(reader.context, &gamma), &hasGamma, error) ||
        !ChunkThere(spng_get_srgb(reader.context, &srgbIntent), &hasSrgb, error))
        return nullptr;

    PictureInfo& info = decoder->info_;
    info.format = Format::Png;
    // A tRNS chunk gives transparency to colour types that have no alpha channel, such as palette
    // pictures, so these also decode to four channels.
    info.hasAlpha = hasTransparency || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (hasExif) info.orientation = ExifOrientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
    UprightSize(header.width, header.height, info.orientation, &info.width, &info.height);
    // An sRGB chunk wins over an embedded profile: the pixels are then already in the output's
    // colour space.
    if (hasProfile && !hasSrgb) {
        const std::span<const std::uint8_t> icc(reinterpret_cast<const std::uint8_t*>(profile.profile),
                                                profile.profile_len);
        decoder->transform_ = ColourTransform::FromProfile(icc, decoder->Channels());
        // A grey picture is decoded as RGB or RGBA, but a grey profile describes one channel, so a
        // transform refused for the decoded channels is tried again with one. If that fails too,
        // the profile is ignored and the gamma below may apply instead.
        if (decoder->transform_ == nullptr && grey) {
            decoder->transform_ = ColourTransform::FromProfile(icc, 1);
            decoder->greyTransform_ = decoder->transform_ != nullptr;
        }
        info.hasColourProfile = decoder->transform_ != nullptr;
    }
    // The file's gamma is corrected to the screen's unless a profile or the sRGB chunk says it all.
    if (hasGamma && !hasSrgb && !info.hasColourProfile) decoder->decodeFlags_ |= SPNG_DECODE_GAMMA;
    return decoder;
}

void PngDecoder::ToSrgb(std::uint8_t* pixels, std::uint32_t count) {
    if (!greyTransform_) {
        transform_->Apply(pixels, pixels, count);
        return;
    }
    const int channels = Channels();
    grey_.resize(count);
    greyAsRgb_.resize(std::size_t{3} * count);
    // libspng expands grey to equal red, green and blue, so the first channel holds the level. The
    // alpha byte, when there is one, is neither read nor written.
    for (std::uint32_t i = 0; i < count; ++i) grey_[i] = pixels[std::size_t{i} * channels];
    transform_->Apply(grey_.data(), greyAsRgb_.data(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) pixels[std::size_t{i} * channels + c] = greyAsRgb_[3 * std::size_t{i} + c];
}

bool PngDecoder::DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                            pixels::PictureError* error) {
    if (!FitsRequest(*this, request, out, stride, error)) return false;
    PngReader reader;
    if (!reader.Start(file_, error)) return false;
    const int channels = Channels();
    const int format = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const std::size_t rowBytes = std::size_t{storedWidth_} * channels;
    try {
        // A turned picture joins them because its first upright row may need pixels from every
        // stored row: with orientation 3 it is the last stored row reversed.
        if (interlaced_ || info_.orientation != 1) {
            // The passes of an interlaced picture fill the whole picture: it is decoded whole, then cut.
            std::vector<std::uint8_t> picture(rowBytes * storedHeight_);
            if (!PngReader::Succeeded(spng_decode_image(reader.context, picture.data(), picture.size(), format,
                                                        decodeFlags_),
                                      error))
                return false;
            // Converted before WriteBmpRows composites, so the profile acts on the picture's own
            // colours and not on the background.
            if (transform_ != nullptr)
                for (std::uint32_t y = 0; y < storedHeight_; ++y) ToSrgb(picture.data() + y * rowBytes, storedWidth_);
            WriteBmpRows({picture.data(), rowBytes, storedWidth_, storedHeight_, channels}, info_.orientation,
                         request.region, request.background, out, stride);
            return true;
        }

        Region region = request.region;
        // The stored size is also the upright size here, as only orientation 1 gets this far.
        if (region.Empty()) region = {0, 0, storedWidth_, storedHeight_};
        const std::uint32_t height = region.height;
        // Rows arrive from the top but a BMP starts at the bottom, so the place is mirrored: with
        // height 4, row 0 goes to 3 x stride and row 3 to offset 0.
        return DecodeRowsInOrder(reader, request, [&](std::uint32_t row) { return out.data() + std::size_t{height - 1 - row} * stride; },
                                 [](std::uint32_t) { return true; }, error);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
}

bool PngDecoder::DecodeRowsInOrder(PngReader& reader, const DecodeRequest& request,
                                   const std::function<std::uint8_t*(std::uint32_t)>& rowAt,
                                   const std::function<bool(std::uint32_t)>& rowDone, pixels::PictureError* error) {
    const int channels = Channels();
    const int format = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    Region region = request.region;
    if (region.Empty()) region = {0, 0, storedWidth_, storedHeight_};
    std::vector<std::uint8_t> row(std::size_t{storedWidth_} * channels);
    // With the progressive flag and no buffer this only prepares the context; the pixels come from
    // spng_decode_row.
    if (!PngReader::Succeeded(
            spng_decode_image(reader.context, nullptr, 0, format, decodeFlags_ | SPNG_DECODE_PROGRESSIVE), error))
        return false;
    // Rows above the region are decoded and dropped, since PNG data is one compressed stream whose
    // rows can depend on the row before. Stopping at the region's end saves the work below it.
    for (std::uint32_t y = 0; y < region.y + region.height; ++y) {
        const int code = spng_decode_row(reader.context, row.data(), row.size());
        // SPNG_EOI comes together with the valid last row, so that row still has to be processed.
        if (code != 0 && code != SPNG_EOI) return PngReader::Succeeded(code, error);
        if (y < region.y) continue;
        std::uint8_t* first = row.data() + std::size_t{region.x} * channels;
        if (transform_ != nullptr) ToSrgb(first, region.width);
        CompositeRow(first, region.width, channels, request.background, rowAt(y - region.y));
        if (!rowDone(y - region.y)) {
            // A reason already present, such as one the sink recorded itself, is kept.
            if (error != nullptr && !error->failed()) *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
            return false;
        }
    }
    return true;
}

// A picture stored row after row is decoded a band at a time; an interlaced or turned one whole first.
bool PngDecoder::DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                             pixels::PictureError* error) {
    if (interlaced_ || info_.orientation != 1) return PictureDecoder::DecodeBands(request, bandRows, sink, error);
    std::uint32_t width = 0, height = 0;
    OutputSize(request, &width, &height);
    const Region& asked = request.region;
    // Summed in 64 bits so that a large offset plus size cannot wrap round and pass. The row loop
    // relies on this check.
    if (!asked.Empty() && (std::uint64_t{asked.x} + asked.width > storedWidth_ || std::uint64_t{asked.y} + asked.height > storedHeight_)) {
        if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the part asked for lies outside the picture"};
        return false;
    }
    PngReader reader;
    if (!reader.Start(file_, error)) return false;
    // Zero becomes one row, and a band is never taller than the output, which bounds the buffer.
    // The inner max keeps clamp's upper bound from falling below its lower one.
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, std::max<std::uint32_t>(height, 1));
    // Rounded up to a multiple of 4 as BMP rows are: 5 pixels take 15 bytes, so the stride is 16.
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    try {
        std::vector<std::uint8_t> band(stride * bandRows, 0);
        std::uint32_t bandTop = 0;
        // The last band may be shorter: 10 rows in bands of 4 give 4, 4 and 2.
        const auto rowsOfBand = [&] { return std::min(bandRows, height - bandTop); };
        return DecodeRowsInOrder(
            reader, request,
            [&](std::uint32_t row) { return band.data() + std::size_t{bandTop + rowsOfBand() - 1 - row} * stride; },
            [&](std::uint32_t row) {
                // The band is handed over once its last row is in, at rows 3, 7 and 9 of the
                // example.
                if (row + 1 < bandTop + rowsOfBand()) return true;
                if (!sink(bandTop, rowsOfBand(), band.data(), stride)) return false;
                // Moved on only after the sink returns, because the same buffer is refilled from
                // the next row and rowAt places that row by bandTop.
                bandTop += rowsOfBand();
                return true;
            },
            error);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenPng(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return PngDecoder::Open(file, error);
}

}  // namespace formats
