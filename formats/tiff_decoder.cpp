// TIFF pictures through libtiff, read from memory: the first page, in any layout libtiff's RGBA reader
// handles (grey, palette, RGB, YCbCr, CMYK, 1 to 16 bits, strips or tiles, any compression it has), the
// Orientation tag applied, an ICC profile converted to sRGB, alpha composited over the background.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/checked_decoder.h"
#include "formats/decoders.h"
#include "formats/output_rows.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

// The file's bytes as libtiff reads them, and the last thing libtiff said about them: its messages are
// kept for the reason, never printed.
struct TiffSource {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0;
    std::string lastError, lastWarning;
};

TiffSource& SourceOf(thandle_t handle) { return *static_cast<TiffSource*>(handle); }

tmsize_t ReadSource(thandle_t handle, void* into, tmsize_t count) {
    TiffSource& source = SourceOf(handle);
    if (count <= 0 || source.at >= source.bytes.size()) return 0;
    const std::size_t taken = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), source.bytes.size() - source.at));
    std::memcpy(into, source.bytes.data() + source.at, taken);
    source.at += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
    TiffSource& source = SourceOf(handle);
    const std::uint64_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes.size() : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source.at = base + offset;  // past the end is allowed; reads there give nothing
    return source.at;
}

int CloseSource(thandle_t) { return 0; }
toff_t SourceSize(thandle_t handle) { return SourceOf(handle).bytes.size(); }

// The bytes are in memory already: libtiff reads them in place.
int MapSource(thandle_t handle, void** base, toff_t* size) {
    TiffSource& source = SourceOf(handle);
    *base = source.bytes.data();
    *size = source.bytes.size();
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

class TiffDecoder final : public CheckedDecoder {
public:
    TiffDecoder(std::unique_ptr<TiffSource> source, TiffHandle tiff, const PictureInfo& info, std::uint32_t storedWidth,
                std::uint32_t storedHeight, PageLayout layout, std::vector<std::uint8_t> profile)
        : CheckedDecoder(info), source_(std::move(source)), tiff_(std::move(tiff)), storedWidth_(storedWidth),
          storedHeight_(storedHeight), layout_(layout), profile_(std::move(profile)) {}

private:
    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        const std::size_t count = std::size_t{storedWidth_} * storedHeight_;
        std::vector<std::uint32_t> raster(count);
        // Asking for the page's own orientation makes libtiff flip nothing: the rows come as stored, and
        // the orientation (all eight, where libtiff itself would only flip) is applied when they are
        // written out.
        source_->lastError.clear();
        if (!TIFFReadRGBAImageOriented(tiff_.get(), storedWidth_, storedHeight_, raster.data(), info_.orientation, 1)) {
            if (error != nullptr) *error = Damaged(*source_);
            return false;
        }
        // The packed pixels as bytes, red, green, blue, alpha, in the same memory.
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(raster.data());
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t pixel = raster[i];
            const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(TIFFGetR(pixel)),
                                          static_cast<std::uint8_t>(TIFFGetG(pixel)),
                                          static_cast<std::uint8_t>(TIFFGetB(pixel)),
                                          static_cast<std::uint8_t>(TIFFGetA(pixel))};
            std::memcpy(bytes + i * 4, rgba, 4);
        }
        int channels = 4;
        if (!layout_.hasAlpha) {
            KeepColour(bytes, count, nullptr);
            channels = 3;
        } else if (layout_.premultiplied && profile_.empty()) {
            KeepColour(bytes, count, &request.background);
            channels = 3;
        } else if (layout_.premultiplied) {
            Unpremultiply(bytes, count);
        }
        ToSrgb(bytes, count, channels);
        const DecodedRows rows{bytes, std::size_t{storedWidth_} * channels, storedWidth_, storedHeight_, channels};
        WriteBmpRows(rows, info_.orientation, request.region, request.background, out, stride);
        return true;
    }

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

    void ToSrgb(std::uint8_t* pixels, std::size_t count, int channels) const {
        if (profile_.empty()) return;
        if (!layout_.grey) {
            if (std::unique_ptr<ColourTransform> transform = ColourTransform::FromProfile(profile_, channels))
                transform->Apply(pixels, pixels, count);
            return;
        }
        // A grey profile takes one channel: the grey level is gathered, converted, and put back.
        std::unique_ptr<ColourTransform> transform = ColourTransform::FromProfile(profile_, 1);
        if (transform == nullptr) return;
        constexpr std::size_t kChunk = 4096;
        std::uint8_t grey[kChunk], rgb[kChunk * 3];
        for (std::size_t first = 0; first < count; first += kChunk) {
            const std::size_t n = std::min(kChunk, count - first);
            std::uint8_t* chunk = pixels + first * channels;
            for (std::size_t i = 0; i < n; ++i) grey[i] = chunk[i * channels];
            transform->Apply(grey, rgb, n);
            for (std::size_t i = 0; i < n; ++i) std::memcpy(chunk + i * channels, rgb + i * 3, 3);
        }
    }

    // The source outlives the handle that reads it (members go in reverse order).
    std::unique_ptr<TiffSource> source_;
    TiffHandle tiff_;
    std::uint32_t storedWidth_, storedHeight_;
    PageLayout layout_;
    std::vector<std::uint8_t> profile_;
};

std::unique_ptr<PictureDecoder> OpenTiffPage(std::unique_ptr<TiffSource> source, TiffHandle handle,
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
    if (!StripsInsideFile(tiff, source->bytes.size()))
        return fail({pixels::PictureErrorCode::Damaged, "the TIFF data ends early"});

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
    return std::make_unique<TiffDecoder>(std::move(source), std::move(handle), info, width, height, layout, std::move(profile));
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenTiff(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    try {
        auto source = std::make_unique<TiffSource>();
        source->bytes.assign(file.begin(), file.end());
        TiffHandle tiff(OpenFromMemory(source.get()));
        if (tiff == nullptr) {
            if (error != nullptr) *error = Damaged(*source);
            return nullptr;
        }
        return OpenTiffPage(std::move(source), std::move(tiff), error);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return nullptr;
    }
}

}  // namespace formats
