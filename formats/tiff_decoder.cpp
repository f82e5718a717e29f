// TIFF pictures through libtiff, read from memory: the first page, in any layout libtiff's RGBA reader
// handles (grey, palette, RGB, YCbCr, CMYK, 1 to 16 bits, strips or tiles, any compression it has), the
// Orientation tag applied, an ICC profile converted to sRGB, alpha composited over the background.
//
// The page is read a piece at a time, each piece turned into RGBA by libtiff's own conversion (the "put"
// routine TIFFReadRGBAImage itself uses), so that the pixels are the ones TIFFReadRGBAImage gives while no
// more than a strip, a row of tiles or a band of rows is held: a cut reads only the strips and tiles under
// it, and a shrink goes band by band. A strip too large to hold is read a row at a time where its
// compression allows that.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/checked_decoder.h"
#include "formats/decoders.h"
#include "formats/orientation.h"
#include "formats/output_rows.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

// Strips up to this size are read whole; larger ones row by row where the compression allows it.
constexpr tmsize_t kWholeStripBytes = tmsize_t{16} << 20;
// Pixels turned into RGBA at once.
constexpr std::uint32_t kConvertedPixels = std::uint32_t{1} << 18;
// What a shrink may hold of a row of tiles, and the rows of a tile it may convert again for each band; a
// page past either is decoded whole first.
constexpr std::uint64_t kTileRowBytes = std::uint64_t{64} << 20;
constexpr std::uint32_t kTileRowsAgain = 1024;

// The file's bytes as one libtiff handle reads them, and the last thing libtiff said about them: its
// messages are kept for the reason, never printed. Every handle of a page reads the same bytes.
struct TiffSource {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::uint64_t at = 0;
    std::string lastError, lastWarning;
};

TiffSource& SourceOf(thandle_t handle) { return *static_cast<TiffSource*>(handle); }

tmsize_t ReadSource(thandle_t handle, void* into, tmsize_t count) {
    TiffSource& source = SourceOf(handle);
    const std::vector<std::uint8_t>& bytes = *source.bytes;
    if (count <= 0 || source.at >= bytes.size()) return 0;
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), bytes.size() - source.at));
    std::memcpy(into, bytes.data() + source.at, taken);
    source.at += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
    TiffSource& source = SourceOf(handle);
    const std::uint64_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes->size() : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source.at = base + offset;  // past the end is allowed; reads there give nothing
    return source.at;
}

int CloseSource(thandle_t) { return 0; }
toff_t SourceSize(thandle_t handle) { return SourceOf(handle).bytes->size(); }

// The bytes are in memory already: libtiff reads them in place.
int MapSource(thandle_t handle, void** base, toff_t* size) {
    TiffSource& source = SourceOf(handle);
    *base = const_cast<std::uint8_t*>(source.bytes->data());
    *size = source.bytes->size();
    return 1;
}

void UnmapSource(thandle_t, void*, toff_t) {}

std::string FormatMessage(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

int KeepError(TIFF*, void* handle, const char*, const char* format, va_list arguments) {
    SourceOf(handle).lastError = FormatMessage(format, arguments);
    return 1;  // handled: libtiff's own handler, which prints, is not called
}

int KeepWarning(TIFF*, void* handle, const char*, const char* format, va_list arguments) {
    SourceOf(handle).lastWarning = FormatMessage(format, arguments);
    return 1;
}

pixels::PictureError Damaged(const TiffSource& source) {
    const std::string& said = source.lastError.empty() ? source.lastWarning : source.lastError;
    return {pixels::PictureErrorCode::Damaged,
            said.empty() ? "the TIFF data is damaged" : "the TIFF data is damaged (" + said + ")"};
}

TIFF* OpenFromMemory(TiffSource* source) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, KeepWarning, source);
    // No single block libtiff allocates for a strip or a table may exceed what a picture's rows may.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(pixels::kMaxPixelBytes));
    TIFF* tiff = TIFFClientOpenExt("picture", "r", source, ReadSource, WriteNothing, SeekSource, CloseSource,
                                   SourceSize, MapSource, UnmapSource, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The width and height the first directory declares, read without libtiff: for the reason when libtiff
// refuses a file whose size is past the program's limits anyway. False when they cannot be found.
bool DeclaredSize(std::span<const std::uint8_t> file, std::uint64_t* width, std::uint64_t* height) {
    if (file.size() < 8) return false;
    const bool little = file[0] == 'I';
    auto number = [&](std::uint64_t at, int bytes, std::uint64_t* value) {
        if (at > file.size() || static_cast<std::uint64_t>(bytes) > file.size() - at) return false;
        *value = 0;
        for (int i = 0; i < bytes; ++i)
            *value |= std::uint64_t{file[at + static_cast<std::uint64_t>(little ? i : bytes - 1 - i)]} << (8 * i);
        return true;
    };
    std::uint64_t version = 0, directory = 0, entries = 0;
    if (!number(2, 2, &version) || (version != 42 && version != 43)) return false;
    const bool big = version == 43;
    if (!number(big ? 8 : 4, big ? 8 : 4, &directory) || !number(directory, big ? 8 : 2, &entries)) return false;
    const std::uint64_t first = directory + (big ? 8 : 2), entryBytes = big ? 20 : 12;
    bool haveWidth = false, haveHeight = false;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(entries, 4096); ++i) {
        const std::uint64_t at = first + i * entryBytes;
        std::uint64_t tag = 0, type = 0, value = 0;
        if (!number(at, 2, &tag) || !number(at + 2, 2, &type)) return false;
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
        const int bytes = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : type == TIFF_LONG8 ? 8 : 0;
        if (bytes == 0 || !number(at + (big ? 12 : 8), bytes, &value)) return false;
        (tag == TIFFTAG_IMAGEWIDTH ? *width : *height) = value;
        (tag == TIFFTAG_IMAGEWIDTH ? haveWidth : haveHeight) = true;
    }
    return haveWidth && haveHeight;
}

// Whether every strip or tile the page names lies inside the file: one that does not means the file
// was cut short.
bool StripsInsideFile(TIFF* tiff, std::uint64_t fileSize) {
    const std::uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t strip = 0; strip < count; ++strip) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, strip), size = TIFFGetStrileByteCount(tiff, strip);
        if (size != 0 && (offset > fileSize || size > fileSize - offset)) return false;
    }
    return true;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// What libtiff's RGBA reader gives for a page.
struct PageLayout {
    bool hasAlpha = false;
    // libtiff premultiplies unassociated alpha for colour pictures, but hands 8-bit grey with
    // unassociated alpha over as stored.
    bool premultiplied = false;
    bool grey = false;
};

// Compressions whose rows libtiff decodes one after another from a strip's start, so that a large strip can
// be read a row at a time.
bool ReadsRowByRow(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_JPEG: return true;
        default: return false;
    }
}

// Where stored pixel (x, y) of a width x height picture turned by `orientation` is shown, inverted: the
// stored pixel under upright pixel (u, v).
void StoredPoint(int orientation, std::uint32_t width, std::uint32_t height, std::uint32_t u, std::uint32_t v,
                 std::uint32_t* x, std::uint32_t* y) {
    switch (orientation) {
        case 2: *x = width - 1 - u; *y = v; break;
        case 3: *x = width - 1 - u; *y = height - 1 - v; break;
        case 4: *x = u; *y = height - 1 - v; break;
        case 5: *x = v; *y = u; break;
        case 6: *x = v; *y = height - 1 - u; break;
        case 7: *x = width - 1 - v; *y = height - 1 - u; break;
        case 8: *x = width - 1 - v; *y = u; break;
        default: *x = u; *y = v; break;
    }
}

// A rectangle of the stored page: columns [left, right), rows [top, bottom).
struct StoredRect {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A region of the upright picture as BMP rows, and where each stored pixel under it goes there.
class UprightRows {
public:
    UprightRows(int orientation, std::uint32_t storedWidth, std::uint32_t storedHeight, const Region& region,
                std::uint8_t* out, std::size_t stride)
        : orientation_(orientation), width_(storedWidth), height_(storedHeight), region_(region), out_(out),
          stride_(stride) {
        std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        StoredPoint(orientation, storedWidth, storedHeight, region.x, region.y, &x0, &y0);
        StoredPoint(orientation, storedWidth, storedHeight, region.x + region.width - 1, region.y + region.height - 1,
                    &x1, &y1);
        stored_ = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
        const auto row = static_cast<std::ptrdiff_t>(stride);
        switch (orientation) {
            case 2: case 3: step_ = -3; break;
            case 5: case 6: step_ = -row; break;
            case 7: case 8: step_ = row; break;
            default: step_ = 3; break;
        }
    }

    const StoredRect& Stored() const { return stored_; }

    // `count` pixels of stored row y from column x (RGBA or RGB), those under the region composited over
    // the background into their places.
    void Put(std::uint32_t x, std::uint32_t y, const std::uint8_t* pixels, std::uint32_t count, int channels,
             pixels::Rgb background) {
        const std::uint32_t first = std::max(x, stored_.left), end = std::min(x + count, stored_.right);
        if (y < stored_.top || y >= stored_.bottom || first >= end) return;
        const std::uint32_t n = end - first;
        pixels += std::size_t{first - x} * channels;
        std::uint32_t u = 0, v = 0;
        UprightPoint(orientation_, width_, height_, first, y, &u, &v);
        std::uint8_t* to = out_ + std::size_t{region_.height - 1 - (v - region_.y)} * stride_ + std::size_t{u - region_.x} * 3;
        if (step_ == 3) {
            CompositeRow(pixels, n, channels, background, to);
            return;
        }
        composited_.resize(std::size_t{n} * 3);
        CompositeRow(pixels, n, channels, background, composited_.data());
        for (std::uint32_t i = 0; i < n; ++i, to += step_) std::memcpy(to, composited_.data() + std::size_t{i} * 3, 3);
    }

private:
    int orientation_;
    std::uint32_t width_, height_;
    Region region_;
    std::uint8_t* out_;
    std::size_t stride_;
    StoredRect stored_;
    std::ptrdiff_t step_ = 3;
    std::vector<std::uint8_t> composited_;
};

class TiffDecoder final : public CheckedDecoder {
public:
    TiffDecoder(std::unique_ptr<std::vector<std::uint8_t>> bytes, const PictureInfo& info, std::uint32_t storedWidth,
                std::uint32_t storedHeight, PageLayout layout, std::vector<std::uint8_t> profile)
        : CheckedDecoder(info), bytes_(std::move(bytes)), storedWidth_(storedWidth), storedHeight_(storedHeight),
          layout_(layout), profile_(std::move(profile)) {}

    // Upright and mirrored pages go band by band, their stored rows in order; the turned and flipped ones
    // are decoded whole first.
    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override {
        if (info_.orientation != 1 && info_.orientation != 2)
            return PictureDecoder::DecodeBands(request, bandRows, sink, error);
        try {
            auto pieces = std::make_unique<Pieces>(*this, true);
            if (!pieces->Begin(error)) return false;
            if (!pieces->HoldsTileRows()) {
                pieces.reset();
                return PictureDecoder::DecodeBands(request, bandRows, sink, error);
            }
            Colours colours(layout_, profile_, request.background);
            const BandWriter write = [&](const Region& band, std::uint8_t* rows, std::size_t stride,
                                         pixels::PictureError* why) {
                return DecodeRegion(*pieces, colours, band, rows, stride, why);
            };
            return DecodeBandByBand(*this, request, bandRows, sink, write, error);
        } catch (const std::bad_alloc&) {
            if (error != nullptr) *error = pixels::OutOfMemoryError();
            return false;
        }
    }

private:
    // One decoding's reading of the page: through libtiff handles of its own (a handle keeps the JPEG tables
    // a strip leaves from one reading to the next, which would make a second decoding differ from the first),
    // libtiff's RGBA conversion set up for it, and the strip or the tiles last read, kept while the next band
    // still needs them.
    class Pieces {
    public:
        // The stored pixels of `rows` rows from (x, y), `width` of them a row, as packed ABGR.
        using Sink = std::function<void(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t rows,
                                        const std::uint32_t* abgr)>;

        Pieces(TiffDecoder& page, bool keepTileRow) : page_(page), keepTileRow_(keepTileRow) {}
        ~Pieces() {
            if (begun_) TIFFRGBAImageEnd(&image_);
        }
        Pieces(const Pieces&) = delete;
        Pieces& operator=(const Pieces&) = delete;

        bool Begin(pixels::PictureError* error) {
            TIFF* tiff = Reader(0, error);
            if (tiff == nullptr) return false;
            char refusal[1024] = "";
            if (!TIFFRGBAImageBegin(&image_, tiff, 1, refusal))
                return Fail({pixels::PictureErrorCode::Unsupported,
                             std::string("its TIFF layout is not one the program reads (") + refusal + ")"},
                            error);
            begun_ = true;
            if (image_.put.any == nullptr) return Fail(Damaged(Source(0)), error);
            std::uint16_t horizontal = 0;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &subsampling_);
            if (subsampling_ == 0)
                return Fail({pixels::PictureErrorCode::Damaged, "the TIFF data is damaged (Invalid vertical YCbCr subsampling)"},
                            error);
            // The conversion of subsampled YCbCr takes whole blocks of rows.
            align_ = image_.photometric == PHOTOMETRIC_YCBCR ? subsampling_ : 1;
            tiled_ = TIFFIsTiled(tiff) != 0;
            if (image_.isContig) {
                samples_ = {0};
            } else {
                const bool greyPlane = image_.photometric == PHOTOMETRIC_MINISWHITE ||
                                       image_.photometric == PHOTOMETRIC_MINISBLACK ||
                                       image_.photometric == PHOTOMETRIC_PALETTE;
                colourPlanes_ = greyPlane ? 1 : 3;
                samples_ = greyPlane ? std::vector<std::uint16_t>{0} : std::vector<std::uint16_t>{0, 1, 2};
                if (image_.alpha != 0) samples_.push_back(static_cast<std::uint16_t>(colourPlanes_));
            }
            if (tiled_) {
                TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
                TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength_);
                // libtiff's conversions of 8- and 16-bit grey and palette pixels step over the columns a tile
                // shows past the page's right edge by a count in pixels, not bytes, which holds only for the
                // rows from its first: such a tile is converted whole, from its first row, as libtiff does.
                clippedTilesWhole_ = image_.isContig && image_.bitspersample >= 8 &&
                                     (image_.photometric == PHOTOMETRIC_MINISWHITE ||
                                      image_.photometric == PHOTOMETRIC_MINISBLACK ||
                                      image_.photometric == PHOTOMETRIC_PALETTE);
                pieceBytes_ = TIFFTileSize(tiff);
                if (tileWidth_ == 0 || tileLength_ == 0 || pieceBytes_ <= 0)
                    return Fail({pixels::PictureErrorCode::Damaged, "the TIFF data is damaged (No space for tile buffer)"},
                                error);
            } else {
                TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
                if (rowsPerStrip_ == 0) rowsPerStrip_ = page_.storedHeight_;
                scanline_ = TIFFScanlineSize(tiff);
                pieceBytes_ = TIFFStripSize(tiff);
                if (scanline_ <= 0 || pieceBytes_ <= 0) return Fail(Damaged(Source(0)), error);
                std::uint16_t compression = COMPRESSION_NONE;
                TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
                byRows_ = pieceBytes_ > kWholeStripBytes && ReadsRowByRow(compression) &&
                          image_.photometric != PHOTOMETRIC_YCBCR;
            }
            if (!byRows_ && static_cast<std::uint64_t>(pieceBytes_) > pixels::kMaxPixelBytes)
                return Fail({pixels::PictureErrorCode::TooLarge, "a TIFF strip or tile is larger than the program can hold"},
                            error);
            return true;
        }

        // Whether a shrink can keep the row of tiles that its bands take their rows from, and convert again
        // for each band the tiles converted whole.
        bool HoldsTileRows() const {
            if (!tiled_) return true;
            const std::uint64_t across = (std::uint64_t{page_.storedWidth_} + tileWidth_ - 1) / tileWidth_;
            const bool clipped = clippedTilesWhole_ && page_.storedWidth_ % tileWidth_ != 0;
            return across * static_cast<std::uint64_t>(pieceBytes_) * samples_.size() <= kTileRowBytes &&
                   (!clipped || tileLength_ <= kTileRowsAgain);
        }

        // The stored rows of `rect` from the top down, converted a piece at a time: whole rows of the page for
        // strips (and from a block's first row for subsampled YCbCr), only the tiles under `rect` for tiles.
        bool Read(const StoredRect& rect, const Sink& sink, pixels::PictureError* error) {
            if (tiled_) return ReadTiles(rect, sink, error);
            if (byRows_) return ReadRows(rect, sink, error);
            return ReadStrips(rect, sink, error);
        }

    private:
        static bool Fail(pixels::PictureError why, pixels::PictureError* error) {
            if (error != nullptr) *error = std::move(why);
            return false;
        }

        // `rows` rounded up to whole blocks of subsampled YCbCr.
        std::uint32_t AlignedUp(std::uint32_t rows) const { return (rows + align_ - 1) / align_ * align_; }

        // Rows at a time turned into RGBA, for pieces `width` wide: whole blocks of subsampled YCbCr.
        std::uint32_t ConvertedRows(std::uint32_t width) const {
            const std::uint32_t rows = std::max<std::uint32_t>(1, kConvertedPixels / std::max<std::uint32_t>(width, 1));
            return std::max<std::uint32_t>(align_, rows / align_ * align_);
        }

        // libtiff's conversion of `rows` rows of a piece, each `width` pixels wide (then `skip` pixels of the
        // piece not shown), from the planes' bytes `planes` (one pointer for contiguous samples).
        const std::uint32_t* Convert(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t rows,
                                     std::uint32_t skip, const std::array<unsigned char*, 4>& planes) {
            raster_.resize(std::size_t{width} * rows);
            const auto fromSkew = static_cast<std::int32_t>(skip);
            if (image_.isContig) {
                image_.put.contig(&image_, raster_.data(), x, y, width, rows, fromSkew, 0, planes[0]);
            } else {
                unsigned char* red = planes[0];
                unsigned char* green = colourPlanes_ == 1 ? red : planes[1];
                unsigned char* blue = colourPlanes_ == 1 ? red : planes[2];
                unsigned char* alpha = image_.alpha != 0 ? planes[colourPlanes_ == 1 ? 1 : 3] : nullptr;
                image_.put.separate(&image_, raster_.data(), x, y, width, rows, fromSkew, 0, red, green, blue, alpha);
            }
            return raster_.data();
        }

        // A piece's memory cleared before libtiff decodes into it: it reports success for some damaged
        // pieces it has not filled, and what was left there from another piece would then show, different
        // in a part, a band and the whole picture.
        static void Clear(std::vector<std::uint8_t>& piece) { std::fill(piece.begin(), piece.end(), std::uint8_t{0}); }

        // Each plane's piece, `at` bytes into it.
        std::array<unsigned char*, 4> PlanesAt(std::vector<std::vector<std::uint8_t>>& pieces, tmsize_t at) {
            std::array<unsigned char*, 4> planes{};
            for (std::size_t i = 0; i < pieces.size(); ++i) planes[i] = pieces[i].data() + at;
            return planes;
        }

        bool ReadStrips(const StoredRect& rect, const Sink& sink, pixels::PictureError* error) {
            TIFF* tiff = readers_[0].tiff.get();
            const std::uint32_t height = page_.storedHeight_, width = page_.storedWidth_;
            for (std::uint32_t row = rect.top; row < rect.bottom;) {
                const std::uint32_t stripTop = row - row % rowsPerStrip_;
                const std::uint32_t stripRows = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(rowsPerStrip_, height - stripTop));
                const std::uint32_t stripEnd = stripTop + stripRows;
                if (stripTop != loadedStrip_) {
                    loadedStrip_ = kNothing;
                    // As many bytes as TIFFReadRGBAImage asks of each strip.
                    std::uint64_t rows = stripRows;
                    if (image_.isContig && rows % subsampling_ != 0) rows += subsampling_ - rows % subsampling_;
                    const auto wanted = static_cast<tmsize_t>(
                        std::min<std::uint64_t>(rows * static_cast<std::uint64_t>(scanline_), static_cast<std::uint64_t>(pieceBytes_)));
                    strips_.resize(samples_.size());
                    for (std::size_t i = 0; i < samples_.size(); ++i) {
                        if (strips_[i].size() < static_cast<std::size_t>(pieceBytes_))
                            strips_[i].resize(static_cast<std::size_t>(pieceBytes_), 0);
                        Clear(strips_[i]);
                        Source(0).lastError.clear();
                        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, stripTop, samples_[i]), strips_[i].data(),
                                                 wanted) < 0)
                            return Fail(Damaged(Source(0)), error);
                    }
                    loadedStrip_ = stripTop;
                }
                const std::uint32_t end = std::min(rect.bottom, stripEnd);
                const std::uint32_t step = ConvertedRows(width);
                for (std::uint32_t first = stripTop + (row - stripTop) / align_ * align_; first < end;) {
                    const std::uint32_t rows = std::min({step, stripEnd - first, AlignedUp(end - first)});
                    sink(0, first, width, rows,
                         Convert(0, first, width, rows, 0, PlanesAt(strips_, first == stripTop ? 0 : TIFFVStripSize(tiff, first - stripTop))));
                    first += rows;
                }
                row = end;
            }
            return true;
        }

        // The handle that reads sample plane `i` of samples_: the first reads every plane of strips and tiles;
        // read row by row, each other plane has one of its own (a plane is read from its strip's start, and
        // one handle keeps one strip's place).
        TIFF* Reader(std::size_t i, pixels::PictureError* error) {
            while (readers_.size() <= i) {
                PageReader reader{std::make_unique<TiffSource>(), nullptr};
                reader.source->bytes = page_.bytes_.get();
                reader.tiff.reset(OpenFromMemory(reader.source.get()));
                if (reader.tiff == nullptr) {
                    Fail(Damaged(*reader.source), error);
                    return nullptr;
                }
                readers_.push_back(std::move(reader));
            }
            return readers_[i].tiff.get();
        }

        TiffSource& Source(std::size_t i) const { return *readers_[i].source; }

        bool ReadRows(const StoredRect& rect, const Sink& sink, pixels::PictureError* error) {
            const std::uint32_t width = page_.storedWidth_;
            std::vector<TIFF*> readers(samples_.size());
            for (std::size_t i = 0; i < samples_.size(); ++i)
                if ((readers[i] = Reader(i, error)) == nullptr) return false;
            // Rows are read in order from a strip's first row on: where the last reading stopped when that
            // lies in the same strip and not past the first row wanted.
            const std::uint32_t stripTop = rect.top - rect.top % rowsPerStrip_;
            std::uint32_t row = nextRow_ >= stripTop && nextRow_ <= rect.top ? nextRow_ : stripTop;
            nextRow_ = kNothing;
            const std::uint32_t step = ConvertedRows(width);
            rows_.resize(samples_.size());
            for (auto& plane : rows_)
                if (plane.size() < static_cast<std::size_t>(scanline_) * step)
                    plane.resize(static_cast<std::size_t>(scanline_) * step, 0);
            auto readRow = [&](std::uint32_t y, std::size_t slot) {
                for (std::size_t i = 0; i < samples_.size(); ++i) {
                    std::uint8_t* into = rows_[i].data() + static_cast<std::size_t>(scanline_) * slot;
                    std::memset(into, 0, static_cast<std::size_t>(scanline_));
                    Source(i).lastError.clear();
                    if (TIFFReadScanline(readers[i], into, y, samples_[i]) < 0)
                        return Fail(Damaged(Source(i)), error);
                }
                return true;
            };
            for (; row < rect.top; ++row)
                if (!readRow(row, 0)) return false;
            for (std::uint32_t first = rect.top; first < rect.bottom;) {
                const std::uint32_t rows = std::min(step, rect.bottom - first);
                for (std::uint32_t i = 0; i < rows; ++i)
                    if (!readRow(first + i, i)) return false;
                sink(0, first, width, rows, Convert(0, first, width, rows, 0, PlanesAt(rows_, 0)));
                first += rows;
            }
            nextRow_ = rect.bottom;
            return true;
        }

        bool ReadTiles(const StoredRect& rect, const Sink& sink, pixels::PictureError* error) {
            TIFF* tiff = readers_[0].tiff.get();
            const std::uint32_t height = page_.storedHeight_, width = page_.storedWidth_;
            const std::uint32_t firstColumn = rect.left / tileWidth_;
            const std::size_t slots =
                keepTileRow_ ? (std::uint64_t{width} + tileWidth_ - 1) / tileWidth_ : 1;
            if (tiles_.size() != slots) tiles_.assign(slots, {});
            for (std::uint32_t tileY = rect.top - rect.top % tileLength_; tileY < rect.bottom;) {
                const std::uint32_t tileRows = static_cast<std::uint32_t>(std::min<std::uint64_t>(tileLength_, height - tileY));
                for (std::uint32_t column = firstColumn; std::uint64_t{column} * tileWidth_ < rect.right; ++column) {
                    const std::uint32_t tileX = column * tileWidth_;
                    Tile& tile = tiles_[keepTileRow_ ? column : 0];
                    if (!tile.loaded || tile.x != tileX || tile.y != tileY) {
                        tile.loaded = false;
                        tile.planes.resize(samples_.size());
                        for (std::size_t i = 0; i < samples_.size(); ++i) {
                            if (tile.planes[i].size() < static_cast<std::size_t>(pieceBytes_))
                                tile.planes[i].resize(static_cast<std::size_t>(pieceBytes_), 0);
                            Clear(tile.planes[i]);
                            Source(0).lastError.clear();
                            if (TIFFReadTile(tiff, tile.planes[i].data(), tileX, tileY, 0, samples_[i]) < 0)
                                return Fail(Damaged(Source(0)), error);
                        }
                        tile.x = tileX;
                        tile.y = tileY;
                        tile.loaded = true;
                    }
                    const std::uint32_t shown = std::min(tileWidth_, width - tileX);
                    const std::uint32_t end = std::min(rect.bottom, tileY + tileRows);
                    const bool clipped = shown < tileWidth_ && clippedTilesWhole_;
                    const std::uint32_t step = clipped ? tileRows : ConvertedRows(shown);
                    const std::uint32_t from = clipped ? tileY : std::max(rect.top, tileY);
                    for (std::uint32_t first = tileY + (from - tileY) / align_ * align_; first < end;) {
                        const std::uint32_t rows =
                            std::min({step, tileY + tileRows - first, clipped ? tileRows : AlignedUp(end - first)});
                        sink(tileX, first, shown, rows,
                             Convert(tileX, first, shown, rows, tileWidth_ - shown,
                                     PlanesAt(tile.planes, first == tileY ? 0 : TIFFVTileSize(tiff, first - tileY))));
                        first += rows;
                    }
                }
                tileY += tileRows;
            }
            return true;
        }

        static constexpr std::uint32_t kNothing = std::numeric_limits<std::uint32_t>::max();

        struct Tile {
            std::uint32_t x = 0, y = 0;
            bool loaded = false;
            std::vector<std::vector<std::uint8_t>> planes;
        };

        struct PageReader {
            std::unique_ptr<TiffSource> source;  // outlives its handle (members go in reverse order)
            TiffHandle tiff;
        };

        TiffDecoder& page_;
        bool keepTileRow_;
        std::vector<PageReader> readers_;
        TIFFRGBAImage image_{};
        bool begun_ = false;
        // The row the handles read next, reading row by row.
        std::uint32_t nextRow_ = kNothing;
        std::uint16_t subsampling_ = 1;
        std::uint32_t align_ = 1;
        bool tiled_ = false, byRows_ = false, clippedTilesWhole_ = false;
        // The sample planes read (one for contiguous samples) and how many of them hold colour.
        std::vector<std::uint16_t> samples_;
        int colourPlanes_ = 3;
        std::uint32_t rowsPerStrip_ = 0, tileWidth_ = 0, tileLength_ = 0;
        tmsize_t scanline_ = 0, pieceBytes_ = 0;
        std::uint32_t loadedStrip_ = kNothing;
        std::vector<std::vector<std::uint8_t>> strips_, rows_;
        std::vector<Tile> tiles_;
        std::vector<std::uint32_t> raster_;
    };

    // How converted pixels are brought to what the rows show: RGB, or RGBA with straight alpha, in sRGB.
    class Colours {
    public:
        Colours(const PageLayout& layout, const std::vector<std::uint8_t>& profile, pixels::Rgb background)
            : layout_(layout), background_(background) {
            channels_ = !layout.hasAlpha || (layout.premultiplied && profile.empty()) ? 3 : 4;
            if (!profile.empty()) transform_ = ColourTransform::FromProfile(profile, layout.grey ? 1 : channels_);
        }
        int Channels() const { return channels_; }
        pixels::Rgb Background() const { return background_; }

        // One row of packed ABGR pixels.
        const std::uint8_t* Row(const std::uint32_t* abgr, std::uint32_t count) {
            bytes_.resize(std::size_t{count} * 4);
            std::uint8_t* bytes = bytes_.data();
            if (!layout_.hasAlpha) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint32_t pixel = abgr[i];
                    bytes[3 * i] = static_cast<std::uint8_t>(TIFFGetR(pixel));
                    bytes[3 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
                    bytes[3 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
                }
                ToSrgb(bytes, count);
                return bytes;
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t pixel = abgr[i];
                bytes[4 * i] = static_cast<std::uint8_t>(TIFFGetR(pixel));
                bytes[4 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
                bytes[4 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
                bytes[4 * i + 3] = static_cast<std::uint8_t>(TIFFGetA(pixel));
            }
            if (channels_ == 3)
                KeepColour(bytes, count, &background_);
            else if (layout_.premultiplied)
                Unpremultiply(bytes, count);
            ToSrgb(bytes, count);
            return bytes;
        }

    private:
        // RGBA to RGB in the same memory, a premultiplied pixel composited over `background` when there is one.
        static void KeepColour(std::uint8_t* pixels, std::size_t count, const pixels::Rgb* background) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* in = pixels + i * 4;
                std::uint8_t* rgb = pixels + i * 3;
                const unsigned cover = 255u - in[3];
                const std::uint8_t red = in[0], green = in[1], blue = in[2];
                rgb[0] = red;
                rgb[1] = green;
                rgb[2] = blue;
                if (background != nullptr && cover != 0) {
                    rgb[0] = static_cast<std::uint8_t>(std::min(255u, red + (cover * background->red + 127) / 255));
                    rgb[1] = static_cast<std::uint8_t>(std::min(255u, green + (cover * background->green + 127) / 255));
                    rgb[2] = static_cast<std::uint8_t>(std::min(255u, blue + (cover * background->blue + 127) / 255));
                }
            }
        }

        // Straight alpha back from premultiplied, for a colour profile to see the colours themselves.
        static void Unpremultiply(std::uint8_t* pixels, std::size_t count) {
            for (std::uint8_t* pixel = pixels; pixel != pixels + count * 4; pixel += 4) {
                const unsigned alpha = pixel[3];
                if (alpha == 0 || alpha == 255) continue;
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>(std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
            }
        }

        void ToSrgb(std::uint8_t* pixels, std::size_t count) const {
            if (transform_ == nullptr) return;
            if (!layout_.grey) {
                transform_->Apply(pixels, pixels, count);
                return;
            }
            // A grey profile takes one channel: the grey level is gathered, converted, and put back.
            constexpr std::size_t kChunk = 4096;
            std::uint8_t grey[kChunk], rgb[kChunk * 3];
            for (std::size_t first = 0; first < count; first += kChunk) {
                const std::size_t n = std::min(kChunk, count - first);
                std::uint8_t* chunk = pixels + first * channels_;
                for (std::size_t i = 0; i < n; ++i) grey[i] = chunk[i * channels_];
                transform_->Apply(grey, rgb, n);
                for (std::size_t i = 0; i < n; ++i) std::memcpy(chunk + i * channels_, rgb + i * 3, 3);
            }
        }

        PageLayout layout_;
        pixels::Rgb background_;
        int channels_ = 3;
        std::unique_ptr<ColourTransform> transform_;
        std::vector<std::uint8_t> bytes_;
    };

    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        Pieces pieces(*this, false);
        if (!pieces.Begin(error)) return false;
        const Region region = request.region.Empty() ? Region{0, 0, info_.width, info_.height} : request.region;
        Colours colours(layout_, profile_, request.background);
        return DecodeRegion(pieces, colours, region, out.data(), stride, error);
    }

    // `region` of the upright picture into BMP rows, from the stored pixels under it.
    bool DecodeRegion(Pieces& pieces, Colours& colours, const Region& region, std::uint8_t* out, std::size_t stride,
                      pixels::PictureError* error) {
        UprightRows target(info_.orientation, storedWidth_, storedHeight_, region, out, stride);
        const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t rows,
                             const std::uint32_t* abgr) {
            for (std::uint32_t row = 0; row < rows; ++row) {
                if (y + row < target.Stored().top || y + row >= target.Stored().bottom) continue;
                target.Put(x, y + row, colours.Row(abgr + std::size_t{row} * width, width), width, colours.Channels(),
                           colours.Background());
            }
        };
        return pieces.Read(target.Stored(), put, error);
    }

    // The file's bytes, which each decoding's handles read.
    std::unique_ptr<std::vector<std::uint8_t>> bytes_;
    std::uint32_t storedWidth_, storedHeight_;
    PageLayout layout_;
    std::vector<std::uint8_t> profile_;
};

// The page `handle` has opened, read through `source`, which must outlive it: the handle is closed here
// first in every way out.
std::unique_ptr<PictureDecoder> OpenTiffPage(std::unique_ptr<std::vector<std::uint8_t>> bytes,
                                             [[maybe_unused]] std::unique_ptr<TiffSource> source, TiffHandle handle,
                                             pixels::PictureError* error) {
    TIFF* tiff = handle.get();
    auto fail = [&](pixels::PictureError why) -> std::unique_ptr<PictureDecoder> {
        handle.reset();  // closed while its source is still there
        if (error != nullptr) *error = std::move(why);
        return nullptr;
    };
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        return fail({pixels::PictureErrorCode::Damaged, "the TIFF page has no size"});
    pixels::PictureError tooLarge;
    if (!WithinPictureLimits(width, height, &tooLarge)) return fail(tooLarge);
    char refusal[1024] = "";
    if (!TIFFRGBAImageOK(tiff, refusal))
        return fail({pixels::PictureErrorCode::Unsupported,
                     std::string("its TIFF layout is not one the program reads (") + refusal + ")"});
    if (!StripsInsideFile(tiff, bytes->size())) return fail({pixels::PictureErrorCode::Damaged, "the TIFF data ends early"});

    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff, 1, refusal))
        return fail({pixels::PictureErrorCode::Unsupported,
                     std::string("its TIFF layout is not one the program reads (") + refusal + ")"});
    PageLayout layout;
    layout.hasAlpha = image.alpha != 0;
    layout.grey = image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    layout.premultiplied = layout.hasAlpha && !(layout.grey && image.alpha == EXTRASAMPLE_UNASSALPHA &&
                                                image.bitspersample == 8 && planar == PLANARCONFIG_CONTIG);
    const bool colourProfileApplies = layout.grey || image.photometric == PHOTOMETRIC_RGB ||
                                      image.photometric == PHOTOMETRIC_PALETTE ||
                                      image.photometric == PHOTOMETRIC_YCBCR;
    TIFFRGBAImageEnd(&image);

    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;

    std::vector<std::uint8_t> profile;
    std::uint32_t profileSize = 0;
    const void* profileBytes = nullptr;
    if (colourProfileApplies && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profileBytes) &&
        profileBytes != nullptr) {
        const auto* first = static_cast<const std::uint8_t*>(profileBytes);
        profile.assign(first, first + profileSize);
    }

    PictureInfo info;
    info.format = Format::Tiff;
    info.orientation = orientation;
    UprightSize(width, height, orientation, &info.width, &info.height);
    info.hasAlpha = layout.hasAlpha;
    info.hasColourProfile = !profile.empty();
    handle.reset();  // each decoding opens the page again
    return std::make_unique<TiffDecoder>(std::move(bytes), info, width, height, layout, std::move(profile));
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenTiff(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    try {
        auto bytes = std::make_unique<std::vector<std::uint8_t>>(file.begin(), file.end());
        auto source = std::make_unique<TiffSource>();
        source->bytes = bytes.get();
        TiffHandle tiff(OpenFromMemory(source.get()));
        if (tiff == nullptr) {
            // A page whose size is past the limits is refused for that, whatever else libtiff found.
            std::uint64_t width = 0, height = 0;
            pixels::PictureError tooLarge;
            if (DeclaredSize(file, &width, &height) && width > 0 && height > 0 &&
                !WithinPictureLimits(width, height, &tooLarge)) {
                if (error != nullptr) *error = tooLarge;
            } else if (error != nullptr) {
                *error = Damaged(*source);
            }
            return nullptr;
        }
        return OpenTiffPage(std::move(bytes), std::move(source), std::move(tiff), error);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return nullptr;
    }
}

}  // namespace formats
