#include "app/frame_job.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/frame_region.h"
#include "app/image_steps.h"
#include "image/picture_bmp_file.h"
#include "image/picture_file.h"
#include "image/picture_matching.h"
#include "image/picture_read.h"
#include "image/picture_transform.h"
#include "pixels/held_inside.h"
#include "pixels/streamed_stretch.h"

namespace {

using pixels::ColourMatching;
using pixels::StreamedStretch;
using Source = ReadingPlan::Source;
using Part = ReadingPlan::Part;

// The first line of a failure after the file was read: a region it does not have, a step that failed.
constexpr const char* kConversionFailure = "Failed to convert file: %s";
constexpr const char* kOpenFailure = "Failed to open file: %s";
constexpr const char* kLoadFailure = "Failed to load file: %s";

// The frame's corner held inside the picture, as dragging holds it.
POINT HeldInside(POINT at, SIZE frame, SIZE picture) {
    return POINT{static_cast<LONG>(pixels::HeldInside(at.x, frame.cx, 0, picture.cx)),
                 static_cast<LONG>(pixels::HeldInside(at.y, frame.cy, 0, picture.cy))};
}

// What bringing the whole picture to the palette holds at once: its decoded rows and, for a depth other
// than 8, the 32-bit copy and the 8-bit picture made from it.
std::uint64_t WholePictureBytes(const PictureDescription& picture) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(picture.size.cx) * static_cast<std::uint64_t>(picture.size.cy);
    return picture.rowsBytes + (picture.bitCount == 8 ? 0 : 5 * pixels);
}

// What a region's steps hold at once when its rows are read together: the rows across the picture's
// width and, for a depth other than 8, the 32-bit copy and the 8-bit picture made from it (of the
// region's columns alone when they are cut first).
std::uint64_t RegionRowsBytes(const PictureDescription& picture, const CRect& region) {
    const std::uint64_t height = static_cast<std::uint64_t>(region.Height());
    const std::uint64_t rows = Picture::StrideFor(picture.size.cx, picture.bitCount) * height;
    if (picture.bitCount == 8) return rows;
    const LONG matchedWidth = picture.bitCount > 8 ? region.Width() : picture.size.cx;
    return rows + 5 * static_cast<std::uint64_t>(matchedWidth) * height;
}

// Rows of a band of a picture `width` wide: as many as `bandPixels` allow, at least one and at most `rows`.
std::int32_t BandRows(std::uint64_t bandPixels, LONG width, LONG rows) {
    return static_cast<std::int32_t>(std::clamp<std::uint64_t>(bandPixels / static_cast<std::uint64_t>(width), 1, rows));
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

PictureError RegionOutside(const CRect& region, SIZE picture) {
    char reason[200];
    std::snprintf(reason, sizeof reason, "the region %ld,%ld %ld x %ld does not lie inside the %ld x %ld picture",
                  static_cast<long>(region.left), static_cast<long>(region.top), static_cast<long>(region.Width()),
                  static_cast<long>(region.Height()), static_cast<long>(picture.cx), static_cast<long>(picture.cy));
    // The file is sound; the job asks for pixels this picture does not have.
    return PictureError{PictureErrorCode::Unsupported, reason};
}

// The part a job takes of the picture. Read as needed, a region of the frame's size is the cut at its
// corner and the whole picture is the shrink, as the window's Convert takes them; a picture read whole
// takes a region as the window's Convert of a region does. False, with the plan refused, for a region
// that does not lie inside the picture.
bool PlanPart(const FrameJob& job, const PictureDescription& picture, ReadingPlan& plan) {
    const SIZE size = picture.size;
    if (!job.region.has_value() && !job.fillRegion) {
        plan.part = job.shrink ? Part::Shrink : Part::CutAtCorner;
        if (!job.shrink) plan.corner = HeldInside(job.at, job.frame, size);
        return true;
    }
    const CRect region = job.fillRegion ? FillRegion(size, job.frame) : *job.region;
    if (!RegionInside(region, size)) {
        plan.refused = RegionOutside(region, size);
        return false;
    }
    plan.corner = region.TopLeft();
    plan.part = Part::Region;
    plan.region = region;
    if (picture.form == PictureDescription::Form::Whole) return true;
    if (region.Width() == job.frame.cx && region.Height() == job.frame.cy)
        plan.part = Part::CutAtCorner;
    else if (region.Size() == CSize(size))
        plan.part = Part::Shrink;
    return true;
}

// Where a BMP file whose rows can be read alone is read from: only the rows a cut or a region needs, or
// band by band where the whole picture's steps would hold more than the budget.
void PlanBmpSource(const FrameJob& job, const PictureDescription& picture, ReadingPlan& plan) {
    const bool inBands = job.reading == FrameJob::Reading::InBands;
    switch (plan.part) {
        case Part::Region:
            if (inBands || RegionRowsBytes(picture, plan.region) > FrameJob::kWholeBudget) {
                plan.source = Source::BmpBands;
                plan.bandRows = BandRows(job.bandPixels, picture.size.cx, plan.region.Height());
            } else {
                plan.source = Source::BmpRows;
                plan.firstRow = plan.region.top;
                plan.rowCount = plan.region.Height();
            }
            return;
        case Part::Shrink:
            if (inBands || WholePictureBytes(picture) > FrameJob::kWholeBudget) {
                plan.source = Source::BmpBands;
                plan.bandRows = BandRows(job.bandPixels, picture.size.cx, picture.size.cy);
            }
            return;
        case Part::CutAtCorner:
            if (picture.size.cy < job.frame.cy) return;  // the whole picture, cut where it reaches past
            plan.source = Source::BmpRows;
            plan.firstRow = plan.corner.y;
            plan.rowCount = job.frame.cy;
            return;
    }
}

// A picture in another format is decoded once, as much of it as the part needs: a shrink in bands at
// the scale ShrinkScale gives, a region alone, a cut only the frame where the frame lies inside it.
void PlanDecoderSource(const FrameJob& job, const PictureDescription& picture, ReadingPlan& plan) {
    switch (plan.part) {
        case Part::Shrink:
            plan.source = Source::DecoderBands;
            plan.scale = ShrinkScale(picture.size, job.frame);
            plan.corner = POINT{0, 0};
            return;
        case Part::Region:
            plan.source = Source::DecoderRegion;
            plan.decoded = plan.region;
            return;
        case Part::CutAtCorner:
            plan.source = Source::DecoderRegion;
            if (job.frame.cx <= picture.size.cx && job.frame.cy <= picture.size.cy)
                plan.decoded = CRect(plan.corner, job.frame);
            return;
    }
}

}  // namespace

ReadingPlan PlanReading(const FrameJob& job, const PictureDescription& picture) {
    ReadingPlan plan;
    plan.matching = job.colours == ColourMatching::Nearest ? ReadingPlan::Matching::First : ReadingPlan::Matching::AtFrameSize;
    if (!PlanPart(job, picture, plan)) return plan;
    if (picture.form == PictureDescription::Form::BmpRows) PlanBmpSource(job, picture, plan);
    if (picture.form == PictureDescription::Form::Decoder) PlanDecoderSource(job, picture, plan);
    return plan;
}

namespace {

// ---- the steps the plans share -------------------------------------------------------------------

// Cut to the frame at `offset` and brought to the palette. Every pixel is matched on its own, so a
// depth of whole bytes other than 8 is cut first, which leaves far less to match; packed pictures are
// cut to the whole bytes round the frame first; 8-bit ones, and packed ones whose frame does not lie
// inside them, are matched first, as the dialog does. Matched by eye, every picture is cut first.
PictureError CutOnProgramPalette(Picture& image, SIZE frame, POINT offset, const pixels::PaletteColours& palette,
                                 ColourMatching colours) {
    PictureError failed;
    if (colours != ColourMatching::Nearest) return CutRegionToKindInTrueColour(&image, CRect(offset, frame), frame, colours, palette);
    if (image.BytesPerPixel() > 0 && image.BitCount() != 8) {
        if ((failed = CutOrShrinkToFrame(&image, frame, offset, false, palette)).failed()) return failed;
        return BringToProgramPalette(&image, palette);
    }
    if (image.BytesPerPixel() == 0 && offset.x >= 0 && offset.y >= 0 && offset.x + frame.cx <= image.Width() &&
        offset.y + frame.cy <= image.Height()) {
        // Packed pixels are cut in whole bytes, so first to the bytes round the frame's columns: only
        // they are matched, and the 8-bit cut after that takes exactly the frame.
        const LONG left = offset.x - offset.x % (8 / image.BitCount());
        if ((failed = CutOrShrinkToFrame(&image, SIZE{offset.x + frame.cx - left, frame.cy}, POINT{left, offset.y}, false, palette)).failed() ||
            (failed = BringToProgramPalette(&image, palette)).failed())
            return failed;
        return CutOrShrinkToFrame(&image, frame, POINT{offset.x - left, 0}, false, palette);
    }
    if ((failed = BringToProgramPalette(&image, palette)).failed()) return failed;
    return CutOrShrinkToFrame(&image, frame, offset, false, palette);
}

// For a picture of up to 8 bits, bringing it to the palette takes each pixel value to one palette colour,
// whatever the pixel's place: the value's entry is matched (a value past the table shows black, which is
// matched). One row holding every value once, brought to the palette as a picture would be, gives those
// colours, which a band's table then takes (see TakeColours), so that drawing the band shows what drawing
// it brought to the palette would show. Nothing when the row cannot be made.
using ValueColours = std::vector<RGBQUAD>;
std::optional<ValueColours> PaletteColoursOfValues(const Picture& band, const pixels::PaletteColours& palette) {
    const int depth = band.BitCount();
    const LONG values = LONG{1} << depth;
    HeapBlock info = HeapBlock::Allocate(band.m_pInfo.size());
    HeapBlock row = HeapBlock::Allocate(Picture::StrideFor(values, depth));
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
    Picture probe;
    probe.Install(std::move(info), std::move(row));
    if (BringToProgramPalette(&probe, palette).failed() || probe.BitCount() != 8 || probe.BitsSize() < static_cast<std::size_t>(values)) return std::nullopt;
    ValueColours colours(static_cast<std::size_t>(values));
    for (LONG v = 0; v < values; ++v) {
        const BYTE index = probe.Bits()[v];
        if (index >= probe.ColorCapacity()) return std::nullopt;
        colours[static_cast<std::size_t>(v)] = probe.Colors()[index];
    }
    return colours;
}

// The band's table becomes the colours of its values, one for every value of its depth.
bool TakeColours(Picture& band, const ValueColours& colours) {
    if (band.ColorCapacity() < colours.size()) return false;
    std::copy(colours.begin(), colours.end(), band.Colors());
    band.Header()->biClrUsed = static_cast<DWORD>(colours.size());
    return true;
}

// The frame-sized picture of a streamed stretch's drawing, brought to 8 bits as a shrink brings it
// (Nearest), or matched by eye.
PictureError InstallStretched(Picture& image, const StreamedStretch& stretch, SIZE frame, const pixels::PaletteColours& palette,
                              ColourMatching colours) {
    const std::vector<std::uint8_t> rows = stretch.FinishedRows();
    HeapBlock info = HeapBlock::Allocate(Picture::kHeaderSize);
    HeapBlock bits = HeapBlock::AllocateUncleared(rows.size());
    if (!info || !bits) return OutOfMemoryError();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = Picture::kHeaderSize;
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

// What following a plan's source comes to: nothing when the file cannot be read that way (it is then
// read whole), or the file's failure (code None: the picture is made).
using Outcome = std::optional<PictureFailure>;

struct Work {
    const char* input;
    const FrameJob& job;
    const pixels::PaletteColours& palette;
    Picture image;
};

PictureFailure StepFailure(const Work& work, PictureError error) {
    return PictureFailureOf(kConversionFailure, work.input, std::move(error));
}

// ---- BMP files whose rows can be read alone ------------------------------------------------------

// A cut needs only the frame's rows: the image is then the band of the picture the frame covers, as a
// whole load cut to those rows would give it. Every pixel is matched on its own, so the band gives the
// same file as the whole picture.
Outcome CutFromFrameRows(Work& work, const ReadingPlan& plan) {
    if (ReadPictureRows(work.input, plan.firstRow, plan.rowCount, work.image).failed()) return std::nullopt;
    return StepFailure(work, CutOnProgramPalette(work.image, work.job.frame, POINT{plan.corner.x, 0}, work.palette, work.job.colours));
}

// A region other than the frame's size or the whole picture: only its rows are read, its columns cut out
// and brought to the palette as a cut is, then resampled to the frame (matched by eye: cut and resampled
// in its own colours, then matched).
Outcome RegionFromRows(Work& work, const ReadingPlan& plan) {
    if (ReadPictureRows(work.input, plan.firstRow, plan.rowCount, work.image).failed()) return std::nullopt;
    const CRect& region = plan.region;
    if (work.job.colours != ColourMatching::Nearest)
        return StepFailure(work, CutRegionToKindInTrueColour(&work.image, CRect(POINT{region.left, 0}, region.Size()),
                                                             work.job.frame, work.job.colours, work.palette));
    PictureError failed = CutOnProgramPalette(work.image, region.Size(), POINT{region.left, 0}, work.palette, work.job.colours);
    if (!failed.failed()) failed = CutOrShrinkToFrame(&work.image, work.job.frame, POINT{0, 0}, true, work.palette);
    return StepFailure(work, std::move(failed));
}

// A shrink of a picture too large to hold whole: each band of rows, from the bottom up, is brought to the
// palette and drawn into the frame-sized picture as the whole picture would be, which is then brought to
// 8 bits as a shrink brings it. Matched by eye, the bands are drawn in their own colours and only the
// drawing is matched.
Outcome ShrinkInBands(Work& work, const ReadingPlan& plan) {
    const std::unique_ptr<PictureBands> bands = PictureBands::Open(work.input, nullptr);
    if (!bands) return std::nullopt;
    const LONG width = bands->Header().biWidth, height = bands->Header().biHeight;
    const bool indexed = bands->Header().biBitCount <= 8;
    const bool nearest = work.job.colours == ColourMatching::Nearest;
    StreamedStretch stretch(width, height, work.job.frame.cx, work.job.frame.cy);
    std::optional<ValueColours> valueColours;
    while (bands->RowsLeft() > 0) {
        const std::int32_t rows = std::min(plan.bandRows, bands->RowsLeft());
        const std::int32_t top = bands->RowsLeft() - rows;
        Picture band;
        if (bands->NextBand(rows, band).failed()) return std::nullopt;
        if (nearest && indexed) {
            // Indexed rows keep their depth: their colours become the palette's colours they are matched to.
            if (!valueColours) valueColours = PaletteColoursOfValues(band, work.palette);
            if (!valueColours || !TakeColours(band, *valueColours)) return std::nullopt;
        } else if (nearest) {
            if (PictureError failed = BringToProgramPalette(&band, work.palette); failed.failed()) return StepFailure(work, failed);
        }
        if (!AddPictureRows(stretch, top, band)) return std::nullopt;
    }
    return StepFailure(work, InstallStretched(work.image, stretch, work.job.frame, work.palette, work.job.colours));
}

// A region of a picture too large to hold: each band of the region's rows, from the bottom up, is cut to
// the region's columns and brought to the palette as a cut is, then drawn into the frame-sized picture
// as the region cut out of the whole picture would be. The rows below the region are read and dropped
// a band at a time; reading stops at the region's top row.
Outcome RegionInBands(Work& work, const ReadingPlan& plan) {
    const std::unique_ptr<PictureBands> bands = PictureBands::Open(work.input, nullptr);
    if (!bands) return std::nullopt;
    const CRect& region = plan.region;
    StreamedStretch stretch(region.Width(), region.Height(), work.job.frame.cx, work.job.frame.cy);
    while (bands->RowsLeft() > region.top) {
        const bool below = bands->RowsLeft() > region.bottom;
        const std::int32_t rows = std::min(plan.bandRows, bands->RowsLeft() - (below ? region.bottom : region.top));
        const std::int32_t top = bands->RowsLeft() - rows;
        Picture band;
        if (bands->NextBand(rows, band).failed()) return std::nullopt;
        if (below) continue;
        const PictureError failed =
            work.job.colours != ColourMatching::Nearest
                ? CutInOwnColours(&band, SIZE{region.Width(), rows}, POINT{region.left, 0})
                : CutOnProgramPalette(band, SIZE{region.Width(), rows}, POINT{region.left, 0}, work.palette, work.job.colours);
        if (failed.failed()) return StepFailure(work, failed);
        if (!AddPictureRows(stretch, top - region.top, band)) return std::nullopt;
    }
    return StepFailure(work, InstallStretched(work.image, stretch, work.job.frame, work.palette, work.job.colours));
}

// ---- pictures in the other formats ---------------------------------------------------------------

// Pixels of a decoded picture one band holds at most, when it is shrunk band by band: small enough that
// a band's blocks (its 24-bit rows, the 32-bit drawing surface and the 8-bit rows of the palette step)
// come from the heap, which gives the same memory back band after band; fresh pages from the system cost
// far more on this kind of machine.
constexpr std::uint64_t kDecodedBandPixels = std::uint64_t{1} << 16;

// `band` becomes a 24-bit picture of the rows given (BMP rows, the bottom one first).
bool BandOfRows(Picture& band, std::uint32_t width, std::uint32_t rows, const std::uint8_t* bgr, std::size_t stride) {
    const std::size_t bytes = stride * rows;
    HeapBlock info = TrueColourHeader(width, rows, bytes);
    HeapBlock bits = HeapBlock::AllocateUncleared(bytes);
    if (!info || !bits || stride != Picture::StrideFor(width, 24)) return false;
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
            Picture rowsOfBand;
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

formats::Region DecoderRegionOf(const CRect& r) {
    return formats::Region{static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                           static_cast<std::uint32_t>(r.Width()), static_cast<std::uint32_t>(r.Height())};
}

// A shrink decoded band by band, each brought to the palette on its own and drawn into the frame as the
// whole picture would be (every pixel is matched on its own): the job never holds the whole picture.
PictureFailure ShrinkDecodedBands(Work& work, const ReadingPlan& plan, formats::PictureDecoder& decoder,
                                  formats::DecodeRequest request) {
    request.scale = plan.scale;
    std::uint32_t width = 0, height = 0;
    decoder.OutputSize(request, &width, &height);
    StreamedStretch stretch(width, height, work.job.frame.cx, work.job.frame.cy);
    const std::uint32_t bandRows =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(std::min(work.job.bandPixels, kDecodedBandPixels) / width, 1, height));
    PictureError stepFailure;
    const auto addBand = [&](DecodedBand& band) {
        Picture rows;
        rows.Install(std::move(band.info), std::move(band.bits));
        if (work.job.colours == ColourMatching::Nearest && (stepFailure = BringToProgramPalette(&rows, work.palette)).failed())
            return false;
        return AddPictureRows(stretch, band.top, rows);
    };
    PictureError decodeError;
    if (!DecodeBandsAhead(decoder, request, width, bandRows, addBand, &decodeError)) {
        if (stepFailure.failed()) return StepFailure(work, stepFailure);
        if (decodeError.failed()) return PictureFailureOf(kLoadFailure, work.input, decodeError);
        return StepFailure(work, {PictureErrorCode::Damaged, "the decoded rows could not be drawn"});
    }
    return StepFailure(work, InstallStretched(work.image, stretch, work.job.frame, work.palette, work.job.colours));
}

// A region or a cut decoded alone (where the library can, only its rows and columns), or the whole
// picture for a frame that reaches past it; each then goes the way the whole picture's would.
PictureFailure FrameOfDecodedRegion(Work& work, const ReadingPlan& plan, formats::PictureDecoder& decoder,
                                    formats::DecodeRequest request) {
    if (plan.decoded) request.region = DecoderRegionOf(*plan.decoded);
    PictureError decodeError;
    if (!DecodeIntoImage(decoder, request, work.image, &decodeError)) return PictureFailureOf(kLoadFailure, work.input, decodeError);
    const SIZE frame = work.job.frame;
    if (plan.part == Part::CutAtCorner)
        return StepFailure(work, CutOnProgramPalette(work.image, frame, plan.decoded ? POINT{0, 0} : plan.corner,
                                                     work.palette, work.job.colours));
    const CRect decodedRegion(0, 0, plan.region.Width(), plan.region.Height());
    if (work.job.colours != ColourMatching::Nearest)
        return StepFailure(work, CutRegionToKindInTrueColour(&work.image, decodedRegion, frame, work.job.colours, work.palette));
    PictureError failed = BringToProgramPalette(&work.image, work.palette);
    if (!failed.failed()) failed = CutRegionToKind(&work.image, decodedRegion, frame, work.palette);
    return StepFailure(work, std::move(failed));
}

// A picture in a format besides BMP, its file read once and decoded as the plan says. Never read again
// another way: its failure is the file's.
PictureFailure FrameFromDecoder(Work& work, POINT& corner) {
    PictureError error;
    std::optional<PictureFileBytes> bytes = ReadPictureFile(work.input, &error);
    if (!bytes) return PictureFailureOf(kOpenFailure, work.input, error);
    const std::unique_ptr<formats::PictureDecoder> decoder = formats::PictureDecoder::Open({bytes->get(), bytes->size()}, &error);
    if (!decoder) return PictureFailureOf(kLoadFailure, work.input, error);
    PictureDescription described;
    described.form = PictureDescription::Form::Decoder;
    described.size = SIZE{static_cast<LONG>(decoder->Info().width), static_cast<LONG>(decoder->Info().height)};
    const ReadingPlan plan = PlanReading(work.job, described);
    if (plan.refused.failed()) return StepFailure(work, plan.refused);
    corner = plan.corner;
    formats::DecodeRequest request;
    request.background = PictureBackground();
    return plan.source == Source::DecoderBands ? ShrinkDecodedBands(work, plan, *decoder, request)
                                               : FrameOfDecodedRegion(work, plan, *decoder, request);
}

// ---- the whole picture ---------------------------------------------------------------------------

// The picture read whole, as the window holds it, then brought to the frame as the window's Open and
// Convert bring it.
PictureFailure FrameFromWholePicture(Work& work, const ReadingPlan& plan) {
    Picture& image = work.image;
    const FrameJob& job = work.job;
    const CRect whole(0, 0, image.Width(), image.Height());
    PictureError failed;
    if (plan.part == Part::CutAtCorner)
        failed = CutOnProgramPalette(image, job.frame, plan.corner, work.palette, job.colours);
    else if (job.colours != ColourMatching::Nearest)
        failed = CutRegionToKindInTrueColour(&image, plan.part == Part::Region ? plan.region : whole, job.frame, job.colours, work.palette);
    else if (!(failed = BringToProgramPalette(&image, work.palette)).failed())
        failed = plan.part == Part::Region ? CutRegionToKind(&image, plan.region, job.frame, work.palette)
                                           : CutOrShrinkToFrame(&image, job.frame, POINT{0, 0}, true, work.palette);
    return StepFailure(work, std::move(failed));
}

// A BMP file's rows read as the plan says; nothing when they cannot be read so.
Outcome FollowBmpPlan(Work& work, const ReadingPlan& plan) {
    switch (plan.source) {
        case Source::BmpRows:
            return plan.part == Part::Region ? RegionFromRows(work, plan) : CutFromFrameRows(work, plan);
        case Source::BmpBands:
            return plan.part == Part::Region ? RegionInBands(work, plan) : ShrinkInBands(work, plan);
        default:
            return std::nullopt;
    }
}

FrameResult Made(Work& work, POINT corner) {
    return FrameResult{FramePicture{std::move(work.image), corner}, {}};
}

FrameResult Failed(PictureFailure failure) { return FrameResult{std::nullopt, std::move(failure)}; }

}  // namespace

FrameResult MakeFramePicture(const char* input, const FrameJob& job, const pixels::PaletteColours& palette) {
    Work work{input, job, palette, Picture()};
    if (job.reading != FrameJob::Reading::Whole) {
        BITMAPINFOHEADER header{};
        if (DescribeBmpFileRows(input, &header)) {
            PictureDescription described;
            described.form = PictureDescription::Form::BmpRows;
            described.size = SIZE{header.biWidth, header.biHeight};
            described.bitCount = header.biBitCount;
            described.rowsBytes = header.biSizeImage;
            const ReadingPlan plan = PlanReading(job, described);
            if (plan.refused.failed()) return Failed(StepFailure(work, plan.refused));
            if (Outcome outcome = FollowBmpPlan(work, plan))
                return outcome->failed() ? Failed(std::move(*outcome)) : Made(work, plan.corner);
            work.image = Picture();  // read whole after all
        } else if (const formats::Format format = PictureFileFormat(input);
                   format != formats::Format::Bmp && format != formats::Format::Unknown) {
            POINT corner{};
            PictureFailure failure = FrameFromDecoder(work, corner);
            return failure.failed() ? Failed(std::move(failure)) : Made(work, corner);
        }
    }
    if (PictureFailure failure = LoadPicture(input, work.image); failure.failed()) return Failed(std::move(failure));
    PictureDescription loaded;
    loaded.size = SIZE{work.image.Width(), work.image.Height()};
    const ReadingPlan plan = PlanReading(job, loaded);
    if (plan.refused.failed()) return Failed(StepFailure(work, plan.refused));
    PictureFailure failure = FrameFromWholePicture(work, plan);
    return failure.failed() ? Failed(std::move(failure)) : Made(work, plan.corner);
}
