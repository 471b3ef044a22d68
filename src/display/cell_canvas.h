// The cell canvas: a picture as character cells in the terminal's colours, its texts written over
// them as terminal text, and the bytes that show them. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/cell_canvas.h is internal to the display module"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/cell_grid.h"
#include "display/cell_symbols.h"
#include "display/picture.h"
#include "term/colors.h"

// libchafa's terminal description, canvas and symbol map (chafa.h).
struct ChafaTermInfo;
struct ChafaCanvas;
struct ChafaSymbolMap;

namespace display {

// The colours a terminal takes: none (the terminal's own foreground and background), 8, 16 or 256
// pens, or any colour.
enum class CellColors : std::uint8_t { None, Pens8, Pens16, Pens256, Truecolor };

// The richest colours chafa's description of a terminal has sequences for.
CellColors ColorsWithSequences(const ChafaTermInfo* info);

// Makes frames of character cells and keeps what it reuses from frame to frame: chafa's canvases
// and the work buffers, set up again only when the box, the colours or the picture's size change.
//
// A flat cell (one colour in the whole of its part of the picture, most of the chart) is a space in
// that colour; any other is seen as 8 x 8 points, each taking the colour rarest in the picture
// among the pixels it covers, as the sixel shrink does: a 1-pixel line (the frame, an outline)
// stays a line an eighth of a cell wide instead of being averaged away. In colours such a cell is
// the block symbol nearest to its points in two of its colours (MatchBlockSymbol); without colours
// chafa's symbol search takes the points, on a canvas that holds only those cells, side by side (a
// canvas of the whole box would cost chafa 8 x 8 pixels a cell: hundreds of megabytes for the
// largest box). Then the texts go over them (WriteTexts), judged on the colours the terminal shows
// for its pens, and the cells are written out with the colour sequences and pens from chafa's
// database. Each palette colour takes chafa's nearest pen, in 8 colours its nearest of 16 without
// the bright bit (light blue as blue, white as light grey), as an 8-colour terminal shows bright
// pens; a pen shows as in xterm's palette (its 16 colours, the 6 x 6 x 6 cube, the greys).
class CellCanvas {
 public:
  CellCanvas();
  CellCanvas(const CellCanvas&) = delete;
  CellCanvas& operator=(const CellCanvas&) = delete;
  ~CellCanvas();

  // The bytes that show the picture in a box of columns x rows cells (both at least 1) at the
  // top-left corner, in these colours with the sequences of the terminal's description: each row
  // placed by its own cursor position and cleared across the window first, in the terminal's own
  // colours (so that nothing of an earlier frame stays right of the box; clearing after the row
  // would take its last cell when the box fills the window's width), its colours set only where
  // they change. The picture is not empty.
  std::string Frame(const IndexedPixels& picture, const Palette& palette, int columns, int rows,
                    const ChafaTermInfo* info, CellColors colors);
  // Makes the buffers for a picture of this many pixels in this many cells (the graphics start),
  // so that the first frame finds their pages there.
  void Reserve(std::size_t pixels, std::size_t cells);

 private:
  struct ChafaFree {
    void operator()(ChafaCanvas* canvas) const;
    void operator()(ChafaSymbolMap* map) const;
  };

  void SetUp(int columns, int rows, int width, int height, CellColors colors,
             const Palette& palette);
  void FindFlatCells(const IndexedPixels& picture);
  void MatchMixedCells();
  void SearchWithChafa(const Palette& palette);
  CellPoints PointsOf(std::size_t cell) const;
  std::string Print(const ChafaTermInfo* info) const;

  CellColors colors_ = CellColors::None;
  int width_ = 0;  // the picture's pixels
  int height_ = 0;
  CellGrid grid_;
  std::vector<int> left_, right_, top_, bottom_;  // each column's and row's pixels, [left, right)
  std::vector<std::uint8_t> plain_;               // the picture without glyph pixels
  ColorRarity rarity_;
  std::vector<std::size_t> mixed_;  // the cells of more than one colour, in order
  // Each colour as the terminal's sequences take it: a pen number, or packed RGB in truecolor; and
  // as the terminal shows it.
  std::array<int, term::PaletteSize> fgPens_{}, bgPens_{};
  Palette shown_{};
  std::unique_ptr<ChafaCanvas, ChafaFree> penLookup_;  // a row of cells: the palette's pens
  // Without colours, chafa's symbol search: its symbols, its canvas of the mixed cells side by
  // side, and their points in RGB, 8 x 8 a cell.
  std::unique_ptr<ChafaSymbolMap, ChafaFree> symbols_;
  std::unique_ptr<ChafaCanvas, ChafaFree> search_;
  int searchColumns_ = 0;
  int searchRows_ = 0;
  std::vector<std::uint8_t> searchPixels_;
};

}  // namespace display
