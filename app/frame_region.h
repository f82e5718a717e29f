#pragma once
// The part of a picture that a conversion uses, in the picture's pixels: the largest region of a kind's
// proportions (the window's Fit and the converter's --fill), and whether a region lies inside a picture.
#include "platform/base/geometry.h"

// The largest region of the kind's proportions, centred. For a picture wider than the kind
// (PW x KH > PH x KW) it is as high as the picture, W = round(PH x KW / KH), X = (PW - W) / 2, Y = 0;
// otherwise it is as wide, H = round(PW x KH / KW), X = 0, Y = (PH - H) / 2 (rounded half up).
CRect FillRegion(SIZE picture, SIZE kind);

// A region with at least one pixel, all of it on the picture.
bool RegionInside(const RECT& region, SIZE picture);
