// The sixel writer, for the sixel backend and its tests. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/sixel.h is internal to the display module"
#endif

#include <optional>
#include <string>

#include "display/picture.h"

namespace display {

// The picture as one sixel string, each pixel a factor x factor square (factor 1 or more): the
// DCS introducer that leaves unpainted pixels transparent, the raster attributes, a colour
// definition for each colour in use (colour n in register n + 1), the bands of six rows, ST. When
// the last band has rows past the picture, register 0 is defined as `below` (the colour beneath the
// picture: the terminal's background), or without it as the picture's bottom row's commonest
// colour: a terminal that paints those rows in register 0 regardless (Konsole) then shows nothing
// foreign there. Empty for an empty picture.
std::string EncodeSixel(const IndexedPixels& picture, const Palette& palette, int factor = 1,
                        std::optional<Rgb> below = std::nullopt);

}  // namespace display
