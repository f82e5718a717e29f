#pragma once
// Bringing a picture to a palette by eye, from its own colours at any depth: each pixel to the entry
// nearest in OKLab, or dithered. The nearest-by-RGB way is ConvertDepth's and MapToPalette's.
#include "image/picture.h"
#include "pixels/palette_colours.h"
#include "pixels/perceptual_colours.h"
#include "pixels/picture_error.h"

// The picture becomes 8 bits per pixel with the palette's colours (the first 256) as its table, each
// pixel matched as `method` says (Perceptual or Dithered). An 8-bit picture keeps the rest of its
// header; any other gets the header a depth conversion to 8 bits gives. The picture is unchanged, and
// the result says why, when its rows cannot be read, when there is no memory, or for Nearest.
[[nodiscard]] pixels::PictureError MatchColoursByEye(Picture& image, pixels::ColourMatching method,
                                                     const pixels::PaletteColours& palette);
