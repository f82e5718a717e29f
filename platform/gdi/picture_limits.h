#pragma once
// The pixel core's size limits and row stride under the names the platform's code uses.
#include "pixels/picture_limits.h"

using pixels::kMaxPictureFileBytes;
using pixels::kMaxPicturePixels;
using pixels::kMaxPixelBytes;
using pixels::RowStride;
