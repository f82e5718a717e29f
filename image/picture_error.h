#pragma once
// The pixel core's picture errors under the names the image code and the platform use.
#include "pixels/picture_error.h"

using pixels::OutOfMemoryError;
using pixels::PathOrAccessError;
using pixels::PictureError;
using pixels::PictureErrorCode;
using pixels::ReadErrorOf;
using pixels::WriteErrorOf;
