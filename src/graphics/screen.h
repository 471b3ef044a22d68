// The in-memory 16-colour screen and its raster operations. Pure: no terminal, no global state.
// Every operation clips to the screen, whatever its arguments; a colour it draws keeps its low 4
// bits (a border colour above 15 matches no pixel). The buffers the operations work in come with
// the screen: a fill's work list grows only for an area more tangled than any before, and a text
// keeps a copy of its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "display/picture.h"
#include "term/colors.h"

namespace graphics {

// A row the flood fill has still to look at: row y, next to the filled span left..right of row
// y - dy.
struct FillSegment {
  int y = 0;
  int left = 0;
  int right = 0;
  int dy = 0;
};

// The screen is the picture the display shows (display/picture.h): its pixels and their counts,
// exact as long as the pixels change only through Set and the raster operations, the texts drawn on
// it and the colours under their glyph pixels (a pixel drawn over by anything but a glyph is
// NoGlyph again), and its palette; and the flood fill's work list, kept between fills.
struct Screen : display::Picture {
  std::vector<FillSegment> fillStack;
  // Per row, whether a glyph pixel was ever drawn on it: elsewhere the glyph map is all NoGlyph.
  std::vector<std::uint8_t> glyphRows;

  Screen() = default;
  Screen(int w, int h, std::uint8_t color = 0);

  bool Contains(long x, long y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint8_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  void Set(long x, long y, std::uint8_t color) {
    if (!Contains(x, y)) return;
    const std::size_t i =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    --counts[term::ColorNumber(pixels[i])];
    pixels[i] = term::ColorNumber(color);
    ++counts[pixels[i]];
    if (glyphRows[static_cast<std::size_t>(y)] != 0) beneath[i] = display::NoGlyph;
  }
};

void DrawLine(Screen& screen, long x1, long y1, long x2, long y2, std::uint8_t color);
void DrawRectangle(Screen& screen, long x1, long y1, long x2, long y2, std::uint8_t color);
// Fills the area connected to (x, y) that is bounded by pixels of the border colour.
void FloodFill(Screen& screen, long x, long y, std::uint8_t border, std::uint8_t fill);
// A filled sector from startDegrees counter-clockwise to endDegrees, outlined (both radii and the
// arc) in the outline colour. Whole degrees, 0 at 3 o'clock, 90 at 12 o'clock. The start counts
// modulo 360; end - start >= 360 is the whole ellipse with its arc and no radius line; otherwise
// the sweep is (end - start) modulo 360, so an end below the start wraps through 0, and a sweep of
// 0 draws only the radius line at the start. A pixel is filled when it lies in the ellipse and
// between the rays to the two rounded arc end points (both rays included), so slices that share
// a ray leave no gap between them. The arc is the ellipse's pixels with a 4-neighbour outside it
// that lie within the sector.
void DrawPieSlice(Screen& screen, long cx, long cy, long startDegrees, long endDegrees,
                  long xRadius, long yRadius, std::uint8_t fill, std::uint8_t outline);
// Whether DrawPieSlice with these arguments gives the pixel (x, y) the fill colour, before the
// outline is drawn over it.
bool PieSliceFills(long cx, long cy, long startDegrees, long endDegrees, long xRadius, long yRadius,
                   long x, long y);

// Text in the 8x8 font, placed by its justification; only glyph pixels are set. With
// w = TextWidth(text) the text's cells cover, inclusive: columns x .. x+w-1 (Left),
// x-w/2 .. x-w/2+w-1 (Center), x-w+1 .. x (Right); rows y-7 .. y (Bottom), y-4 .. y+3 (Center),
// y .. y+7 (Top). The text is UTF-8, drawn in its composed form (a base and its combining marks
// as the one letter where Unicode has it); a character the font lacks, or an invalid byte, is drawn
// as an outlined box. The text is recorded in screen.texts as given, with its glyphs, and its glyph
// pixels in screen.beneath.
void DrawText(Screen& screen, long x, long y, std::string_view text, std::uint8_t color,
              display::HorizontalJustify horizontal, display::VerticalJustify vertical);
// The width in pixels: 8 per character of its composed form (a UTF-8 character counts once).
long TextWidth(std::string_view text);

}  // namespace graphics
