// Sixel written directly from the indexed pixels with each pixel a factor x factor square, for the
// picture that the program enlarges to fit a large window. Pure. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/enlarged_sixel.h is internal to the display module"
#endif

#include <string>

#include "display/picture.h"

namespace display {

// The picture with each pixel a factor x factor square (factor 1 or more), as libsixel would show
// it enlarged: the same string introducer, raster attributes and colour definitions (only the
// colours in use), then ST.
std::string EncodeEnlargedSixel(const IndexedPixels& screen, const Palette& palette, int factor);

}  // namespace display
