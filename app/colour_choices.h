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

// The choice a settings value names; Nearest for any other text.
inline const ColourChoice& ColourChoiceNamed(std::string_view caption) {
    for (const ColourChoice& choice : kColourChoices)
        if (caption == choice.caption) return choice;
    return kColourChoices[0];
}
