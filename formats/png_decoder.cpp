// PNG through libspng: every colour type and depth as RGB8, or RGBA8 when the picture has transparency.
// A picture stored row after row and upright is decoded a row at a time straight into the caller's rows,
// and only down to the region's last row. An interlaced or turned picture comes in another order than
// its upright rows. DecodeInto puts each pixel where it goes as it comes and holds nothing more (grey
// and palette pixels are looked up in a table of what each value becomes). Bands need the rows in
// order, so DecodeBands holds what it must of the picture at no more than its own depth (grey and
// palette pixels as stored, the others as the blue, green and red they become): of an interlaced upright
// picture only the even rows, which the last pass's odd rows then join in order.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The chunks libspng keeps besides the pixels (a profile, text, EXIF): one at most 16 MiB, all 64 MiB.
constexpr std::size_t kMaxChunkBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxKeptChunkBytes = std::size_t{64} << 20;

// Adam7: where each pass's first pixel lies, and how far apart its pixels are (the same for pass 7, and
// for a picture stored row after row, as its one pass).
constexpr std::uint32_t kPassFirstX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassFirstY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr std::uint32_t kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr std::uint32_t kPassStepY[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int kRowByRow = 6;

// Stored pixels with more bits than this are held as the BGR they become; those with fewer as they are.
constexpr int kMostHeldBits = 16;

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

    bool Start(std::span<const std::uint8_t> file, pixels::PictureError* error) {
        int code = context == nullptr ? SPNG_EMEM : spng_set_png_buffer(context, file.data(), file.size());
        if (code == 0) code = spng_set_chunk_limits(context, kMaxChunkBytes, kMaxKeptChunkBytes);
        return Succeeded(code, error);
    }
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

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// A header libspng refuses for its size (a side past 2^31 - 1, which no PNG may have, or rows too long
// to count): the size it declares, when that is too large for the program, rather than libspng's reason.
bool DeclaresTooLarge(std::span<const std::uint8_t> file, int code, pixels::PictureError* error) {
    if (code != SPNG_EWIDTH && code != SPNG_EHEIGHT && code != SPNG_EUSER_WIDTH && code != SPNG_EUSER_HEIGHT &&
        code != SPNG_EOVERFLOW)
        return false;
    if (file.size() < 24) return false;
    const std::uint32_t width = BigEndian32(file.data() + 16), height = BigEndian32(file.data() + 20);
    return width > 0 && height > 0 && !WithinPictureLimits(width, height, error);
}

// Samples of `bits` bits (1, 2, 4, 8, 16) packed from the high bits down as a PNG row holds them, `bit`
// bits into the row; 16 bits as the two bytes lie, whatever their order.
inline std::uint32_t SampleAt(const std::uint8_t* row, std::size_t bit, int bits) {
    const std::uint8_t* byte = row + bit / 8;
    if (bits == 8) return *byte;
    if (bits == 16) return std::uint32_t{byte[0]} | (std::uint32_t{byte[1]} << 8);
    return (*byte >> (8 - bits - static_cast<int>(bit % 8))) & ((1u << bits) - 1);
}

// The sample written where SampleAt reads it; a row of fewer than 8 bits a sample starts out zero.
inline void PutSample(std::uint8_t* row, std::size_t bit, int bits, std::uint32_t value) {
    std::uint8_t* byte = row + bit / 8;
    if (bits == 8) {
        *byte = static_cast<std::uint8_t>(value);
    } else if (bits == 16) {
        byte[0] = static_cast<std::uint8_t>(value);
        byte[1] = static_cast<std::uint8_t>(value >> 8);
    } else {
        *byte |= static_cast<std::uint8_t>(value << (8 - bits - static_cast<int>(bit % 8)));
    }
}

// Where the pixels of the stored picture lie upright, and back (as WriteBmpRows turns them).
struct Turn {
    int orientation = 1;
    std::uint32_t lastX = 0, lastY = 0;  // the stored picture's last column and row

    void ToStored(std::uint32_t u, std::uint32_t v, std::uint32_t* x, std::uint32_t* y) const {
        switch (orientation) {
            case 2: *x = lastX - u, *y = v; break;
            case 3: *x = lastX - u, *y = lastY - v; break;
            case 4: *x = u, *y = lastY - v; break;
            case 5: *x = v, *y = u; break;
            case 6: *x = v, *y = lastY - u; break;
            case 7: *x = lastX - v, *y = lastY - u; break;
            case 8: *x = lastX - v, *y = u; break;
            default: *x = u, *y = v; break;
        }
    }
    void ToUpright(std::uint32_t x, std::uint32_t y, std::uint32_t* u, std::uint32_t* v) const {
        switch (orientation) {
            case 2: *u = lastX - x, *v = y; break;
            case 3: *u = lastX - x, *v = lastY - y; break;
            case 4: *u = x, *v = lastY - y; break;
            case 5: *u = y, *v = x; break;
            case 6: *u = lastY - y, *v = x; break;
            case 7: *u = lastY - y, *v = lastX - x; break;
            case 8: *u = y, *v = lastX - x; break;
            default: *u = x, *v = y; break;
        }
    }
};

// Stored columns [x0, x1) of rows [y0, y1).
struct StoredRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The stored pixels under an upright region.
StoredRect StoredRectOf(const Turn& turn, const Region& region) {
    std::uint32_t ax = 0, ay = 0, bx = 0, by = 0;
    turn.ToStored(region.x, region.y, &ax, &ay);
    turn.ToStored(region.x + region.width - 1, region.y + region.height - 1, &bx, &by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
}

// One scanline as libspng gives it: `count` pixels in the decoded format, pixel k at column
// firstX + k x stepX of row y.
struct Scanline {
    std::uint32_t y = 0, firstX = 0, stepX = 1, count = 0;
    std::uint8_t* pixels = nullptr;

    // The pixels [first, first + number) of it that lie in columns [x0, x1); false when none does.
    bool Within(std::uint32_t x0, std::uint32_t x1, std::uint32_t* first, std::uint32_t* number) const {
        const auto pixelsBefore = [&](std::uint32_t x) {
            return x <= firstX ? 0u : std::min(count, (x - firstX + stepX - 1) / stepX);
        };
        *first = pixelsBefore(x0);
        const std::uint32_t end = pixelsBefore(x1);
        *number = end > *first ? end - *first : 0;
        return *number > 0;
    }
};

enum class Next { More, Enough, Stop };

class PngDecoder final : public PictureDecoder {
public:
    static std::unique_ptr<PictureDecoder> Open(std::span<const std::uint8_t> file, pixels::PictureError* error);

    const PictureInfo& Info() const override { return info_; }
    bool DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                    pixels::PictureError* error) override;
    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override;

private:
    // What DecodeBands holds of a picture that does not come in its upright rows: rows of stored pixels,
    // `bits` each (BGR: 24) from bit `firstBit` of a row on, for columns [rect.x0, rect.x1) of the rows
    // of rect (only its even rows when evenRows).
    struct Held {
        StoredRect rect;
        bool evenRows = false;
        int bits = 24;
        std::size_t firstBit = 0, rowBytes = 0;
        std::vector<std::uint8_t> bytes;

        std::uint32_t FirstRow() const { return evenRows ? (rect.y0 + 1) / 2 : rect.y0; }
        std::uint8_t* Row(std::uint32_t y) {
            return bytes.data() + std::size_t{(evenRows ? y / 2 : y) - FirstRow()} * rowBytes;
        }
        std::size_t Bit(std::uint32_t x) const { return firstBit + std::size_t{x - rect.x0} * bits; }
    };

    explicit PngDecoder(std::span<const std::uint8_t> file) : file_(file) {}
    int Channels() const { return info_.hasAlpha ? 4 : 3; }
    int DecodedFormat() const { return info_.hasAlpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8; }
    // Whether DecodeBands holds the stored pixels themselves (bits_ at most kMostHeldBits).
    bool HoldsStored() const { return bits_ <= kMostHeldBits; }
    Turn TurnOf() const { return {info_.orientation, storedWidth_ - 1, storedHeight_ - 1}; }
    std::uint32_t PassWidth(int pass) const;
    std::uint32_t PassHeight(int pass) const;
    // `count` decoded pixels (RGB or RGBA) converted to sRGB in place.
    void ToSrgb(std::uint8_t* pixels, std::uint32_t count);
    // Decoded pixels made the BGR they are shown as: to sRGB, composited over the background.
    void ToBgr(std::uint8_t* pixels, std::uint32_t count, pixels::Rgb background, std::uint8_t* bgr) {
        if (transform_ != nullptr) ToSrgb(pixels, count);
        CompositeRow(pixels, count, Channels(), background, bgr);
    }

    // The rows of the request's region in order, each composited into where rowAt says, rowDone after each
    // (false stops); for a picture stored row after row, upright.
    bool DecodeRowsInOrder(PngReader& reader, const DecodeRequest& request,
                           const std::function<std::uint8_t*(std::uint32_t)>& rowAt,
                           const std::function<bool(std::uint32_t)>& rowDone, pixels::PictureError* error);
    // Every scanline in `format` (each pass's in turn when interlaced) handed to `visit`, until it has
    // enough or the last pass is past stored row lastRow. False with the reason when the data is damaged,
    // or with *stopped when `visit` stops it.
    bool ForEachScanline(PngReader& reader, int format, std::uint32_t lastRow,
                         const std::function<Next(const Scanline&)>& visit, bool* stopped, pixels::PictureError* error);
    // DecodeInto for a picture not stored upright row after row: each pixel written where it goes.
    bool DecodePlaced(PngReader& reader, const DecodeRequest& request, std::span<std::uint8_t> out,
                      std::size_t stride, pixels::PictureError* error);
    // DecodeBands for such a picture: what it must held, the rows handed over in order.
    bool DecodeHeldBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                         pixels::PictureError* error);
    // lut_: the BGR each stored value is shown as, found by libspng's decoding of a row of every value in
    // a picture of this one's kind (its palette, transparency and gamma), as the picture's own pixels.
    bool MakeValueColours(pixels::Rgb background, pixels::PictureError* error);
    // `count` stored pixels from `bit` bits into `row` as BGR, through lut_.
    void StoredToBgr(const std::uint8_t* row, std::size_t bit, std::uint32_t count, std::uint8_t* bgr) const;

    std::span<const std::uint8_t> file_;
    PictureInfo info_;
    std::uint32_t storedWidth_ = 0, storedHeight_ = 0;
    bool interlaced_ = false;
    int colourType_ = 0, depth_ = 8, bits_ = 24;  // bits_: of a stored pixel
    int decodeFlags_ = SPNG_DECODE_TRNS;
    bool hasTransparency_ = false;
    spng_plte palette_{};
    spng_trns transparency_{};
    std::uint32_t gamma_ = 0;  // gAMA's value, when it is applied
    std::unique_ptr<ColourTransform> transform_;
    bool greyTransform_ = false;  // a grey profile: the transform takes one channel
    std::vector<std::uint8_t> grey_, greyAsRgb_, lut_;
    pixels::Rgb lutBackground_;  // what lut_'s colours are composited over
};

std::unique_ptr<PictureDecoder> PngDecoder::Open(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    PngReader reader;
    if (!reader.Start(file, error)) return nullptr;
    spng_ihdr header{};
    const int headerCode = spng_get_ihdr(reader.context, &header);
    if (DeclaresTooLarge(file, headerCode, error) || !PngReader::Succeeded(headerCode, error)) return nullptr;
    if (!WithinPictureLimits(header.width, header.height, error)) return nullptr;

    std::unique_ptr<PngDecoder> decoder(new PngDecoder(file));
    decoder->storedWidth_ = header.width;
    decoder->storedHeight_ = header.height;
    decoder->interlaced_ = header.interlace_method != SPNG_INTERLACE_NONE;
    decoder->colourType_ = header.color_type;
    decoder->depth_ = header.bit_depth;
    const int channels = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                         : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA   ? 4
                         : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                  : 1;
    decoder->bits_ = channels * header.bit_depth;
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
                      header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;

    spng_iccp profile{};
    spng_exif exif{};
    double gamma = 0;
    std::uint8_t srgbIntent = 0;
    bool hasProfile = false, hasExif = false, hasGamma = false, hasSrgb = false, hasPalette = false;
    if (!ChunkThere(spng_get_trns(reader.context, &decoder->transparency_), &decoder->hasTransparency_, error) ||
        !ChunkThere(spng_get_plte(reader.context, &decoder->palette_), &hasPalette, error) ||
        !ChunkThere(spng_get_iccp(reader.context, &profile), &hasProfile, error) ||
        !ChunkThere(spng_get_exif(reader.context, &exif), &hasExif, error) ||
        !ChunkThere(spng_get_gama(reader.context, &gamma), &hasGamma, error) ||
        !ChunkThere(spng_get_srgb(reader.context, &srgbIntent), &hasSrgb, error))
        return nullptr;

    PictureInfo& info = decoder->info_;
    info.format = Format::Png;
    info.hasAlpha = decoder->hasTransparency_ || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (hasExif) info.orientation = ExifOrientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
    UprightSize(header.width, header.height, info.orientation, &info.width, &info.height);
    if (hasProfile && !hasSrgb) {
        const std::span<const std::uint8_t> icc(reinterpret_cast<const std::uint8_t*>(profile.profile),
                                                profile.profile_len);
        decoder->transform_ = ColourTransform::FromProfile(icc, decoder->Channels());
        if (decoder->transform_ == nullptr && grey) {
            decoder->transform_ = ColourTransform::FromProfile(icc, 1);
            decoder->greyTransform_ = decoder->transform_ != nullptr;
        }
        info.hasColourProfile = decoder->transform_ != nullptr;
    }
    // The file's gamma is corrected to the screen's unless a profile or the sRGB chunk says it all.
    if (hasGamma && !hasSrgb && !info.hasColourProfile) {
        decoder->decodeFlags_ |= SPNG_DECODE_GAMMA;
        // libspng gives the chunk's whole number over 100000.
        decoder->gamma_ = static_cast<std::uint32_t>(std::llround(gamma * 100000.0));
    }
    return decoder;
}

std::uint32_t PngDecoder::PassWidth(int pass) const {
    const std::uint32_t first = kPassFirstX[pass], step = kPassStepX[pass];
    return storedWidth_ > first ? (storedWidth_ - first + step - 1) / step : 0;
}

std::uint32_t PngDecoder::PassHeight(int pass) const {
    const std::uint32_t first = kPassFirstY[pass], step = kPassStepY[pass];
    return storedHeight_ > first ? (storedHeight_ - first + step - 1) / step : 0;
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
    try {
        if (interlaced_ || info_.orientation != 1) return DecodePlaced(reader, request, out, stride, error);
        Region region = request.region;
        if (region.Empty()) region = {0, 0, storedWidth_, storedHeight_};
        const std::uint32_t height = region.height;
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
    const int format = DecodedFormat();
    Region region = request.region;
    if (region.Empty()) region = {0, 0, storedWidth_, storedHeight_};
    std::vector<std::uint8_t> row(std::size_t{storedWidth_} * channels);
    if (!PngReader::Succeeded(
            spng_decode_image(reader.context, nullptr, 0, format, decodeFlags_ | SPNG_DECODE_PROGRESSIVE), error))
        return false;
    for (std::uint32_t y = 0; y < region.y + region.height; ++y) {
        const int code = spng_decode_row(reader.context, row.data(), row.size());
        if (code != 0 && code != SPNG_EOI) return PngReader::Succeeded(code, error);
        if (y < region.y) continue;
        std::uint8_t* first = row.data() + std::size_t{region.x} * channels;
        if (transform_ != nullptr) ToSrgb(first, region.width);
        CompositeRow(first, region.width, channels, request.background, rowAt(y - region.y));
        if (!rowDone(y - region.y)) {
            if (error != nullptr && !error->failed()) *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
            return false;
        }
    }
    return true;
}

bool PngDecoder::ForEachScanline(PngReader& reader, int format, std::uint32_t lastRow,
                                 const std::function<Next(const Scanline&)>& visit, bool* stopped,
                                 pixels::PictureError* error) {
    if (!PngReader::Succeeded(
            spng_decode_image(reader.context, nullptr, 0, format, decodeFlags_ | SPNG_DECODE_PROGRESSIVE), error))
        return false;
    const std::size_t rowBytes = format == SPNG_FMT_PNG ? (std::size_t{storedWidth_} * bits_ + 7) / 8
                                                        : std::size_t{storedWidth_} * Channels();
    std::vector<std::uint8_t> buffer(rowBytes);
    int lastPass = 0;
    if (interlaced_)
        for (int pass = 0; pass < 7; ++pass)
            if (PassWidth(pass) > 0 && PassHeight(pass) > 0) lastPass = pass;
    for (;;) {
        spng_row_info row{};
        int code = spng_get_row_info(reader.context, &row);
        if (code == SPNG_EOI) return true;
        if (code == 0) code = spng_decode_scanline(reader.context, buffer.data(), buffer.size());
        if (code != 0 && code != SPNG_EOI) return PngReader::Succeeded(code, error);
        const int pass = interlaced_ ? row.pass : kRowByRow;
        if (pass < 0 || pass > 6) return PngReader::Succeeded(SPNG_EINTERNAL, error);
        const Scanline line{row.row_num, kPassFirstX[pass], kPassStepX[pass], PassWidth(pass), buffer.data()};
        const Next next = visit(line);
        if (next == Next::Stop) {
            *stopped = true;
            return false;
        }
        if (next == Next::Enough || code == SPNG_EOI || (row.pass == lastPass && row.row_num >= lastRow)) return true;
    }
}

bool PngDecoder::DecodePlaced(PngReader& reader, const DecodeRequest& request, std::span<std::uint8_t> out,
                              std::size_t stride, pixels::PictureError* error) {
    Region region = request.region;
    if (region.Empty()) region = {0, 0, info_.width, info_.height};
    const Turn turn = TurnOf();
    const StoredRect rect = StoredRectOf(turn, region);
    // Stored values are looked up rather than converted: libspng's conversion would go over every pixel.
    const bool stored = HoldsStored();
    if (stored && !MakeValueColours(request.background, error)) return false;
    std::vector<std::uint8_t> bgr(std::size_t{storedWidth_} * 3);
    const int channels = Channels();
    bool stopped = false;
    return ForEachScanline(
        reader, stored ? SPNG_FMT_PNG : DecodedFormat(), rect.y1 - 1,
        [&](const Scanline& line) {
            std::uint32_t first = 0, count = 0;
            if (line.y < rect.y0 || line.y >= rect.y1 || !line.Within(rect.x0, rect.x1, &first, &count)) return Next::More;
            if (stored)
                StoredToBgr(line.pixels, std::size_t{first} * bits_, count, bgr.data());
            else
                ToBgr(line.pixels + std::size_t{first} * channels, count, request.background, bgr.data());
            for (std::uint32_t k = 0; k < count; ++k) {
                std::uint32_t u = 0, v = 0;
                turn.ToUpright(line.firstX + (first + k) * line.stepX, line.y, &u, &v);
                std::memcpy(out.data() + std::size_t{region.height - 1 - (v - region.y)} * stride + std::size_t{u - region.x} * 3,
                            bgr.data() + std::size_t{3} * k, 3);
            }
            return Next::More;
        },
        &stopped, error);
}

bool PngDecoder::MakeValueColours(pixels::Rgb background, pixels::PictureError* error) {
    if (!lut_.empty() && lutBackground_.red == background.red && lutBackground_.green == background.green &&
        lutBackground_.blue == background.blue)
        return true;
    const std::uint32_t values = 1u << bits_;
    std::vector<std::uint8_t> row((std::size_t{values} * bits_ + 7) / 8, 0);
    for (std::uint32_t value = 0; value < values; ++value) PutSample(row.data(), std::size_t{value} * bits_, bits_, value);

    spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
    if (encoder == nullptr) return PngReader::Succeeded(SPNG_EMEM, error);
    spng_ihdr header{values, 1, static_cast<std::uint8_t>(depth_), static_cast<std::uint8_t>(colourType_), 0, 0, 0};
    // Stored as it is, unfiltered and uncompressed: the row is made and read at once.
    int code = spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
    if (code == 0) code = spng_set_option(encoder, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    if (code == 0) code = spng_set_option(encoder, SPNG_IMG_COMPRESSION_LEVEL, 0);
    if (code == 0) code = spng_set_ihdr(encoder, &header);
    if (code == 0 && colourType_ == SPNG_COLOR_TYPE_INDEXED) code = spng_set_plte(encoder, &palette_);
    if (code == 0 && hasTransparency_) code = spng_set_trns(encoder, &transparency_);
    if (code == 0 && gamma_ != 0) code = spng_set_gama_int(encoder, gamma_);
    if (code == 0) code = spng_encode_image(encoder, row.data(), row.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* png = code == 0 ? spng_get_png_buffer(encoder, &size, &code) : nullptr;
    spng_ctx_free(encoder);
    if (png == nullptr) return PngReader::Succeeded(code != 0 ? code : SPNG_EMEM, error);
    const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(png), size);

    // The values as the decoder gives them (its byte order for 16 bits), and what they become.
    std::vector<std::uint8_t> stored(row.size()), decoded(std::size_t{values} * Channels()), bgr(std::size_t{values} * 3);
    PngReader storedReader, decodedReader;
    const bool read = storedReader.Start(file, error) &&
                      PngReader::Succeeded(spng_decode_image(storedReader.context, stored.data(), stored.size(),
                                                             SPNG_FMT_PNG, decodeFlags_), error) &&
                      decodedReader.Start(file, error) &&
                      PngReader::Succeeded(spng_decode_image(decodedReader.context, decoded.data(), decoded.size(),
                                                             DecodedFormat(), decodeFlags_), error);
    std::free(png);
    if (!read) return false;
    ToBgr(decoded.data(), values, background, bgr.data());
    lut_.assign(std::size_t{values} * 3, 0);
    lutBackground_ = background;
    for (std::uint32_t k = 0; k < values; ++k)
        std::memcpy(lut_.data() + std::size_t{3} * SampleAt(stored.data(), std::size_t{k} * bits_, bits_),
                    bgr.data() + std::size_t{3} * k, 3);
    return true;
}

void PngDecoder::StoredToBgr(const std::uint8_t* row, std::size_t bit, std::uint32_t count, std::uint8_t* bgr) const {
    const std::uint8_t* lut = lut_.data();
    if (bits_ == 8) {
        for (const std::uint8_t* value = row + bit / 8; count-- > 0; bgr += 3) std::memcpy(bgr, lut + 3 * std::size_t{*value++}, 3);
        return;
    }
    for (std::uint32_t k = 0; k < count; ++k, bit += bits_, bgr += 3)
        std::memcpy(bgr, lut + 3 * std::size_t{SampleAt(row, bit, bits_)}, 3);
}

// A picture stored row after row is decoded a band at a time; an interlaced or turned one is held.
bool PngDecoder::DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                             pixels::PictureError* error) {
    const Region& asked = request.region;
    if (!asked.Empty() && (std::uint64_t{asked.x} + asked.width > info_.width || std::uint64_t{asked.y} + asked.height > info_.height)) {
        if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the part asked for lies outside the picture"};
        return false;
    }
    try {
        if (interlaced_ || info_.orientation != 1) return DecodeHeldBands(request, bandRows, sink, error);
        std::uint32_t width = 0, height = 0;
        OutputSize(request, &width, &height);
        PngReader reader;
        if (!reader.Start(file_, error)) return false;
        bandRows = std::clamp<std::uint32_t>(bandRows, 1, std::max<std::uint32_t>(height, 1));
        const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
        std::vector<std::uint8_t> band(stride * bandRows, 0);
        std::uint32_t bandTop = 0;
        const auto rowsOfBand = [&] { return std::min(bandRows, height - bandTop); };
        return DecodeRowsInOrder(
            reader, request,
            [&](std::uint32_t row) { return band.data() + std::size_t{bandTop + rowsOfBand() - 1 - row} * stride; },
            [&](std::uint32_t row) {
                if (row + 1 < bandTop + rowsOfBand()) return true;
                if (!sink(bandTop, rowsOfBand(), band.data(), stride)) return false;
                bandTop += rowsOfBand();
                return true;
            },
            error);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
}

bool PngDecoder::DecodeHeldBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                                 pixels::PictureError* error) {
    Region region = request.region;
    if (region.Empty()) region = {0, 0, info_.width, info_.height};
    const Turn turn = TurnOf();
    const bool stored = HoldsStored();
    if (stored && !MakeValueColours(request.background, error)) return false;

    // Passes 1 to 6 fill only the even rows, and the last pass the odd ones, top down: once it starts,
    // an upright picture's rows can go out in order, each odd row as it comes.
    Held held;
    held.rect = StoredRectOf(turn, region);
    held.evenRows = interlaced_ && info_.orientation == 1;
    held.bits = stored ? bits_ : 24;
    held.firstBit = stored ? std::size_t{held.rect.x0} * bits_ % 8 : 0;
    held.rowBytes = (held.firstBit + std::size_t{held.rect.x1 - held.rect.x0} * held.bits + 7) / 8;
    const std::uint32_t heldRows = held.evenRows ? (held.rect.y1 + 1) / 2 - held.FirstRow() : held.rect.y1 - held.rect.y0;
    held.bytes.assign(held.rowBytes * heldRows, 0);

    bandRows = std::clamp<std::uint32_t>(bandRows, 1, region.height);
    const std::size_t stride = (std::size_t{region.width} * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> band(stride * bandRows, 0), bgr(std::size_t{storedWidth_} * 3);
    std::uint32_t bandTop = 0, nextRow = 0;  // counted from the region's top
    bool stopped = false;
    // Writes the region's next row with `fill`, and hands the band over when it is full.
    const auto putRow = [&](const std::function<void(std::uint8_t*)>& fill) {
        const std::uint32_t rows = std::min(bandRows, region.height - bandTop);
        fill(band.data() + std::size_t{bandTop + rows - 1 - nextRow} * stride);
        if (++nextRow < bandTop + rows) return true;
        if (!sink(bandTop, rows, band.data(), stride)) return false;
        bandTop += rows;
        return true;
    };
    // The region's row v (upright) from what is held.
    const auto heldRow = [&](std::uint32_t v, std::uint8_t* out) {
        std::uint32_t x = 0, y = 0;
        if (info_.orientation <= 4) {  // a stored row, perhaps right to left
            turn.ToStored(region.x, v, &x, &y);
            const bool reversed = info_.orientation == 2 || info_.orientation == 3;
            const std::uint32_t left = reversed ? x + 1 - region.width : x;
            std::uint8_t* row = held.Row(y);
            if (stored)
                StoredToBgr(row, held.Bit(left), region.width, out);
            else
                std::memcpy(out, row + held.Bit(left) / 8, std::size_t{3} * region.width);
            if (reversed)
                for (std::uint32_t a = 0, b = region.width - 1; a < b; ++a, --b) std::swap_ranges(out + 3 * a, out + 3 * a + 3, out + 3 * b);
            return;
        }
        for (std::uint32_t u = region.x; u < region.x + region.width; ++u, out += 3) {  // a stored column
            turn.ToStored(u, v, &x, &y);
            const std::uint8_t* row = held.Row(y);
            if (stored)
                StoredToBgr(row, held.Bit(x), 1, out);
            else
                std::memcpy(out, row + held.Bit(x) / 8, 3);
        }
    };
    const auto heldRowsTo = [&](std::uint32_t end) {  // the region's rows up to `end` (not included)
        for (; nextRow < end; )
            if (!putRow([&](std::uint8_t* out) { heldRow(region.y + nextRow, out); })) return false;
        return true;
    };

    PngReader reader;
    if (!reader.Start(file_, error)) return false;
    const int channels = Channels();
    const bool decoded = ForEachScanline(
        reader, stored ? SPNG_FMT_PNG : DecodedFormat(), held.rect.y1 - 1,
        [&](const Scanline& line) {
            if (held.evenRows && line.y % 2 == 1) {
                const std::uint32_t above = line.y <= region.y ? 0 : std::min(line.y - region.y, region.height);
                if (!heldRowsTo(above)) return Next::Stop;
                if (line.y >= region.y && line.y < region.y + region.height &&
                    !putRow([&](std::uint8_t* out) {
                        if (stored)
                            StoredToBgr(line.pixels, std::size_t{region.x} * bits_, region.width, out);
                        else
                            ToBgr(line.pixels + std::size_t{region.x} * channels, region.width, request.background, out);
                    }))
                    return Next::Stop;
                return nextRow == region.height ? Next::Enough : Next::More;
            }
            std::uint32_t first = 0, count = 0;
            if (line.y < held.rect.y0 || line.y >= held.rect.y1 || !line.Within(held.rect.x0, held.rect.x1, &first, &count))
                return Next::More;
            std::uint8_t* row = held.Row(line.y);
            const std::uint32_t x = line.firstX + first * line.stepX;
            if (stored) {
                for (std::uint32_t k = 0; k < count; ++k)
                    PutSample(row, held.Bit(x + k * line.stepX), bits_,
                              SampleAt(line.pixels, std::size_t{first + k} * bits_, bits_));
            } else {
                ToBgr(line.pixels + std::size_t{first} * channels, count, request.background, bgr.data());
                for (std::uint32_t k = 0; k < count; ++k)
                    std::memcpy(row + held.Bit(x + k * line.stepX) / 8, bgr.data() + std::size_t{3} * k, 3);
            }
            return Next::More;
        },
        &stopped, error);
    if (decoded && heldRowsTo(region.height)) return true;
    if (error != nullptr && !error->failed()) *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
    return false;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenPng(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return PngDecoder::Open(file, error);
}

}  // namespace formats
