#pragma once
// The converter's work on one picture: the file brought to a kind's frame on the program palette, cut
// under the frame, shrunk whole or a region of it resampled, reading no more of the file and holding no
// more of the picture than the job needs.
#include <optional>

#include "image/dib.h"
#include "image/image_palette.h"
#include "pixels/perceptual_colours.h"
#include "platform/framework/geometry.h"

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

// On success `result` holds the frame-sized 8-bit picture and `cornerUsed` the corner the cut used: the
// asked one held inside the picture as dragging holds the frame ((0, 0) for a shrink, the region's
// top-left corner for a region). On failure the
// reason has been shown in a message box and `result` is as it was.
bool MakeFramePicture(LPCSTR input, const FrameJob& job, CImagePalette& palette, CDIB* result, POINT* cornerUsed);
