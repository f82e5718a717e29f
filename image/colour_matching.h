#pragma once
// Bringing a picture to a palette by eye, from its own colours at any depth: each pixel to the entry
// nearest in OKLab, or dithered. The nearest-by-RGB way is the device's (ConvertDepth, MapToPalette).
#include "image/dib.h"
#include "pixels/perceptual_colours.h"
#include "platform/framework/cpalette.h"
#include "platform/framework/cwnd.h"

// The image becomes 8 bits per pixel with the palette's colours as its table, each pixel matched as
// `method` says (Perceptual or Dithered). An 8-bit image keeps the rest of its header; any other gets
// the header a read-back at 8 bits gives. Depths the rows cannot be read at directly are first drawn at
// 24 bits through `pWnd`. FALSE with the image unchanged when there is no memory, or for Nearest.
BOOL MatchColoursByEye(CDIB* pImage, pixels::ColourMatching method, CPalette* pPalette, CWnd* pWnd);
