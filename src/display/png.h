// The picture as a 4-bit palette PNG, for kitty and iTerm2. Internal to the display.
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
  std::vector<std::uint8_t> row;       // a row as it is sent, two pixels a byte
  std::vector<std::uint8_t> above;     // the row sent before it
  std::vector<std::uint8_t> filtered;  // the row less the one above, after its filter byte
  // Makes them for pictures up to this many pixels wide as sent (the graphics start).
  void Prepare(int width);
};

// Exact: the colour numbers go out as palette indices, undithered, so that 8x8 text stays crisp.
// Enlarged by a whole factor, each pixel becomes a square of factor x factor: each source row is
// widened once and sent factor times, so no enlarged copy is made. Empty for an empty picture, a
// factor below 1 or a side beyond PNG's.
std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor = 1);
std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor,
                      PngBuffers& buffers);
// The same from a picture made as it is written: its rows are taken in order, each once.
std::string EncodePng(const PictureRows& picture, const Palette& palette, int factor,
                      PngBuffers& buffers);

// The PNG of a picture at the size it is shown in a window (ShownSizeIn: shrunk, or enlarged by a
// whole factor where it fits twice), as kitty and iTerm2 take it; keeps its buffers from frame to
// frame.
class ShownPng {
 public:
  // The PNG; `size` gets the size it shows at.
  std::string Make(const IndexedPixels& picture, const Palette& palette,
                   const term::WindowSize& window, Size& size);
  // Makes the buffers for the first frame in the window (the graphics start).
  void Prepare(const IndexedPixels& picture, const term::WindowSize& window);

 private:
  ShownPicture shown_;
  PngBuffers png_;
};

}  // namespace display
