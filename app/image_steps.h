#pragma once
// The image steps of Open, Convert and Save As, in one place for the dialog's commands and the
// command-line converter. Each says why it failed (the picture is then as the failed step left it: a
// step that fails changes nothing, but the steps before it have been taken).
#include "image/picture.h"
#include "pixels/palette_colours.h"
#include "pixels/perceptual_colours.h"
#include "pixels/picture_error.h"
#include "platform/base/geometry.h"

// Open, after loading: a picture that is not 8 bits per pixel is brought to 8 bits, each pixel to its
// nearest palette entry, then every picture is re-indexed to the palette.
[[nodiscard]] pixels::PictureError BringToProgramPalette(Picture* pImage, const pixels::PaletteColours& palette);

// Convert: with Shrink the whole picture is resampled to the frame size (no re-index follows); otherwise
// it is cut to the frame, whose top-left lies `offset` pixels from the picture's top-left corner.
[[nodiscard]] pixels::PictureError CutOrShrinkToFrame(Picture* pImage, SIZE frame, POINT offset, bool bShrink,
                                                      const pixels::PaletteColours& palette);

// Convert of a region of the picture (in its pixels, inside it): a region of the kind's size is cut as
// the frame is cut; any other is cut out and resampled to the kind's size as Shrink resamples the whole
// picture (area averaging when shrinking, interpolation when enlarging). The whole picture as the region
// gives what Shrink gives.
[[nodiscard]] pixels::PictureError CutRegionToKind(Picture* pImage, const RECT& region, SIZE kind,
                                                   const pixels::PaletteColours& palette);

// A picture brought to the palette by the chosen colours: Nearest is BringToProgramPalette; Perceptual
// and Dithered match each pixel's own colour once (MatchColoursByEye).
[[nodiscard]] pixels::PictureError BringToPalette(Picture* pImage, pixels::ColourMatching colours,
                                                  const pixels::PaletteColours& palette);

// A cut that keeps the picture's own colours, exact at every depth (a packed picture is brought to 24
// bits first, its rows being cut at whole bytes), with black where it reaches past the picture.
[[nodiscard]] pixels::PictureError CutInOwnColours(Picture* pImage, SIZE size, POINT offset);

// Convert with Perceptual or Dithered colours, from the picture in its own colours: a region of the
// kind's size is cut, any other cut out and resampled as CutRegionToKind resamples it but in true
// colour (the whole picture as the region is Shrink), and only the kind-sized result is brought to the
// palette, once.
[[nodiscard]] pixels::PictureError CutRegionToKindInTrueColour(Picture* pImage, const RECT& region, SIZE kind,
                                                               pixels::ColourMatching colours,
                                                               const pixels::PaletteColours& palette);

// The program palette's colours: the Portrait template's, as the window's palette has them. Made once,
// shared by every thread.
const pixels::PaletteColours& ProgramPaletteColours();

// ---- the window's side: defined in the window's library (image_steps_window.cpp), over its palette
// and image types ----
class CDIB;
class CImagePalette;
class CPalette;
struct FrameJob;

// The program palette as the window's device palette, made from the Portrait template.
BOOL CreateProgramPalette(CImagePalette* pPalette);

// The colours of a palette the framework holds, as the steps take them; none for one without a palette.
const pixels::PaletteColours& ColoursOf(const CPalette& palette);

// MakeFramePicture (app/frame_job.h) into the window's image: on failure the reason is shown in a message
// box and `result` is as it was.
bool MakeFramePicture(const char* input, const FrameJob& job, CImagePalette& palette, CDIB* result, POINT* cornerUsed);
