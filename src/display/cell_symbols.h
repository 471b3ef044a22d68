// The symbol matcher: a cell of several colours as the block symbol nearest to its points, in two
// of its colours. Pure. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/cell_symbols.h is internal to the display module"
#endif

#include <array>
#include <cstddef>
#include <cstdint>

#include "display/cell_grid.h"
#include "display/picture.h"
#include "term/colors.h"

namespace display {

// The colours by how rare they are in a picture: the rarest gets the highest rank, the commonest
// (the picture's background) rank 0; of equally common ones, the lower colour number ranks lower.
struct ColorRarity {
  std::array<std::uint8_t, term::PaletteSize> rank{};         // of each colour
  std::array<std::uint8_t, term::PaletteSize> colorOfRank{};  // the colour of each rank
  std::uint8_t Commonest() const { return colorOfRank[0]; }
};
ColorRarity RarityOf(const ColorCount& count);

// A cell as 8 x 8 points, row by row, each a colour number.
inline constexpr int CellPointsSide = 8;
using CellPoints = std::array<std::uint8_t, std::size_t{CellPointsSide} * CellPointsSide>;

// The cell in two of its colours: the one rarest in the picture (a line, an outline) against the
// commonest of the others in the cell, which takes the points of any third; as the block symbol
// (space, halves, quadrants, eighths) nearest to where the points of the rare colour are, so that
// a 1-pixel line stays a line, a little thicker rather than lost, and one along the cell's edge is
// that edge's eighth block in the line's colour.
Cell MatchBlockSymbol(const CellPoints& points, const ColorRarity& rarity);

}  // namespace display
