#pragma once
// The converter's work on one picture: the file brought to a kind's frame on the program palette, cut
// under the frame, shrunk whole or a region of it resampled, reading no more of the file and holding no
// more of the picture than the job needs. Plain: no window, no device; the window's Shrink of an opened
// file follows the same plan.
#include <cstdint>
#include <optional>

#include "image/picture.h"
#include "image/picture_failure.h"
#include "pixels/palette_colours.h"
#include "pixels/perceptual_colours.h"
#include "platform/base/geometry.h"

struct FrameJob {
    SIZE frame{};
    POINT at{};  // the frame's top-left corner asked for, in pixels from the picture's top-left corner
    bool shrink = false;
    // How much of the picture is read and held at once; every way gives the same file. AsNeeded: a cut
    // reads only the frame's rows, and a shrink or a region goes band by band when the whole picture's
    // steps would hold more than kWholeBudget (a band costs no more time than the whole picture: an
    // indexed band stays at its own depth, and a true-colour band is brought to the palette on every
    // core). Whole: the whole picture, as the dialog holds it. InBands: every shrink band by band.
    enum class Reading { AsNeeded, Whole, InBands };
    Reading reading = Reading::AsNeeded;
    static constexpr std::uint64_t kWholeBudget = std::uint64_t{64} << 20;
    // Pixels of the picture one band holds at most (a band is at least one row). Brought to the palette,
    // a true-colour band holds about ten bytes a pixel at once (its rows, the 32-bit drawing surface, the
    // 8-bit read-back and the matched indices): 8M pixels hold some 80 MB. Every band has costs of its
    // own (fresh surfaces, threads started for each step), so fewer bands go faster, and bands of a few
    // rows leave the palette step, which shares only runs of 256K pixels or more, on one thread.
    std::uint64_t bandPixels = std::uint64_t{1} << 23;
    // The part of the picture to use instead of `at` and `shrink`, in its pixels, resampled to the
    // frame as the window's Convert of a region resamples it; with `fillRegion`, the largest region of
    // the frame's proportions (FillRegion). A region that does not lie inside the picture fails.
    std::optional<CRect> region = std::nullopt;
    bool fillRegion = false;
    // How the picture is brought to the palette: Nearest matches it first and then cuts or resamples, as
    // the window's Open and Convert do; Perceptual and Dithered cut or resample it in its own colours and
    // match only the frame-sized result.
    pixels::ColourMatching colours = pixels::ColourMatching::Nearest;
};

// What is known of a picture before its pixels are read, which decides how they are read.
struct PictureDescription {
    // BmpRows: a BMP file whose rows can be read alone (its header below). Decoder: a picture in another
    // format, its decoder open. Whole: a picture read whole, of `size`.
    enum class Form { BmpRows, Decoder, Whole };
    Form form = Form::Whole;
    SIZE size{};
    int bitCount = 24;                 // BmpRows: the rows' depth
    std::uint64_t rowsBytes = 0;       // BmpRows: the bytes of the whole picture's rows
};

// How a frame's picture is read and made: which reading, which rows and bands, the part of the picture,
// and where it is matched to the palette.
struct ReadingPlan {
    // BmpRows: only rows [firstRow, firstRow + rowCount) of the BMP file. BmpBands: the file's bands of
    // bandRows rows from the bottom up, to the part's top. DecoderBands: the decoder's bands, at `scale`
    // where the format can. DecoderRegion: `decoded` alone (or the whole picture without it). Whole: the
    // picture read whole first, then planned again at the size it was read at.
    enum class Source { BmpRows, BmpBands, DecoderBands, DecoderRegion, Whole };
    // CutAtCorner: the frame cut at `corner`. Region: `region` resampled to the frame. Shrink: the whole
    // picture resampled to the frame.
    enum class Part { CutAtCorner, Region, Shrink };
    // First: matched to the palette before the cut or resample (Nearest). AtFrameSize: cut or resampled
    // in the picture's own colours, and only the frame-sized result matched (by eye).
    enum class Matching { First, AtFrameSize };

    Source source = Source::Whole;
    Part part = Part::CutAtCorner;
    Matching matching = Matching::First;
    POINT corner{};  // the corner reported: the cut's (held inside), the region's top-left, (0, 0) for a shrink
    CRect region;    // Region: in the picture's pixels
    std::int32_t firstRow = 0, rowCount = 0;  // BmpRows
    std::int32_t bandRows = 0;                // BmpBands
    int scale = 1;                            // DecoderBands: the scale decoding may use (1, 2, 4 or 8)
    std::optional<CRect> decoded;             // DecoderRegion
    // The job asks for a part the picture does not have: the file fails with this (code None: it does not).
    PictureError refused;
};

// The plan for a job over a picture so described; pure, so it is tested without files.
ReadingPlan PlanReading(const FrameJob& job, const PictureDescription& picture);

// The frame's picture, its failure (nothing: made) and the corner the cut used: the asked one held inside
// the picture as dragging holds the frame ((0, 0) for a shrink, the region's top-left corner for a region).
struct FramePicture {
    Picture picture;
    POINT corner{};
};
struct FrameResult {
    std::optional<FramePicture> made;
    PictureFailure failure;  // when nothing was made: its first line names the file
};

// The file's frame picture for the job, matched to `palette` (the program palette's colours).
FrameResult MakeFramePicture(const char* input, const FrameJob& job, const pixels::PaletteColours& palette);
