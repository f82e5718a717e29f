/*
 * Copies a picture's colour table out as plain colours, either from a picture given or from an
 * embedded bitmap loaded just for the call.
 */
#include "image/picture_palette.h"

#include <algorithm>

namespace {
constexpr std::size_t kMostPaletteEntries = 0xFFFF;
}

std::vector<pixels::Rgb> PaletteColoursOf(const Picture& picture) {
    // Entries beyond the table the picture really holds cannot be read.
    const std::size_t n = std::min<std::size_t>({picture.GetColorCount(), picture.ColorCapacity(), kMostPaletteEntries});
    // With no entries the vector is empty and the table pointer is never read.
    std::vector<pixels::Rgb> colours(n);
    const RGBQUAD* table = picture.Colors();
    for (std::size_t i = 0; i < n; ++i) colours[i] = pixels::Rgb{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
    return colours;
}

std::vector<pixels::Rgb> ResourcePaletteColours(UINT bitmapId) {
    Picture bitmap;
    if (!bitmap.LoadFromResource(bitmapId)) return {};
    return PaletteColoursOf(bitmap);
}
