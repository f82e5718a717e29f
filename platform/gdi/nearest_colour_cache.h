#pragma once
// The pixel core's nearest-colour cache over a palette's entries as the platform holds them.
#include <vector>

#include "pixels/nearest_colour_cache.h"
#include "platform/gdi/gdi.h"

// The colours of palette entries, their flags dropped.
std::vector<pixels::Rgb> ColoursOfEntries(const std::vector<PALETTEENTRY>& entries);

class NearestColourCache : public pixels::NearestColourCache {
public:
    explicit NearestColourCache(const std::vector<PALETTEENTRY>& entries)
        : pixels::NearestColourCache(ColoursOfEntries(entries)) {}
};
