// The picture at the size a pixel protocol shows it (display/fit.h, ShownSize), made by the program
// so that no terminal scales it by a fraction. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/shown.h is internal to the display module"
#endif

#include <cstdint>
#include <optional>
#include <vector>

#include "display/fit.h"
#include "display/picture.h"
#include "display/scale.h"

namespace display {

// Where a text is drawn in the source, and drawn again at full size in the source shrunk to a
// target: at the place the anchor's scaled position and the text's justification give it.
struct TextPlace {
  const TextRun* run = nullptr;
  long fromLeft = 0;
  long fromTop = 0;
  long toLeft = 0;
  long toTop = 0;
};

// Makes the picture at a size and keeps its buffers from frame to frame.
class ShownPicture {
 public:
  // The picture to write at `size`, a row at a time: smaller, shrunk with every part kept
  // (ShrinkKeepingDetail) and its texts drawn again over it at full size, each at its anchor's
  // scaled place and justified as drawn, so that they stay legible, each row made as it is asked
  // for; otherwise the picture itself, which the encoders enlarge by the whole factor size /
  // picture as they write it. The rows last until the next call.
  PictureRows Rows(const IndexedPixels& picture, Size size);
  // Makes the buffers that Rows needs for this picture at `size` (the graphics start): none unless
  // it shrinks.
  void Prepare(const IndexedPixels& picture, Size size);

 private:
  std::vector<std::uint8_t> plain_;  // a few rows of the picture without their glyph pixels
  std::vector<std::uint8_t> made_;   // the last shrunk row, then the rows kept with their texts
  std::optional<Shrinker> shrinker_;
  std::vector<TextPlace> places_;  // the texts' places in the shrunk picture
};

// The picture without its texts: each glyph pixel the colour beneath it, into `plain`; gives the
// colour counts of that.
ColorCount WithoutTexts(const IndexedPixels& picture, std::vector<std::uint8_t>& plain);

// The places of the source's texts in the target; none without glyph pixels.
std::vector<TextPlace> PlaceTexts(const IndexedPixels& source, Size target);

// Draws the placed texts at full size over row `row` of the source shrunk to `target`: each glyph
// pixel that still shows in the source. Clipped to the target less its outermost pixels.
void DrawTextsOnRow(const IndexedPixels& source, const std::vector<TextPlace>& places, Size target,
                    int row, std::uint8_t* pixels);

}  // namespace display
