// The sixel writer, for the sixel backend and its tests. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/sixel.h is internal to the display module"
#endif

#include <string>

#include "display/picture.h"

namespace display {

// The picture as one sixel string, each pixel a factor x factor square (factor 1 or more): the
// DCS introducer that leaves unpainted pixels transparent, the raster attributes, a colour
// definition for each colour in use, the bands of six rows, ST. Empty for an empty picture.
std::string EncodeSixel(const IndexedPixels& picture, const Palette& palette, int factor = 1);

}  // namespace display
