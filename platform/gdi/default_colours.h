#pragma once
// The fixed colours of the device: the 20 static colours and the tables that a read-back at 8 bits or
// fewer uses when no palette of the program's own is selected.
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi_detail {

std::vector<PALETTEENTRY> StaticColours();

// For depth 1: black and white; 4: the 16 classic colours; 8: the static colours at 0-9 and 246-255,
// a 6 x 6 x 6 colour cube at 10-225 and 20 greys at 226-245.
const PaletteObject& DefaultReadBackTable(int depth);

}  // namespace gdi_detail
