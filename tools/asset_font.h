#pragma once
// Two small pixel fonts drawn by hand for the logo: a bold capital face for the maker's name and a
// plain face with lower case for the program's name.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asset_canvas.h"

namespace assets {

struct Glyph {
    std::vector<std::string> rows;  // '#' set, '.' clear; all rows of one glyph equally wide
    int Width() const { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }
};

struct PixelFont {
    int height;   // rows per glyph, descenders included
    int spacing;  // clear columns between glyphs
    std::map<char, Glyph> glyphs;
};

const PixelFont& DisplayFont();  // capitals 7 x 9, two-pixel strokes
const PixelFont& TextFont();     // 5 x 7 with two rows of descender

// Width in pixels of a text drawn with each font pixel scaleX wide. Throws on a character the font
// does not have.
int TextWidth(const PixelFont& font, std::string_view text, int scaleX);
// The pixels of a text whose top-left corner is at (left, top).
Mask TextMask(int width, int height, const PixelFont& font, std::string_view text, int left, int top, int scaleX,
              int scaleY);

}  // namespace assets
