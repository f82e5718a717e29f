// JPEG through libjpeg-turbo's libjpeg API: scaled inside the DCT, the rows above a region skipped and
// its columns cropped, BGR straight into the caller's rows when nothing else is to be done; a turned
// picture is decoded the same way, from the stored rows and columns under the region.
//
// libjpeg reports errors through error_exit, which must not return: it longjmps back to the step that
// called the library. So every call into libjpeg runs inside Guarded(), and the code between setjmp and
// the longjmp holds nothing that needs destroying: the buffers live in the decoder or the caller.
#include <algorithm>
#include <array>
#include <climits>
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
// libjpeg counts it in a long, which has 32 bits on some systems.
constexpr long kJpegWorkingMemory =
    static_cast<long>(std::min<std::uint64_t>(2 * pixels::kMaxPixelBytes, static_cast<std::uint64_t>(LONG_MAX)));
// Every scan goes over all the blocks of its components, however little it holds: a file of a few
// hundred kilobytes can make libjpeg go over a large picture thousands of times. Encoders put each
// component in a handful of scans (libjpeg's and jpegtran's progression: six at most); more than this
// is refused before decoding, which keeps the work to about what a real file of that size costs.
constexpr int kMaxScansOfAComponent = 16;
// Rows handed to jpeg_read_scanlines at a time.
constexpr int kRowsAtOnce = 16;

pixels::PictureError TooManyScans() {
    return {pixels::PictureErrorCode::Unsupported,
            "the JPEG has more than " + std::to_string(kMaxScansOfAComponent) + " scans of one component"};
}

// A frame libjpeg refuses for its size: past the program's limits, or past the longest side libjpeg reads.
pixels::PictureError TooLargeForLibjpeg(std::uint32_t width, std::uint32_t height) {
    pixels::PictureError error;
    if (WithinPictureLimits(width, height, &error))
        error = {pixels::PictureErrorCode::TooLarge, std::to_string(width) + " x " + std::to_string(height) +
                                                         " is larger than the program reads (at most " +
                                                         std::to_string(JPEG_MAX_DIMENSION) + " pixels a side)"};
    return error;
}

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    bool endsEarly = false;
    bool tooManyScans = false;
    std::uint32_t width = 0, height = 0;  // the frame's, when libjpeg finds it too large
    char message[JMSG_LENGTH_MAX] = {};

    pixels::PictureError Error() const {
        if (endsEarly) return {pixels::PictureErrorCode::Damaged, "the JPEG data ends early"};
        if (tooManyScans) return TooManyScans();
        if (manager.msg_code == JERR_IMAGE_TOO_BIG) return TooLargeForLibjpeg(width, height);
        if (manager.msg_code == JERR_OUT_OF_MEMORY || manager.msg_code == JERR_NO_BACKING_STORE)
            return pixels::OutOfMemoryError();
        return {pixels::PictureErrorCode::Damaged, std::string("the JPEG file is damaged (") + message + ")"};
    }
};

[[noreturn]] void LeaveLibjpeg(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    if (info->err->msg_code == JERR_IMAGE_TOO_BIG && info->is_decompressor) {
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        errors->width = decompress->image_width;
        errors->height = decompress->image_height;
    }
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

// The progress monitor, called before each row of blocks libjpeg reads: each scan is counted as it
// starts, before any of its blocks is read (the file's markers were counted before decoding too, but
// this count is libjpeg's own).
struct JpegProgress {
    jpeg_progress_mgr manager{};
    int scan = 0;
    std::array<int, MAX_COMPONENTS> scansOf{};
};

void OnLibjpegProgress(j_common_ptr common) {
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* progress = reinterpret_cast<JpegProgress*>(common->progress);
    if (info->input_scan_number == progress->scan) return;
    progress->scan = info->input_scan_number;
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const int component = info->cur_comp_info[i]->component_index;
        if (component >= 0 && component < MAX_COMPONENTS && ++progress->scansOf[component] > kMaxScansOfAComponent) {
            reinterpret_cast<JpegErrors*>(common->err)->tooManyScans = true;
            LeaveLibjpeg(common);
        }
    }
}

// Whether any component of `file` is in more than kMaxScansOfAComponent scans, as its markers say,
// counted by the component's identifier: the markers are walked from segment to segment and over
// each scan's data to the marker that ends it, which is how libjpeg finds them.
bool MoreScansThanRead(std::span<const std::uint8_t> file) {
    std::array<int, 256> scansOf{};
    const std::uint8_t* bytes = file.data();
    const std::size_t size = file.size();
    std::size_t at = 2;  // past SOI
    while (at + 1 < size) {
        if (bytes[at] != 0xFF || bytes[at + 1] == 0xFF) {  // bytes between segments, or fill before a marker
            ++at;
            continue;
        }
        const std::uint8_t marker = bytes[at + 1];
        at += 2;
        if (marker == 0xD9) break;  // EOI
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (at + 2 > size) break;
        const std::size_t length = (std::size_t{bytes[at]} << 8) | bytes[at + 1];
        if (marker == 0xDA && at + 3 <= size) {
            const std::size_t components = bytes[at + 2];
            for (std::size_t i = 0; i < components && at + 3 + 2 * i < size; ++i)
                if (++scansOf[bytes[at + 3 + 2 * i]] > kMaxScansOfAComponent) return true;
            // The scan's data: to the first 0xFF that is neither a stuffed zero nor a restart marker.
            for (at += length; at + 1 < size;) {
                const void* next = std::memchr(bytes + at, 0xFF, size - at - 1);
                if (next == nullptr) return false;
                at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes);
                const std::uint8_t after = bytes[at + 1];
                if (after != 0x00 && (after < 0xD0 || after > 0xD7)) break;
                at += 2;
            }
            continue;
        }
        at += length;
    }
    return false;
}

// One pass over the file with libjpeg.
struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    JpegProgress progress;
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
        reader.progress.manager.progress_monitor = OnLibjpegProgress;
        reader.info.progress = &reader.progress.manager;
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
    J_COLOR_SPACE DecodedSpace() const {
        if (transform_ == nullptr) return JCS_EXT_BGR;
        return colours_ == Colours::Cmyk ? JCS_CMYK : colours_ == Colours::Grey ? JCS_GRAYSCALE : JCS_RGB;
    }

    std::span<const std::uint8_t> file_;
    PictureInfo info_;
    Colours colours_ = Colours::Rgb;
    bool usualSampling_ = true;
    // The embedded profile's conversion, or the plain one for CMYK; null: the pixels are sRGB already.
    std::unique_ptr<ColourTransform> transform_;
    std::vector<std::uint8_t> decodedRow_, convertedRow_;
};

std::unique_ptr<PictureDecoder> JpegDecoder::Open(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    JpegReader reader;
    if (!ReadHeader(reader, file, true, error)) return nullptr;
    const jpeg_decompress_struct& header = reader.info;
    if (!WithinPictureLimits(header.image_width, header.image_height, error)) return nullptr;
    // libjpeg reads every scan of such a file before the first row comes out (a file whose first scan
    // holds every component is read scan by scan, and only its first scan is ever read).
    bool multipleScans = false;
    if (!Guarded(reader, error, [&] { multipleScans = jpeg_has_multiple_scans(&reader.info); })) return nullptr;
    if (multipleScans && MoreScansThanRead(file)) {
        if (error != nullptr) *error = TooManyScans();
        return nullptr;
    }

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
    reader.info.out_color_space = DecodedSpace();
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
// turned one comes out a column at a time, so it is decoded into the whole picture's rows first.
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

// The stored rows and columns under the region (at the scale), decoded as an upright region is, each
// row's pixels put where they lie upright: nothing of the picture is held besides the caller's rows.
bool JpegDecoder::DecodeTurned(JpegReader& reader, const DecodeRequest& request, std::span<std::uint8_t> out,
                               std::size_t stride, pixels::PictureError* error) {
    const int orientation = info_.orientation;
    const std::uint32_t storedWidth = reader.info.output_width, storedHeight = reader.info.output_height;
    std::uint32_t width = 0, height = 0;
    UprightSize(storedWidth, storedHeight, orientation, &width, &height);
    const Region region = request.region.Empty() ? Region{0, 0, width, height} : request.region;
    // The region's corners turned back (turning a quarter one way undoes a quarter the other way).
    const int back = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    std::uint32_t ax = 0, ay = 0, bx = 0, by = 0;
    UprightPoint(back, width, height, region.x, region.y, &ax, &ay);
    UprightPoint(back, width, height, region.x + region.width - 1, region.y + region.height - 1, &bx, &by);
    DecodeRequest stored = request;
    stored.region = {std::min(ax, bx), std::min(ay, by), (ax > bx ? ax - bx : bx - ax) + 1, (ay > by ? ay - by : by - ay) + 1};
    std::vector<std::uint8_t> row(std::size_t{stored.region.width} * 3);
    // Where upright pixel (u, v) of the region lies in `out`.
    const auto offset = [&](std::uint32_t u, std::uint32_t v) {
        return static_cast<std::ptrdiff_t>(std::size_t{region.height - 1 - (v - region.y)} * stride + std::size_t{u - region.x} * 3);
    };
    const RowTarget target{[&](std::uint32_t) { return row.data(); }, [&](std::uint32_t r) {
        const std::uint32_t x = stored.region.x, y = stored.region.y + r;
        std::uint32_t u = 0, v = 0, nextU = 0, nextV = 0;
        UprightPoint(orientation, storedWidth, storedHeight, x, y, &u, &v);
        std::ptrdiff_t at = offset(u, v), step = 0;
        if (stored.region.width > 1) {
            UprightPoint(orientation, storedWidth, storedHeight, x + 1, y, &nextU, &nextV);
            step = offset(nextU, nextV) - at;
        }
        for (std::uint32_t k = 0; k < stored.region.width; ++k, at += step) std::memcpy(out.data() + at, row.data() + 3 * std::size_t{k}, 3);
        return true;
    }};
    return DecodeUpright(reader, stored, target, error);
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenJpeg(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return JpegDecoder::Open(file, error);
}

}  // namespace formats
