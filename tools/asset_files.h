#pragma once
// The byte layouts the generator writes: BMP files (a bitmap resource behind the 14-byte file header),
// .cur and .ico files.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/asset_canvas.h"
#include "tools/asset_palette.h"

namespace assets {

using Bytes = std::vector<std::uint8_t>;

// A bitmap resource as the program sees it (a packed DIB): the 40-byte info header, the 256-entry
// colour table, then bottom-up rows padded to 4 bytes.
Bytes EncodeBitmapResource(const Canvas& picture, const Palette& palette);
// The same bitmap with the 14-byte file header in front: a BMP file any viewer opens. The build strips
// the header again when it embeds the file.
Bytes EncodeBitmapFile(const Bytes& bitmapResource);

// A 32 x 32 two-colour picture with transparency: one string per row, top first.
// '.' transparent, '#' black, 'o' white.
using MaskedArt = std::vector<std::string>;
Bytes EncodeCursor(const MaskedArt& art, int hotspotX, int hotspotY);

// A 32 x 32 icon in the 16 classic colours: per pixel a colour index 0-15, or -1 for transparent.
using IconPixels = std::vector<std::vector<int>>;
Bytes EncodeIcon(const IconPixels& pixels);

// Writes the bytes to a file; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace assets
