#pragma once
// The ways a picture can be brought to the palette, as the window lists them, the settings store them
// and the converter's --colours names them.
#include <string_view>

#include "pixels/perceptual_colours.h"

struct ColourChoice {
    pixels::ColourMatching matching;
    const char* caption;  // the window's list and the settings value
    const char* word;     // the converter's --colours
};

inline constexpr ColourChoice kColourChoices[] = {
    {pixels::ColourMatching::Nearest, "Nearest", "nearest"},
    {pixels::ColourMatching::Perceptual, "Perceptual", "perceptual"},
    {pixels::ColourMatching::Dithered, "Dithered", "dithered"},
};

// The settings value that remembers the window's choice, beside the game's folders.
inline constexpr const char* kColoursValue = "Colours";

// The window's choice for a player who has stored none: on photos and gradients it is the only method
// that keeps the picture's colours. The converter keeps Nearest, whose bytes scripts rely on.
inline constexpr const ColourChoice& kWindowDefaultColours = kColourChoices[2];

// The choice a settings value names; `otherwise` for an absent or unknown text.
inline const ColourChoice& ColourChoiceNamed(std::string_view caption, const ColourChoice& otherwise = kColourChoices[0]) {
    for (const ColourChoice& choice : kColourChoices)
        if (caption == choice.caption) return choice;
    return otherwise;
}
