// The picture as a 4-bit palette PNG (libpng), for kitty and iTerm2. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/png.h is internal to the display module"
#endif

#include <string>

#include "display/picture.h"

namespace display {

// Exact: the colour numbers go out as palette indices, unscaled and undithered, so that 8x8 text
// stays crisp. Empty for an empty picture or when libpng fails.
std::string EncodePng(const IndexedPixels& picture, const Palette& palette);

}  // namespace display
