// Detection of what the terminal can show, and the encoders: "screen in, bytes out" for each way of
// showing it. The presenter (display/presenter.h) decides when a screen goes out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/picture.h"
#include "term/terminal.h"

namespace display {

enum class DisplayKind { Sixel, Kitty, Iterm2, Cells };

// What the terminal on standard output can show, from libchafa's terminal database on the given
// environment ("NAME=value" entries). nullopt when there is no usable terminal (TERM unset or
// dumb).
std::optional<DisplayKind> DisplayKindFromEnvironment(const std::vector<std::string>& environment);

// One character cell's size in pixels as the terminal reported it; zeros when it did not.
struct CellPixels {
  int width = 0;
  int height = 0;
};
// The largest sixel picture the terminal shows (xterm's is 1000 x 1000 unless set otherwise, and
// it shows nothing of a larger one); zeros when it did not say.
struct SixelLimit {
  int width = 0;
  int height = 0;
};
struct DetectedDisplay {
  DisplayKind kind = DisplayKind::Cells;
  term::WindowSize window;  // with its pixel size, where the tty or the terminal tells it
  CellPixels reportedCell;  // asked for where the tty tells no pixel size, for later windows
  SixelLimit sixelLimit;    // asked for together with the device attributes
};
// The display adapter: the terminal on standard output, its kind and window. nullopt when standard
// output is no terminal or the terminal is unusable. May query the terminal (typed-ahead keys
// kept).
std::optional<DetectedDisplay> DetectDisplay();

// The window with its pixel size: the tty's where it gives one, else its columns and rows times
// the cell size that the terminal reported; unknown (zero) when neither tells it.
term::WindowSize WithPixelSize(term::WindowSize window, CellPixels reportedCell);

// The process's environment as "NAME=value" entries.
std::vector<std::string> ProcessEnvironment();

// A device-attributes reply ("ESC [ ? class ; feature ... c") looked for in bytes read from the
// terminal, with the reports that come before it: pixel sizes ("ESC [ 4 ; height ; width t" for
// the text area, "ESC [ 6 ; height ; width t" for a cell) and the largest sixel picture
// ("ESC [ ? 2 ; 0 ; width ; height S"). complete: the whole attributes reply was
// there; partial: a reply starts but has not ended yet. rest: every byte that is no part of a reply
// (keys typed ahead), in order. Whatever the terminal says, the text area and the sixel limit are
// at most term::MaxWindowExtent and a cell at most MaxCellPixels on each side.
inline constexpr int MaxCellPixels = 1000;
struct AttributesScan {
  bool complete = false;
  bool partial = false;
  bool sixel = false;                 // feature 4
  int areaWidth = 0, areaHeight = 0;  // zeros without a text area report
  int cellWidth = 0, cellHeight = 0;  // zeros without a cell report
  SixelLimit sixelLimit;
  std::string rest;
};
AttributesScan ScanAttributesReply(std::string_view bytes);

// Encoders, exact: one terminal pixel per screen pixel, the palette as given, no dithering.
std::string EncodeSixel(const IndexedPixels& screen, const Palette& palette);
std::string EncodePng(const IndexedPixels& screen, const Palette& palette);  // 4-bit palette PNG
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
// best colour depth the environment's terminal has; each row is cleared across the whole window
// before its cells are written. The screen's texts are written as terminal text in their own
// colours and their glyph pixels left out of the picture.
std::string EncodeCells(const IndexedPixels& screen, const Palette& palette, int columns, int rows);
// The same for the terminal that the given environment names.
std::string EncodeCells(const IndexedPixels& screen, const Palette& palette, int columns, int rows,
                        const std::vector<std::string>& environment);

}  // namespace display
