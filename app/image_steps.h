#pragma once
// The image steps of Open, Convert and Save As, in one place for the dialog's commands and the
// command-line converter.
#include "image/dib.h"
#include "image/image_palette.h"
#include "pixels/perceptual_colours.h"
#include "platform/framework/cwnd.h"

// Open, after loading: an image that is not 8 bits per pixel is brought to 8 bits through the display
// device, then every image is re-indexed to the program palette.
void BringToProgramPalette(CDIB* pImage, CWnd* pWnd, CPalette* pPalette);

// Convert: with Shrink the whole image is resampled to the frame size (no re-index follows); otherwise
// it is cut to the frame, whose top-left lies `offset` pixels from the image's top-left corner.
void CutOrShrinkToFrame(CDIB* pImage, SIZE frame, POINT offset, bool bShrink, CWnd* pWnd, CPalette* pPalette);

// Convert of a region of the picture (in its pixels, inside it): a region of the kind's size is cut as
// the frame is cut; any other is cut out and resampled to the kind's size as Shrink resamples the whole
// picture (area averaging when shrinking, interpolation when enlarging). The whole picture as the region
// gives what Shrink gives.
void CutRegionToKind(CDIB* pImage, const RECT& region, SIZE kind, CWnd* pWnd, CPalette* pPalette);

// A picture brought to the palette by the chosen colours: Nearest is BringToProgramPalette; Perceptual
// and Dithered match each pixel's own colour once (MatchColoursByEye).
void BringToPalette(CDIB* pImage, pixels::ColourMatching colours, CWnd* pWnd, CPalette* pPalette);

// A cut that keeps the picture's own colours, exact at every depth (a packed picture is drawn at 24
// bits first, its rows being cut at whole bytes), with black where it reaches past the picture.
void CutInOwnColours(CDIB* pImage, SIZE size, POINT offset, CWnd* pWnd, CPalette* pPalette);

// Convert with Perceptual or Dithered colours, from the picture in its own colours: a region of the
// kind's size is cut, any other cut out and resampled as CutRegionToKind resamples it but in true
// colour (the whole picture as the region is Shrink), and only the kind-sized result is brought to the
// palette, once.
void CutRegionToKindInTrueColour(CDIB* pImage, const RECT& region, SIZE kind, pixels::ColourMatching colours,
                                 CWnd* pWnd, CPalette* pPalette);

// The program palette, made from the Portrait template as the dialog makes it.
BOOL CreateProgramPalette(CImagePalette* pPalette);
