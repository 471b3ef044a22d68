// What the display shows: a picture of colour numbers with the 16-colour palette they index and
// the texts drawn on it, owned by whoever draws it (the graphics screen is one), and the view of
// indexed pixels that the encoders read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "term/colors.h"

namespace display {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, term::PaletteSize>;
// How many pixels have each colour number.
using ColorCount = std::array<std::size_t, term::PaletteSize>;

// How a text lies against its anchor, in the graphics interface's justification values: its
// start, middle or end at x; its bottom edge, middle or top edge at y.
enum class HorizontalJustify : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class VerticalJustify : std::uint8_t { Bottom = 0, Center = 1, Top = 2 };

// Where a text's box of `size` pixels begins along one axis, placed by its justification at the
// anchor: horizontally it starts at, is centred on, or ends at x; vertically its bottom edge, its
// middle or its top edge is at y.
constexpr long TextLeft(long x, long width, HorizontalJustify horizontal) {
  return horizontal == HorizontalJustify::Center  ? x - width / 2
         : horizontal == HorizontalJustify::Right ? x - width + 1
                                                  : x;
}
constexpr long TextTop(long y, long height, VerticalJustify vertical) {
  return vertical == VerticalJustify::Bottom   ? y - (height - 1)
         : vertical == VerticalJustify::Center ? y - height / 2
                                               : y;
}

// A text's glyphs are square cells of this many pixels a side: one byte a row, bit 7 leftmost.
inline constexpr int GlyphSide = 8;
using GlyphRows = std::array<std::uint8_t, GlyphSide>;

// One text as it was drawn: its anchor, its justification, its colour, its UTF-8 bytes, and the
// glyph of each of its characters, so that it can be drawn again elsewhere at full size.
struct TextRun {
  int x = 0;
  int y = 0;
  HorizontalJustify horizontal = HorizontalJustify::Left;
  VerticalJustify vertical = VerticalJustify::Bottom;
  std::uint8_t color = 0;
  std::string text;
  std::vector<GlyphRows> glyphs;
  // The same text drawn alike: the glyphs follow from the text.
  friend bool operator==(const TextRun& a, const TextRun& b) {
    return a.x == b.x && a.y == b.y && a.horizontal == b.horizontal && a.vertical == b.vertical &&
           a.color == b.color && a.text == b.text;
  }
};

// In the glyph map, a pixel that no glyph of a text covers now; a glyph pixel holds GlyphOver
// with the colour it covers in the low 4 bits (term::ColorNumber gives it back).
inline constexpr std::uint8_t NoGlyph = 0;
inline constexpr std::uint8_t GlyphOver = 0x10;

// One byte a pixel, all NoGlyph when made, taking memory only for the pages written: its bytes are
// fresh anonymous pages, which read as zeros, so a map the size of the screen costs about the pages
// that its texts touch. A copy is written whole.
class GlyphMap {
 public:
  GlyphMap() = default;
  explicit GlyphMap(std::size_t size);
  GlyphMap(const GlyphMap& other);
  GlyphMap(GlyphMap&& other) noexcept;
  GlyphMap& operator=(GlyphMap other) noexcept;
  ~GlyphMap();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* begin() { return data_; }
  std::uint8_t* end() { return data_ + size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  friend bool operator==(const GlyphMap& a, const GlyphMap& b);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A picture as its owner draws it: one colour number (0..15) per pixel, row by row; how many pixels
// have each colour, kept exact by the owner; every text drawn on it, in order; per pixel NoGlyph or
// GlyphOver with the colour under the glyph pixel there (empty: no texts); and the palette. The
// presenter keeps a reference to it while it is shown.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  ColorCount counts{};
  std::vector<TextRun> texts;
  GlyphMap beneath;
  Palette palette{};
};

// A view of indexed pixels, row by row, one colour number per pixel, for an encoder: made from a
// Picture, or from any buffer with width, height and pixels (a shrunk copy); only a Picture gives
// texts and glyph pixels, and a buffer with counts the number of pixels of each colour.
struct IndexedPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
  std::span<const TextRun> texts;
  std::span<const std::uint8_t> beneath;
  const ColorCount* counts = nullptr;  // nullptr: not kept

  IndexedPixels() = default;
  template <class Buffer>
  IndexedPixels(const Buffer& buffer)  // NOLINT(google-explicit-constructor): a view, like span
      : width(buffer.width), height(buffer.height), pixels(buffer.pixels) {
    if constexpr (requires {
                    buffer.texts;
                    buffer.beneath;
                  }) {
      texts = buffer.texts;
      beneath = buffer.beneath;
    }
    if constexpr (requires { buffer.counts; }) counts = &buffer.counts;
  }
};

// A picture made as it is written, a row at a time (the shrunk picture): its size and row y's
// colour numbers, asked for in order, each staying there while the next RowsKept - 1 rows are made.
inline constexpr std::size_t RowsKept = 12;  // a sixel band and the band before it
struct PictureRows {
  int width = 0;
  int height = 0;
  std::function<const std::uint8_t*(int y)> row;
};

// How many pixels have each colour number (its low 4 bits): which colours a picture uses, and
// which are rare. The buffer's own counts where it keeps them, else counted.
inline ColorCount ColorCounts(const IndexedPixels& picture) {
  if (picture.counts != nullptr) return *picture.counts;
  ColorCount count{};
  for (const std::uint8_t pixel : picture.pixels) ++count[term::ColorNumber(pixel)];
  return count;
}

}  // namespace display
