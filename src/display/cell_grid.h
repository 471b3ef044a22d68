// The character cells a picture is shown in, each a character in two colour numbers, and the
// picture beneath them: what the cell canvas, the symbol matcher and the cell texts share.
// Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/cell_grid.h is internal to the display module"
#endif

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace display {

// One cell as it is shown: its character in its foreground colour on its background colour, and
// the zero-width characters written after it (combining marks): 0 for none, else one more than
// their place in the grid's `marks`.
struct Cell {
  std::uint32_t codePoint = ' ';
  std::uint8_t fg = 0;
  std::uint8_t bg = 0;
  std::uint16_t marks = 0;
};
// The code point of a cell that the wide character left of it covers: nothing is written there.
inline constexpr std::uint32_t CoveredByWide = 0;

// A box of columns x rows cells, row by row, and the UTF-8 bytes of the marks its cells carry.
struct CellGrid {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;
  std::vector<std::string> marks;

  Cell& At(int column, int row) { return cells[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells[Index(column, row)]; }
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column);
  }
};

// The picture beneath a grid: its size in pixels, its pixels without the texts' glyph pixels, the
// pixels each column covers ([left, right)) and each row ([top, bottom)), and its commonest colour.
struct CellGround {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> plain;
  std::span<const int> left, right, top, bottom;
  std::uint8_t background = 0;

  // The colour of the pixel in the middle of the cell.
  std::uint8_t ColorAt(int column, int row) const {
    const std::size_t c = static_cast<std::size_t>(column);
    const std::size_t r = static_cast<std::size_t>(row);
    const int x = (left[c] + right[c]) / 2;
    const int y = (top[r] + bottom[r]) / 2;
    return plain[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
};

}  // namespace display
