#pragma once
// The geometry classes, for the framework's code beside its window types (platform/base/geometry.h).
#include "platform/base/geometry.h"
#include "platform/framework/window_types.h"
