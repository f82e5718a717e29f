#pragma once
// The picture errors the device's loader gives, as the image code names them.
#include "image/picture_error.h"
