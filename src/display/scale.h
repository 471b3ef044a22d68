// Shrinking indexed pixels, for the pixel pictures (sixel, kitty, iTerm2) that the program fits to
// the window itself (display/shown.h). Pure. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/scale.h is internal to the display module"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "display/picture.h"

namespace display {

// Indexed pixels that own their buffer, with their colour counts; an IndexedPixels view is made
// from them.
struct ScaledPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  ColorCount counts{};
};

// The picture at any smaller size (width and height each at most the source's; no side may be
// 0). No part of it vanishes: each pixel takes, of the colours of the source pixels it covers, the
// one that is rarest in the whole picture (of equally rare ones, the highest colour number). So a
// 1-pixel frame, lines, outlines and text win over the fills and the background around them, and
// every colour that is there stays. Along each side, target pixel i of n covers the source pixels
// from i * length / n rounded down to (i + 1) * length / n rounded up, less one.
ScaledPixels ShrinkKeepingDetail(const IndexedPixels& source, int width, int height);
// The same into out, whose buffer is kept where it is large enough.
void ShrinkKeepingDetail(const IndexedPixels& source, int width, int height, ScaledPixels& out);

// A picture to shrink read a row at a time, for one that is no buffer of its own (the screen
// without its texts): its size, how many pixels have each colour, and row y's colour numbers, which
// stay there while Kept - 1 more rows are read.
struct RowSource {
  static constexpr std::size_t Kept = 4;
  int width = 0;
  int height = 0;
  ColorCount counts{};
  std::function<const std::uint8_t*(int y)> row;
};
void ShrinkKeepingDetail(const RowSource& source, int width, int height, ScaledPixels& out);

// Pixels first .. last of a row or column.
struct Span {
  int first = 0;
  int last = 0;
};

// The same shrink a target row at a time, for a writer that takes the rows as they are made. Made
// for the sizes (the graphics start), then begun for each picture.
class Shrinker {
 public:
  Shrinker(int sourceWidth, int sourceHeight, int width, int height);
  // Whether it was made for these sizes.
  bool Shrinks(int sourceWidth, int sourceHeight, int width, int height) const;
  // The picture to shrink now, of the sizes it was made for.
  void Begin(RowSource source);
  // Target row `row` into `target`, the rows in order; `before` holds the row before it (nullptr
  // for none), which `target` may be too. Adds the row's colours to `counts`.
  void Row(int row, std::uint8_t* target, const std::uint8_t* before, ColorCount& counts);

 private:
  RowSource source_;
  std::size_t sourceWidth_;
  int sourceHeight_;
  std::size_t width_;
  int height_;
  std::vector<Span> rows_;           // the source rows of each target row
  std::vector<Span> owners_;         // the target columns that hold each source column
  std::vector<std::uint8_t> again_;  // per source row, whether it is the row above it again
  std::array<std::uint8_t, 16> colorOfRank_{};
  std::array<std::uint16_t, 16> rankBit_{};
  std::vector<std::uint16_t> gathered_;  // the ranks of a row of many source rows
  ColorCount rowCounts_{};               // the colours of the row made last
};

}  // namespace display
