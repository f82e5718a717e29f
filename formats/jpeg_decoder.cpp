// JPEG through libjpeg-turbo's libjpeg API: scaled inside the DCT, the rows above a region skipped and
// its columns cropped, BGR straight into the caller's rows when nothing else is to be done.
//
// libjpeg reports errors through error_exit, which must not return: it longjmps back to the step that
// called the library. So every call into libjpeg runs inside Guarded(), and the code between setjmp and
// the longjmp holds nothing that needs destroying: the buffers live in the decoder or the caller.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

// jpeglib.h first: its configuration decides which messages jerror.h numbers.
#include <jpeglib.h>
#include <jerror.h>

#include "formats/colour_profile.h"
#include "formats/decoders.h"
#include "formats/orientation.h"
#include "formats/output_rows.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

// libjpeg's own working memory (a progressive picture keeps every coefficient, 2 bytes a sample, so the
// largest picture the program holds needs about this much); past it libjpeg fails instead of allocating.
constexpr long kJpegWorkingMemory = static_cast<long>(2 * pixels::kMaxPixelBytes);
// A real progressive file has about ten scans; thousands of tiny ones only cost time.
constexpr int kMaxScans = 1000;
// Rows handed to jpeg_read_scanlines at a time.
constexpr int kRowsAtOnce = 16;

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    bool endsEarly = false;
    bool tooManyScans = false;
    char message[JMSG_LENGTH_MAX] = {};

    pixels::PictureError Error() const {
        if (endsEarly) return {pixels::PictureErrorCode::Damaged, "the JPEG data ends early"};
        if (tooManyScans)
            return {pixels::PictureErrorCode::Damaged,
                    "the JPEG file is damaged (more than " + std::to_string(kMaxScans) + " scans)"};
        if (manager.msg_code == JERR_OUT_OF_MEMORY || manager.msg_code == JERR_NO_BACKING_STORE)
            return pixels::OutOfMemoryError();
        return {pixels::PictureErrorCode::Damaged, std::string("the JPEG file is damaged (") + message + ")"};
    }
};

[[noreturn]] void LeaveLibjpeg(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about the markers are passed over (libjpeg mends those), but not missing or undecodable pixel
// data: libjpeg would fill it in with grey or garbage, differently as a region is cropped or not.
void OnLibjpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:  // the scan ends before its rows do
            reinterpret_cast<JpegErrors*>(info->err)->endsEarly = true;
            LeaveLibjpeg(info);
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE: LeaveLibjpeg(info);
        default: break;
    }
}

void OnLibjpegProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        reinterpret_cast<JpegErrors*>(info->err)->tooManyScans = true;
        LeaveLibjpeg(info);
    }
}

// One pass over the file with libjpeg.
struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    jpeg_progress_mgr progress{};
    bool created = false;

    JpegReader() = default;
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Runs `step` (calls into libjpeg) with error_exit coming back here: false with the library's reason.
template <typename Step>
bool Guarded(JpegReader& reader, pixels::PictureError* error, Step&& step) {
    if (setjmp(reader.errors.jump) != 0) {
        if (error != nullptr) *error = reader.errors.Error();
        return false;
    }
    step();
    return true;
}

// Opens `file` in `reader` and reads its header; `keepMarkers` saves APP1 (EXIF) and APP2 (ICC).
bool ReadHeader(JpegReader& reader, std::span<const std::uint8_t> file, bool keepMarkers,
                pixels::PictureError* error) {
    reader.info.err = jpeg_std_error(&reader.errors.manager);
    reader.errors.manager.error_exit = LeaveLibjpeg;
    reader.errors.manager.emit_message = OnLibjpegMessage;
    return Guarded(reader, error, [&] {
        jpeg_create_decompress(&reader.info);
        reader.created = true;
        reader.info.mem->max_memory_to_use = kJpegWorkingMemory;
        reader.progress.progress_monitor = OnLibjpegProgress;
        reader.info.progress = &reader.progress;
        jpeg_mem_src(&reader.info, file.data(), static_cast<unsigned long>(file.size()));
        if (keepMarkers) {
            jpeg_save_markers(&reader.info, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(&reader.info, JPEG_APP0 + 2, 0xFFFF);
        }
        jpeg_read_header(&reader.info, TRUE);
    });
}

// Whether the components are sampled in one of the usual ways (every one at full size or at the largest
// factors, which are at most 2: 4:4:4, 4:2:2, 4:4:0, 4:2:0): libjpeg's skipping, cropping and DCT scaling
// are exact for these only; with other factors they leave parts of its buffers unwritten.
bool UsualSampling(const jpeg_decompress_struct& info) {
    if (info.max_h_samp_factor > 2 || info.max_v_samp_factor > 2) return false;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const bool full = component.h_samp_factor == info.max_h_samp_factor &&
                          component.v_samp_factor == info.max_v_samp_factor;
        if (!full && (component.h_samp_factor != 1 || component.v_samp_factor != 1)) return false;
    }
    return true;
}

enum class Colours { Grey, Rgb, Cmyk };

class JpegDecoder final : public PictureDecoder {
public:
    static std::unique_ptr<PictureDecoder> Open(std::span<const std::uint8_t> file, pixels::PictureError* error);

    const PictureInfo& Info() const override { return info_; }
    int OutputScale(const DecodeRequest& request) const override {
        const int scale = request.scale;
        return usualSampling_ && (scale == 2 || scale == 4 || scale == 8) ? scale : 1;
    }
    bool DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                    pixels::PictureError* error) override;
    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override;

private:
    // Where the upright decoding puts each row of the region (counted from its top), and what follows a
    // row once it is written (false stops the decoding).
    struct RowTarget {
        std::function<std::uint8_t*(std::uint32_t row)> rowAt;
        std::function<bool(std::uint32_t row)> rowDone;
    };
    JpegDecoder(std::span<const std::uint8_t> file) : file_(file) {}
    // The reader set up for the request, its output size known.
    bool StartReader(JpegReader& reader, const DecodeRequest& request, pixels::PictureError* error);
    bool DecodeUpright(JpegReader& reader, const DecodeRequest& request, const RowTarget& target,
                       pixels::PictureError* error);
    bool DecodeTurned(JpegReader& reader, const DecodeRequest& request, std::span<std::uint8_t> out,
                      std::size_t stride, pixels::PictureError* error);
    // The channels libjpeg delivers: BGR when nothing is converted, else what the transform takes.
    int DecodedChannels() const {
        if (transform_ == nullptr) return 3;
        return colours_ == Colours::Cmyk ? 4 : colours_ == Colours::Grey ? 1 : 3;
    }
    J_COLOR_SPACE DecodedSpace(bool bgr) const {
        if (transform_ == nullptr) return bgr ? JCS_EXT_BGR : JCS_RGB;
        return colours_ == Colours::Cmyk ? JCS_CMYK : colours_ == Colours::Grey ? JCS_GRAYSCALE : JCS_RGB;
    }

    std::span<const std::uint8_t> file_;
    PictureInfo info_;
    Colours colours_ = Colours::Rgb;
    bool usualSampling_ = true;
    // The embedded profile's conversion, or the plain one for CMYK; null: the pixels are sRGB already.
    std::unique_ptr<ColourTransform> transform_;
    std::vector<std::uint8_t> decodedRow_, convertedRow_, turnedPicture_;
};

std::unique_ptr<PictureDecoder> JpegDecoder::Open(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    JpegReader reader;
    if (!ReadHeader(reader, file, true, error)) return nullptr;
    const jpeg_decompress_struct& header = reader.info;
    if (!WithinPictureLimits(header.image_width, header.image_height, error)) return nullptr;

    std::unique_ptr<JpegDecoder> decoder(new JpegDecoder(file));
    int orientation = 1;
    for (jpeg_saved_marker_ptr marker = header.marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            orientation = ExifOrientation({marker->data + 6, marker->data_length - 6});
            break;
        }
    decoder->usualSampling_ = UsualSampling(header);
    switch (header.jpeg_color_space) {
        case JCS_GRAYSCALE: decoder->colours_ = Colours::Grey; break;
        case JCS_CMYK:
        case JCS_YCCK: decoder->colours_ = Colours::Cmyk; break;
        default: decoder->colours_ = Colours::Rgb; break;
    }

    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (!Guarded(reader, error, [&] { jpeg_read_icc_profile(&reader.info, &icc, &iccLength); })) return nullptr;
    const std::span<const std::uint8_t> profile(icc, icc == nullptr ? 0 : iccLength);
    // Adobe's applications write CMYK inverted, and say so with their APP14 marker.
    const bool inverted = header.saw_Adobe_marker;
    if (decoder->colours_ == Colours::Cmyk) {
        decoder->transform_ = ColourTransform::FromCmykProfile(profile, inverted);
        decoder->info_.hasColourProfile = decoder->transform_ != nullptr && !profile.empty();
        if (decoder->transform_ == nullptr) decoder->transform_ = ColourTransform::FromCmykProfile({}, inverted);
    } else if (!profile.empty()) {
        decoder->transform_ = ColourTransform::FromProfile(profile, decoder->colours_ == Colours::Grey ? 1 : 3);
        decoder->info_.hasColourProfile = decoder->transform_ != nullptr;
    }
    std::free(icc);

    decoder->info_.format = Format::Jpeg;
    decoder->info_.orientation = orientation;
    UprightSize(header.image_width, header.image_height, orientation, &decoder->info_.width,
                &decoder->info_.height);
    return decoder;
}

bool JpegDecoder::StartReader(JpegReader& reader, const DecodeRequest& request, pixels::PictureError* error) {
    if (!ReadHeader(reader, file_, false, error)) return false;
    reader.info.scale_num = 1;
    reader.info.scale_denom = static_cast<unsigned int>(OutputScale(request));
    reader.info.dct_method = JDCT_ISLOW;
    reader.info.do_fancy_upsampling = TRUE;
    // Smoothing guesses the coefficients a progressive file leaves out from the neighbouring blocks, which
    // a cropped or skipped decode does not have: a region would differ from the whole picture. A file
    // whose scans are all there is never smoothed.
    reader.info.do_block_smoothing = FALSE;
    reader.info.out_color_space = DecodedSpace(info_.orientation == 1);
    return Guarded(reader, error, [&] { jpeg_calc_output_dimensions(&reader.info); });
}

bool JpegDecoder::DecodeInto(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                             pixels::PictureError* error) {
    if (!FitsRequest(*this, request, out, stride, error)) return false;
    JpegReader reader;
    if (!StartReader(reader, request, error)) return false;
    try {
        if (info_.orientation != 1) return DecodeTurned(reader, request, out, stride, error);
        std::uint32_t width = 0, height = 0;
        OutputSize(request, &width, &height);
        const RowTarget target{[&](std::uint32_t row) { return out.data() + std::size_t{height - 1 - row} * stride; },
                               [](std::uint32_t) { return true; }};
        return DecodeUpright(reader, request, target, error);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
}

// An upright picture is decoded a band at a time into a band's rows, handed over as each band fills; a
// turned one is decoded whole first, as every other decoder's is.
bool JpegDecoder::DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                              pixels::PictureError* error) {
    if (info_.orientation != 1) return PictureDecoder::DecodeBands(request, bandRows, sink, error);
    std::uint32_t width = 0, height = 0;
    OutputSize(request, &width, &height);
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, std::max<std::uint32_t>(height, 1));
    const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    try {
        std::vector<std::uint8_t> band(stride * bandRows, 0);
        const Region& region = request.region;
        const std::uint64_t scale = static_cast<std::uint64_t>(OutputScale(request));
        if (!region.Empty() && (std::uint64_t{region.x} + region.width > (info_.width + scale - 1) / scale ||
                                std::uint64_t{region.y} + region.height > (info_.height + scale - 1) / scale)) {
            if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the part asked for lies outside the picture"};
            return false;
        }
        JpegReader reader;
        if (!StartReader(reader, request, error)) return false;
        std::uint32_t bandTop = 0;
        bool stopped = false;
        const auto rowsOfBand = [&] { return std::min(bandRows, height - bandTop); };
        const RowTarget target{
            [&](std::uint32_t row) { return band.data() + std::size_t{bandTop + rowsOfBand() - 1 - row} * stride; },
            [&](std::uint32_t row) {
                if (row + 1 < bandTop + rowsOfBand()) return true;
                if (!sink(bandTop, rowsOfBand(), band.data(), stride)) {
                    stopped = true;
                    return false;
                }
                bandTop += rowsOfBand();
                return true;
            }};
        const bool done = DecodeUpright(reader, request, target, error);
        if (stopped && error != nullptr && !error->failed())
            *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
        return done && !stopped;
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return false;
    }
}

// Row by row into the caller's rows: only the rows down to the region's last are decoded, the rows above
// it skipped and its columns cropped to the nearest iMCU boundaries where the sampling allows.
bool JpegDecoder::DecodeUpright(JpegReader& reader, const DecodeRequest& request, const RowTarget& target,
                                pixels::PictureError* error) {
    jpeg_decompress_struct& info = reader.info;
    Region region = request.region;
    if (region.Empty()) region = {0, 0, info.output_width, info.output_height};
    const int channels = DecodedChannels();
    const bool direct = transform_ == nullptr;
    // Cropping starts a pixel before the region and ends two after it where the picture goes on, so that
    // the upsampling of the chroma at the crop's edges touches only pixels that are cut away, and a crop
    // holds at least two chroma samples (one alone is upsampled as an edge on both sides).
    JDIMENSION cropX = region.x > 0 ? region.x - 1 : 0;
    const JDIMENSION cropEnd = std::min<JDIMENSION>(region.x + region.width + 2, info.output_width);
    JDIMENSION cropWidth = cropEnd - cropX;
    const bool partial = usualSampling_;
    const bool cropped = partial && (cropX > 0 || cropEnd < info.output_width);
    if (!cropped) cropX = 0;
    const bool intoOut = direct && region.width == info.output_width;
    if (!intoOut || (!partial && region.y > 0)) decodedRow_.resize(std::size_t{info.output_width} * channels);
    if (!direct && channels != 3) convertedRow_.resize(std::size_t{info.output_width} * 3);

    std::uint8_t* decoded = decodedRow_.data();
    std::uint8_t* converted = channels == 3 ? decoded : convertedRow_.data();
    const ColourTransform* transform = transform_.get();
    return Guarded(reader, error, [&] {
        jpeg_start_decompress(&info);
        if (cropped) jpeg_crop_scanline(&info, &cropX, &cropWidth);
        if (partial && region.y > 0) jpeg_skip_scanlines(&info, region.y);
        for (JSAMPROW discarded = decoded; info.output_scanline < region.y;)
            if (jpeg_read_scanlines(&info, &discarded, 1) == 0) ERREXIT(&info, JERR_TOO_LITTLE_DATA);
        const std::size_t skip = std::size_t{region.x - cropX};
        JSAMPROW rows[kRowsAtOnce];
        for (std::uint32_t row = 0; row < region.height;) {
            std::uint32_t count = 1;
            if (intoOut) {
                rows[0] = target.rowAt(row);
            } else {
                rows[0] = decoded;
            }
            const JDIMENSION read = jpeg_read_scanlines(&info, rows, count);
            if (read == 0) ERREXIT(&info, JERR_TOO_LITTLE_DATA);
            if (!intoOut) {
                std::uint8_t* bgr = target.rowAt(row);
                if (direct) {
                    std::memcpy(bgr, decoded + 3 * skip, std::size_t{3} * region.width);
                } else {
                    transform->Apply(decoded + channels * skip, converted + 3 * skip, region.width);
                    CompositeRow(converted + 3 * skip, region.width, 3, {}, bgr);
                }
            }
            if (!target.rowDone(row)) break;
            row += read;
        }
        jpeg_abort_decompress(&info);
    });
}

// The whole stored picture (at the scale) into RGB rows, then turned upright and cut by WriteBmpRows.
bool JpegDecoder::DecodeTurned(JpegReader& reader, const DecodeRequest& request, std::span<std::uint8_t> out,
                               std::size_t stride, pixels::PictureError* error) {
    jpeg_decompress_struct& info = reader.info;
    const int channels = DecodedChannels();
    const std::size_t rowBytes = std::size_t{info.output_width} * 3;
    turnedPicture_.resize(rowBytes * info.output_height);
    if (transform_ != nullptr) decodedRow_.resize(std::size_t{info.output_width} * channels);
    std::uint8_t* picture = turnedPicture_.data();
    std::uint8_t* decoded = decodedRow_.data();
    const ColourTransform* transform = transform_.get();
    const bool decodedOk = Guarded(reader, error, [&] {
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            std::uint8_t* rgb = picture + std::size_t{info.output_scanline} * rowBytes;
            JSAMPROW row = transform == nullptr ? rgb : decoded;
            if (jpeg_read_scanlines(&info, &row, 1) == 0) ERREXIT(&info, JERR_TOO_LITTLE_DATA);
            if (transform != nullptr) transform->Apply(decoded, rgb, info.output_width);
        }
        jpeg_abort_decompress(&info);
    });
    if (decodedOk)
        WriteBmpRows({picture, rowBytes, info.output_width, info.output_height, 3}, info_.orientation,
                     request.region, request.background, out, stride);
    turnedPicture_ = {};
    return decodedOk;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenJpeg(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return JpegDecoder::Open(file, error);
}

}  // namespace formats
