// The sixel writer, for the sixel backend and its tests. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/sixel.h is internal to the display module"
#endif

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What the writer works in, kept by the backend from frame to frame.
struct SixelBuffers {
  std::vector<std::uint8_t> bits;                     // per colour and column, a band's bits
  std::array<std::string, term::PaletteSize> pieces;  // each colour's sixels in a band
  std::string before;                                 // the band before's bytes
  std::string body;                                   // the bands
  // Makes them for pictures up to this width (the graphics start).
  void Prepare(int width);
};
std::string EncodeSixel(const IndexedPixels& picture, const Palette& palette, int factor,
                        std::optional<Rgb> below, SixelBuffers& buffers);
// The same from a picture made as it is written: its rows are taken in order, each once.
std::string EncodeSixel(const PictureRows& picture, const Palette& palette, int factor,
                        std::optional<Rgb> below, SixelBuffers& buffers);

}  // namespace display
