#pragma once
// The pictures the program carries, each drawn from code on the program palette.
#include "tools/asset_canvas.h"
#include "tools/asset_files.h"

namespace assets {

// Bitmap 131, 124 x 125: a head-and-shoulders bust, the Portrait template.
Canvas DrawPortrait();
// Bitmap 132, 300 x 300: a horned, winged beast, the Monster template.
Canvas DrawMonster();
// Bitmap 130, 64 x 64: a sword, the Equipment template.
Canvas DrawEquipment();
// Bitmap 129, 322 x 77: the maker's name and the program's on a banner.
Canvas DrawLogo();

// Cursor 104: a pointing hand whose fingertip is the hotspot.
MaskedArt HandPointerArt();
inline constexpr int kHandHotspotX = 1;
inline constexpr int kHandHotspotY = 3;
// Icon 128: a shield bearing a "V".
IconPixels ProgramIconPixels();

}  // namespace assets
