#include "app/frame_job.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/crop_frame.h"
#include "app/frame_region.h"
#include "app/image_steps.h"
#include "image/picture_matching.h"
#include "image/picture_failure.h"
#include "image/picture_file.h"
#include "platform/gdi/load_image.h"
#include "platform/gdi/streamed_stretch.h"

namespace {

using pixels::ColourMatching;

// The first line of a failure after the file was read: a region it does not have, a step that failed.
constexpr LPCSTR kConversionFailure = "Failed to convert file: %s";

// The frame's corner held inside the picture, as dragging holds it.
POINT HeldInside(POINT at, SIZE frame, LONG width, LONG height) {
    CropFrame held(POINT{0, 0}, frame);
    held.MoveTo(at, CRect(0, 0, width, height));
    return held.TopLeft();
}

// What bringing the whole picture to the palette holds at once: its decoded rows and, for a depth other
// than 8, the screen's 32-bit copy and the 8-bit picture read back from it.
std::uint64_t WholePictureBytes(const BITMAPINFOHEADER& header) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.biWidth) * static_cast<std::uint64_t>(header.biHeight);
    return header.biSizeImage + (header.biBitCount == 8 ? 0 : 5 * pixels);
}

// Cut to the frame at `offset` and brought to the palette. Every pixel is matched on its own, so a
// depth of whole bytes other than 8 is cut first, which leaves far less to match; packed pictures are
// cut to the whole bytes round the frame first; 8-bit ones, and packed ones whose frame does not lie
// inside them, are matched first, as the dialog does. Matched by eye, every picture is cut first.
PictureError CutOnProgramPalette(CDIB& image, SIZE frame, POINT offset, const pixels::PaletteColours& palette,
                                 ColourMatching colours) {
    PictureError failed;
    if (colours != ColourMatching::Nearest) return CutRegionToKindInTrueColour(&image, CRect(offset, frame), frame, colours, palette);
    if (image.GetBytesPerPixel() > 0 && image.Header()->biBitCount != 8) {
        if ((failed = CutOrShrinkToFrame(&image, frame, offset, false, palette)).failed()) return failed;
        return BringToProgramPalette(&image, palette);
    }
    if (image.GetBytesPerPixel() == 0 && offset.x >= 0 && offset.y >= 0 && offset.x + frame.cx <= image.GetWidth() &&
               offset.y + frame.cy <= image.GetHeight()) {
        // Packed pixels are cut in whole bytes, so first to the bytes round the frame's columns: only
        // they are matched, and the 8-bit cut after that takes exactly the frame.
        const LONG left = offset.x - offset.x % (8 / image.Header()->biBitCount);
        if ((failed = CutOrShrinkToFrame(&image, SIZE{offset.x + frame.cx - left, frame.cy}, POINT{left, offset.y}, false, palette)).failed() ||
            (failed = BringToProgramPalette(&image, palette)).failed())
            return failed;
        return CutOrShrinkToFrame(&image, frame, POINT{offset.x - left, 0}, false, palette);
    }
    if ((failed = BringToProgramPalette(&image, palette)).failed()) return failed;
    return CutOrShrinkToFrame(&image, frame, offset, false, palette);
}

// A cut needs only the frame's rows of the picture: they are read alone, and the image is then the band
// of the picture that the frame covers, as a whole load cut to those rows would give it. Every pixel is
// matched to the palette on its own, so the band gives the same file as the whole picture. False when
// the picture has to be loaded whole; otherwise `corner` is the corner the cut uses, and `failed` says
// why a step failed.
bool CutFromFrameRows(CDIB& image, LPCSTR input, const BITMAPINFOHEADER& whole, POINT at, SIZE frame,
                      const pixels::PaletteColours& palette, ColourMatching colours, POINT& corner, PictureError& failed) {
    if (whole.biHeight < frame.cy) return false;
    corner = HeldInside(at, frame, whole.biWidth, whole.biHeight);
    if (!image.LoadRowsAsDIBSection(input, corner.y, frame.cy)) return false;
    failed = CutOnProgramPalette(image, frame, POINT{corner.x, 0}, palette, colours);
    return true;
}

// For a picture of up to 8 bits, bringing it to the palette takes each pixel value to one palette colour,
// whatever the pixel's place: the value's entry is matched (a value past the table shows black, which is
// matched). One row holding every value once, brought to the palette as a picture would be, gives those
// colours, which a band's table then takes (see TakeColours), so that drawing the band shows what drawing
// it brought to the palette would show. Nothing when the row cannot be made.
using ValueColours = std::vector<RGBQUAD>;
std::optional<ValueColours> PaletteColoursOfValues(const CDIB& band, const pixels::PaletteColours& palette) {
    const int depth = band.Header()->biBitCount;
    const LONG values = LONG{1} << depth;
    HeapBlock info = HeapBlock::Allocate(band.m_pInfo.size());
    HeapBlock row = HeapBlock::Allocate(CDIB::StrideFor(values, depth));
    if (!info || !row) return std::nullopt;
    std::memcpy(info.get(), band.m_pInfo.get(), band.m_pInfo.size());
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biWidth = values;
    header->biHeight = 1;
    header->biSizeImage = static_cast<DWORD>(row.size());
    for (LONG v = 0; v < values; ++v) {
        const int bit = static_cast<int>(v) * depth;  // packed from the high bits down
        row.get()[bit / 8] |= static_cast<BYTE>(v << (8 - depth - bit % 8));
    }
    CDIB probe;
    probe.Install(std::move(info), std::move(row));
    if (BringToProgramPalette(&probe, palette).failed() || probe.Header()->biBitCount != 8 || probe.BitsSize() < static_cast<std::size_t>(values)) return std::nullopt;
    ValueColours colours(static_cast<std::size_t>(values));
    for (LONG v = 0; v < values; ++v) {
        const BYTE index = probe.Bits()[v];
        if (index >= probe.ColorCapacity()) return std::nullopt;
        colours[static_cast<std::size_t>(v)] = probe.Colors()[index];
    }
    return colours;
}

// The band's table becomes the colours of its values, one for every value of its depth.
bool TakeColours(CDIB& band, const ValueColours& colours) {
    if (band.ColorCapacity() < colours.size()) return false;
    std::copy(colours.begin(), colours.end(), band.Colors());
    band.Header()->biClrUsed = static_cast<DWORD>(colours.size());
    return true;
}

// The frame-sized picture of a streamed stretch's drawing, brought to 8 bits as a shrink brings it
// (Nearest), or matched by eye.
PictureError InstallStretched(CDIB& image, const StreamedStretch& stretch, SIZE frame, const pixels::PaletteColours& palette,
                              ColourMatching colours) {
    const std::vector<BYTE> rows = stretch.FinishedRows();
    HeapBlock info = HeapBlock::Allocate(CDIB::kHeaderSize);
    HeapBlock bits = HeapBlock::AllocateUncleared(rows.size());
    if (!info || !bits) return OutOfMemoryError();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = CDIB::kHeaderSize;
    header->biWidth = frame.cx;
    header->biHeight = frame.cy;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(rows.size());
    std::memcpy(bits.get(), rows.data(), rows.size());
    image.Install(std::move(info), std::move(bits));
    return colours != ColourMatching::Nearest ? MatchColoursByEye(image, colours, palette) : image.ConvertDepth(8, &palette);
}

// Rows of a band of a picture `width` wide: as many as `bandPixels` allow, at least one and at most `rows`.
LONG BandRows(std::uint64_t bandPixels, LONG width, LONG rows) {
    return static_cast<LONG>(std::clamp<std::uint64_t>(bandPixels / static_cast<std::uint64_t>(width), 1, rows));
}

// A shrink of a picture too large to hold whole: each band of rows, from the bottom up, is brought to the
// palette and drawn into the frame-sized picture as the whole picture would be, which is then read back
// at 8 bits as a shrink reads it back. Matched by eye, the bands are drawn in their own colours and only
// the drawing is matched. False when the file cannot be read this way; `failed` says why a step failed.
bool ShrinkInBands(CDIB& image, LPCSTR input, SIZE frame, std::uint64_t bandPixels, const pixels::PaletteColours& palette,
                   ColourMatching colours, PictureError& failed) {
    const std::unique_ptr<ImageBands> bands = ImageBands::Open(input);
    if (!bands) return false;
    const LONG width = bands->Header().biWidth, height = bands->Header().biHeight;
    const bool indexed = bands->Header().biBitCount <= 8;
    const LONG bandRows = BandRows(bandPixels, width, height);
    StreamedStretch stretch(width, height, frame.cx, frame.cy);
    std::optional<ValueColours> valueColours;
    while (bands->RowsLeft() > 0) {
        const LONG rows = std::min(bandRows, bands->RowsLeft());
        const LONG top = bands->RowsLeft() - rows;
        CDIB band;
        if (!band.LoadNextBand(*bands, rows)) return false;
        // Matched by eye, the rows are drawn in their own colours.
        if (colours == ColourMatching::Nearest && indexed) {
            // Indexed rows keep their depth: their colours become the palette's colours they are matched to.
            if (!valueColours) valueColours = PaletteColoursOfValues(band, palette);
            if (!valueColours || !TakeColours(band, *valueColours)) return false;
        } else if (colours == ColourMatching::Nearest && (failed = BringToProgramPalette(&band, palette)).failed()) {
            return true;
        }
        if (!stretch.AddRows(top, band.Info(), band.Bits())) return false;
    }
    failed = InstallStretched(image, stretch, frame, palette, colours);
    return true;
}

// The region a job uses of a picture of `picture`'s size; nothing, told as the file's failure, when it
// does not lie inside the picture.
std::optional<CRect> RegionOfPicture(const FrameJob& job, LPCSTR input, SIZE picture) {
    const CRect region = job.fillRegion ? FillRegion(picture, job.frame) : job.region.value_or(CRect());
    if (RegionInside(region, picture)) return region;
    char reason[200];
    std::snprintf(reason, sizeof reason, "the region %ld,%ld %ld x %ld does not lie inside the %ld x %ld picture",
                  static_cast<long>(region.left), static_cast<long>(region.top), static_cast<long>(region.Width()),
                  static_cast<long>(region.Height()), static_cast<long>(picture.cx), static_cast<long>(picture.cy));
    // The file is sound; the job asks for pixels this picture does not have.
    ReportPictureFailure(kConversionFailure, input, PictureError{PictureErrorCode::Unsupported, reason});
    return std::nullopt;
}

// What a region's steps hold at once when its rows are read together: the rows across the picture's
// width and, for a depth other than 8, the screen's 32-bit copy and the 8-bit picture read back from it
// (of the region's columns alone when they are cut first).
std::uint64_t RegionRowsBytes(const BITMAPINFOHEADER& header, const CRect& region) {
    const std::uint64_t height = static_cast<std::uint64_t>(region.Height());
    const std::uint64_t rows = CDIB::StrideFor(header.biWidth, header.biBitCount) * height;
    if (header.biBitCount == 8) return rows;
    const LONG matchedWidth = header.biBitCount > 8 ? region.Width() : header.biWidth;
    return rows + 5 * static_cast<std::uint64_t>(matchedWidth) * height;
}

// A region other than the frame's size or the whole picture: only its rows are read, its columns cut out
// and brought to the palette as a cut is, then resampled to the frame (matched by eye: cut and resampled
// in its own colours, then matched). False when the rows cannot be read alone; `failed` says why a step
// failed.
bool RegionFromRows(CDIB& image, LPCSTR input, const CRect& region, SIZE frame, const pixels::PaletteColours& palette,
                    ColourMatching colours, PictureError& failed) {
    if (!image.LoadRowsAsDIBSection(input, region.top, region.Height())) return false;
    if (colours != ColourMatching::Nearest) {
        failed = CutRegionToKindInTrueColour(&image, CRect(POINT{region.left, 0}, region.Size()), frame, colours, palette);
        return true;
    }
    if ((failed = CutOnProgramPalette(image, region.Size(), POINT{region.left, 0}, palette, colours)).failed()) return true;
    failed = CutOrShrinkToFrame(&image, frame, POINT{0, 0}, true, palette);
    return true;
}

// A region of a picture too large to hold: each band of the region's rows, from the bottom up, is cut to
// the region's columns and brought to the palette as a cut is, then drawn into the frame-sized picture
// as the region cut out of the whole picture would be. The rows below the region are read and dropped
// a band at a time; reading stops at the region's top row. `failed` says why a step failed.
bool RegionInBands(CDIB& image, LPCSTR input, const CRect& region, SIZE frame, std::uint64_t bandPixels,
                   const pixels::PaletteColours& palette, ColourMatching colours, PictureError& failed) {
    const std::unique_ptr<ImageBands> bands = ImageBands::Open(input);
    if (!bands) return false;
    const LONG width = bands->Header().biWidth;
    const LONG bandRows = BandRows(bandPixels, width, region.Height());
    StreamedStretch stretch(region.Width(), region.Height(), frame.cx, frame.cy);
    while (bands->RowsLeft() > region.top) {
        const bool below = bands->RowsLeft() > region.bottom;
        const LONG rows = std::min(bandRows, bands->RowsLeft() - (below ? region.bottom : region.top));
        const LONG top = bands->RowsLeft() - rows;
        CDIB band;
        if (!band.LoadNextBand(*bands, rows)) return false;
        if (below) continue;
        failed = colours != ColourMatching::Nearest
                     ? CutInOwnColours(&band, SIZE{region.Width(), rows}, POINT{region.left, 0})
                     : CutOnProgramPalette(band, SIZE{region.Width(), rows}, POINT{region.left, 0}, palette, colours);
        if (failed.failed()) return true;
        if (!stretch.AddRows(top - region.top, band.Info(), band.Bits())) return false;
    }
    failed = InstallStretched(image, stretch, frame, palette, colours);
    return true;
}

// The JPEG scale (1/8, 1/4, 1/2) a shrink decodes at: the smallest picture still at least twice the frame
// in both directions, so that the area averaging that follows has as many pixels to average as it needs.
int ShrinkScale(SIZE picture, SIZE frame) {
    for (int scale : {8, 4, 2}) {
        const std::int64_t w = (std::int64_t{picture.cx} + scale - 1) / scale, h = (std::int64_t{picture.cy} + scale - 1) / scale;
        if (w >= 2 * std::int64_t{frame.cx} && h >= 2 * std::int64_t{frame.cy}) return scale;
    }
    return 1;
}

// What a job takes of a picture of `picture` pixels: a region of the frame's size is the cut at its
// corner, and the whole picture is the shrink, as the window's Convert takes them; any other region
// stays a region. False (the reason shown) for a region that does not lie inside the picture.
struct JobPart {
    std::optional<CRect> region;
    POINT at{};
    bool shrink = false;
    POINT corner{};
};
bool PartOfPicture(const FrameJob& job, LPCSTR input, SIZE picture, JobPart& part) {
    part = JobPart{std::nullopt, job.at, job.shrink, POINT{0, 0}};
    if (!job.region.has_value() && !job.fillRegion) return true;
    part.region = RegionOfPicture(job, input, picture);
    if (!part.region) return false;
    part.corner = part.region->TopLeft();
    if (part.region->Width() == job.frame.cx && part.region->Height() == job.frame.cy) {
        part.at = part.region->TopLeft();
        part.shrink = false;
        part.region.reset();
    } else if (part.region->Size() == CSize(picture)) {
        part.shrink = true;
        part.region.reset();
    }
    return true;
}

enum class OtherFormat { NotOne, Done, Failed };


// Pixels of a decoded picture one band holds at most, when it is shrunk band by band: small enough that
// a band's blocks (its 24-bit rows, the 32-bit drawing surface and the 8-bit rows of the palette step)
// come from the heap, which gives the same memory back band after band; fresh pages from the system cost
// far more on this kind of machine.
constexpr std::uint64_t kDecodedBandPixels = std::uint64_t{1} << 16;

// `band` becomes a 24-bit picture of the rows given (BMP rows, the bottom one first).
bool BandOfRows(CDIB& band, std::uint32_t width, std::uint32_t rows, const std::uint8_t* bgr, std::size_t stride) {
    const std::size_t bytes = stride * rows;
    HeapBlock info = TrueColourHeader(width, rows, bytes);
    HeapBlock bits = HeapBlock::AllocateUncleared(bytes);
    if (!info || !bits || stride != CDIB::StrideFor(width, 24)) return false;
    std::memcpy(bits.get(), bgr, bytes);
    band.Install(std::move(info), std::move(bits));
    return true;
}

struct DecodedBand {
    std::uint32_t top = 0;
    HeapBlock info, bits;  // a 24-bit picture of the band's rows
};

// The decoder's bands handed to `use` here, in order, while the decoding runs on a thread of its own a
// band or two ahead: the decoding (one thread in every library) and the palette step and drawing (on
// every core) then take place at the same time. Only the decoding thread touches the decoder, and only
// this one the palette and the drawing. False with the reason when the decoding fails, or false when
// `use` does.
bool DecodeBandsAhead(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, std::uint32_t width,
                      std::uint32_t bandRows, const std::function<bool(DecodedBand&)>& use, PictureError* error) {
    constexpr std::size_t kBandsAhead = 2;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<DecodedBand> ready;
    bool finished = false, stopped = false, decodedAll = false;
    PictureError decodeError;
    std::thread decoding([&] {
        const auto handOver = [&](std::uint32_t top, std::uint32_t rows, const std::uint8_t* bgr, std::size_t stride) {
            CDIB rowsOfBand;
            if (!BandOfRows(rowsOfBand, width, rows, bgr, stride)) {
                decodeError = OutOfMemoryError();
                return false;
            }
            DecodedBand band{top, std::move(rowsOfBand.m_pInfo), std::move(rowsOfBand.m_pBits)};
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return stopped || ready.size() < kBandsAhead; });
            if (stopped) return false;
            ready.push_back(std::move(band));
            changed.notify_all();
            return true;
        };
        const bool all = decoder.DecodeBands(request, bandRows, handOver, &decodeError);
        std::lock_guard<std::mutex> held(lock);
        decodedAll = all;
        finished = true;
        changed.notify_all();
    });
    bool used = true;
    for (;;) {
        DecodedBand band;
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return finished || !ready.empty(); });
            if (ready.empty()) break;
            band = std::move(ready.front());
            ready.pop_front();
            changed.notify_all();
        }
        if (!use(band)) {
            used = false;
            std::lock_guard<std::mutex> held(lock);
            stopped = true;
            changed.notify_all();
            break;
        }
    }
    decoding.join();
    if (!used) return false;
    if (!decodedAll && error != nullptr) *error = decodeError;
    return decodedAll;
}

// A picture in a format besides BMP, its file read once: a shrink decodes a JPEG at the scale
// ShrinkScale gives; a cut decodes only the frame, and a region only itself (where the library can, only
// their rows and columns); each part then goes the way the whole picture's would. Failed once the reason
// has been shown.
OtherFormat FrameFromOtherFormat(CDIB& image, LPCSTR input, const FrameJob& job, const pixels::PaletteColours& palette,
                                 POINT& corner) {
    const formats::Format format = PictureFileFormat(input);
    if (format == formats::Format::Bmp || format == formats::Format::Unknown) return OtherFormat::NotOne;
    PictureError error;
    std::optional<PictureFileBytes> bytes = ReadPictureFile(input, &error);
    std::unique_ptr<formats::PictureDecoder> decoder;
    if (bytes) decoder = formats::PictureDecoder::Open({bytes->get(), bytes->size()}, &error);
    const auto failed = [&] {
        ReportPictureFailure(bytes ? "Failed to load file: %s" : "Failed to open file: %s", input, error);
        return OtherFormat::Failed;
    };
    PictureError stepFailure;
    const auto stepFailed = [&] {
        ReportPictureFailure(kConversionFailure, input, stepFailure);
        return OtherFormat::Failed;
    };
    if (!decoder) return failed();
    const SIZE picture{static_cast<LONG>(decoder->Info().width), static_cast<LONG>(decoder->Info().height)};
    const SIZE frame = job.frame;

    JobPart part;
    if (!PartOfPicture(job, input, picture, part)) return OtherFormat::Failed;
    const std::optional<CRect>& region = part.region;
    const POINT at = part.at;
    const bool shrink = part.shrink;
    corner = part.corner;

    formats::DecodeRequest request;
    request.background = PictureBackground();
    CDIB decoded;
    const auto regionOf = [](const CRect& r) {
        return formats::Region{static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                               static_cast<std::uint32_t>(r.Width()), static_cast<std::uint32_t>(r.Height())};
    };
    if (shrink) {
        // Band by band, each brought to the palette on its own and drawn into the frame as the whole
        // picture would be (every pixel is matched on its own): the job never holds the whole picture.
        request.scale = ShrinkScale(picture, frame);
        std::uint32_t width = 0, height = 0;
        decoder->OutputSize(request, &width, &height);
        StreamedStretch stretch(static_cast<LONG>(width), static_cast<LONG>(height), frame.cx, frame.cy);
        const std::uint32_t bandRows = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(std::min(job.bandPixels, kDecodedBandPixels) / width, 1, height));
        const auto addBand = [&](DecodedBand& band) {
            CDIB rows;
            rows.Install(std::move(band.info), std::move(band.bits));
            if (job.colours == ColourMatching::Nearest && (stepFailure = BringToProgramPalette(&rows, palette)).failed())
                return false;
            return stretch.AddRows(static_cast<LONG>(band.top), rows.Info(), rows.Bits());
        };
        if (!DecodeBandsAhead(*decoder, request, width, bandRows, addBand, &error))
            return stepFailure.failed() ? stepFailed() : failed();
        if ((stepFailure = InstallStretched(decoded, stretch, frame, palette, job.colours)).failed()) return stepFailed();
        corner = POINT{0, 0};
    } else if (region) {
        request.region = regionOf(*region);
        if (!DecodeIntoImage(*decoder, request, decoded, &error)) return failed();
        const CRect decodedRegion(0, 0, region->Width(), region->Height());
        if (job.colours != ColourMatching::Nearest)
            stepFailure = CutRegionToKindInTrueColour(&decoded, decodedRegion, frame, job.colours, palette);
        else if (!(stepFailure = BringToProgramPalette(&decoded, palette)).failed())
            stepFailure = CutRegionToKind(&decoded, decodedRegion, frame, palette);
    } else {
        corner = HeldInside(at, frame, picture.cx, picture.cy);
        const bool frameInside = frame.cx <= picture.cx && frame.cy <= picture.cy;
        if (frameInside) request.region = regionOf(CRect(corner, frame));
        if (!DecodeIntoImage(*decoder, request, decoded, &error)) return failed();
        stepFailure = CutOnProgramPalette(decoded, frame, frameInside ? POINT{0, 0} : corner, palette, job.colours);
    }
    if (stepFailure.failed()) return stepFailed();
    image.Install(std::move(decoded.m_pInfo), std::move(decoded.m_pBits));
    return OtherFormat::Done;
}

}  // namespace

bool MakeFramePicture(LPCSTR input, const FrameJob& job, CImagePalette& programPalette, CDIB* result, POINT* cornerUsed) {
    const pixels::PaletteColours& palette = ColoursOf(programPalette);
    CDIB image;
    const SIZE frame = job.frame;
    POINT corner{0, 0};
    BITMAPINFOHEADER whole{};
    using Reading = FrameJob::Reading;
    const bool described = job.reading != Reading::Whole && DescribeImageRows(input, &whole);
    const bool regionJob = job.region.has_value() || job.fillRegion;

    JobPart part;
    if (described && !PartOfPicture(job, input, SIZE{whole.biWidth, whole.biHeight}, part)) return false;
    if (!described) part = JobPart{std::nullopt, job.at, job.shrink, POINT{0, 0}};
    const std::optional<CRect>& region = part.region;
    const POINT at = part.at;
    const bool shrink = part.shrink;
    if (described) corner = part.corner;

    bool done = false;
    PictureError stepFailure;
    if (job.reading != Reading::Whole && !described) {
        const OtherFormat other = FrameFromOtherFormat(image, input, job, palette, corner);
        if (other == OtherFormat::Failed) return false;
        done = other == OtherFormat::Done;
    }
    if (done)
        ;  // a picture in another format, read as its job needs
    else if (region)
        done = job.reading == Reading::InBands || RegionRowsBytes(whole, *region) > FrameJob::kWholeBudget
                   ? RegionInBands(image, input, *region, frame, job.bandPixels, palette, job.colours, stepFailure)
                   : RegionFromRows(image, input, *region, frame, palette, job.colours, stepFailure);
    else if (described && shrink && (job.reading == Reading::InBands || WholePictureBytes(whole) > FrameJob::kWholeBudget))
        done = ShrinkInBands(image, input, frame, job.bandPixels, palette, job.colours, stepFailure);
    else if (described && !shrink)
        done = CutFromFrameRows(image, input, whole, at, frame, palette, job.colours, corner, stepFailure);

    if (!done) {
        // The whole picture, as the dialog loads it; Load says why when it cannot.
        CDIB loaded;
        if (!loaded.Load(input)) return false;
        const CRect wholePicture(0, 0, loaded.GetWidth(), loaded.GetHeight());
        if (job.colours != ColourMatching::Nearest && (regionJob || shrink)) {
            const std::optional<CRect> asked = regionJob ? RegionOfPicture(job, input, wholePicture.Size()) : wholePicture;
            if (!asked) return false;
            stepFailure = CutRegionToKindInTrueColour(&loaded, *asked, frame, job.colours, palette);
            corner = regionJob ? asked->TopLeft() : POINT{0, 0};
        } else if (regionJob) {
            const std::optional<CRect> asked =
                RegionOfPicture(job, input, SIZE{loaded.GetWidth(), loaded.GetHeight()});
            if (!asked) return false;
            if (!(stepFailure = BringToProgramPalette(&loaded, palette)).failed())
                stepFailure = CutRegionToKind(&loaded, *asked, frame, palette);
            corner = asked->TopLeft();
        } else if (shrink) {
            if (!(stepFailure = BringToProgramPalette(&loaded, palette)).failed())
                stepFailure = CutOrShrinkToFrame(&loaded, frame, corner, true, palette);
        } else {
            corner = HeldInside(at, frame, loaded.GetWidth(), loaded.GetHeight());
            stepFailure = CutOnProgramPalette(loaded, frame, corner, palette, job.colours);
        }
        image.Install(std::move(loaded.m_pInfo), std::move(loaded.m_pBits));
    }
    if (stepFailure.failed()) {
        ReportPictureFailure(kConversionFailure, input, stepFailure);
        return false;
    }
    result->Install(std::move(image.m_pInfo), std::move(image.m_pBits));
    if (cornerUsed != nullptr) *cornerUsed = corner;
    return true;
}
