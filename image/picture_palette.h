#pragma once
// The colours of a palette made from a picture's colour table, plainly: the program palette (the Portrait
// template's 256 colours) for the converter, and the window's device palette alike.
#include <vector>

#include "image/picture.h"
#include "pixels/colour.h"

// The picture's first GetColorCount() colours, as far as its table holds them and at most the 0xFFFF
// entries a palette holds; none for a picture without a colour table.
std::vector<pixels::Rgb> PaletteColoursOf(const Picture& picture);

// The colours of one of the program's embedded bitmaps, as PaletteColoursOf gives them; none when the
// program has no such bitmap.
std::vector<pixels::Rgb> ResourcePaletteColours(UINT bitmapId);
