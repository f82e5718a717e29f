#pragma once
// The program palette: a logical palette of 256 distinct colours made from the Portrait template's
// colour table. It never changes after it is created.
#include "platform/framework/cpalette.h"

class CDIB;

class CImagePalette : public CPalette {
public:
    // Creates the platform palette from the image's colour table and attaches it; this object must not
    // hold a palette yet. FALSE for an image without a colour table.
    BOOL CreatePaletteFromDIB(CDIB* pDIB);
    // The number of entries of the attached palette, 0 when there is none.
    int GetPaletteSize();
};
