// Detection of what the terminal can show, and "screen in, bytes out" for each way of showing it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/picture.h"
#include "term/terminal.h"

namespace platform {

enum class DisplayKind { Sixel, Kitty, Iterm2, Cells };

// What the terminal on standard output can show, from libchafa's terminal database on the given
// environment ("NAME=value" entries). nullopt when there is no usable terminal (TERM unset or
// dumb).
std::optional<DisplayKind> DisplayKindFromEnvironment(const std::vector<std::string>& environment);

// The display adapter: the terminal on standard output, its kind and window. nullopt when standard
// output is no terminal or the terminal is unusable. May query the terminal (typed-ahead keys
// kept).
struct DetectedDisplay {
  DisplayKind kind = DisplayKind::Cells;
  WindowSize window;
};
std::optional<DetectedDisplay> DetectDisplay();

// The process's environment as "NAME=value" entries.
std::vector<std::string> ProcessEnvironment();

// A device-attributes reply ("ESC [ ? class ; feature ... c") looked for in bytes read from the
// terminal. complete: the whole reply was there; partial: it starts but has not ended yet. rest:
// every byte that is no part of the reply (keys typed ahead), in order.
struct AttributesScan {
  bool complete = false;
  bool partial = false;
  bool sixel = false;  // feature 4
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
CellBox ChartCellBox(int width, int height, const WindowSize& window);
// Character cells filling a box of columns x rows (at most MaxCellColumns x MaxCellRows), in the
// best colour depth the environment's terminal has; each row is cleared across the whole window
// before its cells are written. The screen's texts are written as terminal text in their own
// colours and their glyph pixels left out of the picture.
std::string EncodeCells(const IndexedPixels& screen, const Palette& palette, int columns, int rows);
// The same for the terminal that the given environment names.
std::string EncodeCells(const IndexedPixels& screen, const Palette& palette, int columns, int rows,
                        const std::vector<std::string>& environment);

// Bytes that switch to graphics (screen cleared, cursor hidden), that show the screen at the
// top-left corner, and that switch back (image removed, screen cleared, cursor shown).
std::string EnterGraphicsBytes(DisplayKind kind);
std::string FrameBytes(DisplayKind kind, const IndexedPixels& screen, const Palette& palette,
                       const WindowSize& window);
std::string LeaveGraphicsBytes(DisplayKind kind);

}  // namespace platform
