// The character-cell backend's box and encoder, for it and its tests. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/cells.h is internal to the display module"
#endif

#include <string>
#include <vector>

#include "display/picture.h"
#include "term/terminal.h"

namespace display {

// The chart's box in character cells, at the window's top-left corner: the largest box of the
// picture's shape (width x height pixels) by the cells' shape (the window's pixels per cell; 1 : 2
// when the window does not tell, or tells something no terminal has) within the window less its
// last row, and within MaxCellColumns x MaxCellRows, so that no window makes a frame too big.
struct CellBox {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const CellBox&, const CellBox&) = default;
};
inline constexpr int MaxCellColumns = 1000;
inline constexpr int MaxCellRows = 500;
CellBox ChartCellBox(int width, int height, const term::WindowSize& window);

// Character cells filling a box of columns x rows (at most MaxCellColumns x MaxCellRows), in the
// best colour depth that chafa's database gives the terminal the environment names ("NAME=value"
// entries); each row is cleared across the whole window before its cells are written. The
// picture's texts are written as terminal text in their own colours and their glyph pixels left
// out of the picture.
std::string EncodeCells(const IndexedPixels& picture, const Palette& palette, int columns, int rows,
                        const std::vector<std::string>& environment);

}  // namespace display
