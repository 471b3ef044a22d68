// The picture as a 4-bit palette PNG (libpng), for kitty and iTerm2. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/png.h is internal to the display module"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/fit.h"
#include "display/picture.h"
#include "display/shown.h"
#include "term/terminal.h"

namespace display {

// What the encoder works in, kept by a backend from frame to frame.
struct PngBuffers {
  std::vector<std::uint8_t> row;  // one row as it is sent, two pixels a byte
  // libpng's and zlib's working memory for one picture, handed out from one block and taken back
  // whole at the next picture, so that a frame allocates nothing; what does not fit is malloc'd.
  std::vector<std::max_align_t> memory;
  std::size_t used = 0;  // bytes of `memory` handed out for the current picture
  // Makes them for pictures up to this many pixels wide as sent (the graphics start).
  void Prepare(int width);
};

// Exact: the colour numbers go out as palette indices, undithered, so that 8x8 text stays crisp.
// Enlarged by a whole factor, each pixel becomes a square of factor x factor: each source row is
// widened once and sent factor times, so no enlarged copy is made. Empty for an empty picture, a
// factor below 1 or when libpng fails.
std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor = 1);
std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor,
                      PngBuffers& buffers);

// The PNG of a picture at the size it is shown in a window (ShownSizeIn: shrunk, or enlarged by a
// whole factor where it fits twice), as kitty and iTerm2 take it; keeps its buffers from frame to
// frame.
class ShownPng {
 public:
  // The PNG, empty when libpng fails; `size` gets the size it shows at.
  std::string Make(const IndexedPixels& picture, const Palette& palette,
                   const term::WindowSize& window, Size& size);
  // Makes the buffers for the first frame in the window (the graphics start).
  void Prepare(const IndexedPixels& picture, const term::WindowSize& window);

 private:
  ShownPicture shown_;
  PngBuffers png_;
};

}  // namespace display
