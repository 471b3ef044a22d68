// Scaling indexed pixels, for the sixel picture that the program fits to the window itself. Pure.
// Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/scale.h is internal to the display module"
#endif

#include <cstdint>
#include <vector>

#include "display/picture.h"

namespace display {

// Indexed pixels that own their buffer; an IndexedPixels view is made from them.
struct ScaledPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The picture at any smaller size (width and height each at most the source's; no side may be
// 0). No part of it vanishes: each pixel takes, of the colours of the source pixels it covers, the
// one that is rarest in the whole picture. So a 1-pixel frame, lines, outlines and text win over
// the fills and the background around them, and every colour that is there stays.
ScaledPixels ShrinkKeepingDetail(const IndexedPixels& source, int width, int height);

}  // namespace display
