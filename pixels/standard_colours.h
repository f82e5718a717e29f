#pragma once
// The fixed colours of the display: its 20 static colours, and the tables a picture of 8 bits or fewer
// gets when it is brought to that depth without a palette of the program's own.
#include <vector>

#include "pixels/colour.h"
#include "pixels/palette_colours.h"

namespace pixels {

std::vector<Rgb> StaticColours();

// For depth 1: black and white; 4: the 16 classic colours; 8: the static colours at 0-9 and 246-255,
// a 6 x 6 x 6 colour cube at 10-225 and 20 greys at 226-245.
const PaletteColours& StandardTable(int depth);

}  // namespace pixels
