// Character cells: the picture as coloured block symbols, for terminals that show no pictures
// (GNOME Terminal and the other VTE terminals, Alacritty, plain xterm, an older Konsole) and inside
// a multiplexer (tmux, GNU screen), with the texts drawn on it written as terminal text. The canvas
// (cell_canvas.h) makes the cells, the symbol matcher (cell_symbols.h) the cells of several
// colours, the cell texts (cell_texts.h) the texts; libchafa gives the terminal's colour sequences
// and pens (truecolor, 256, 16 or 8 colours), and matches the symbols on a terminal without
// colours.
#include "display/cells.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "display/backend.h"
#include "display/cell_canvas.h"
#include "display/detect.h"
#include "display/term_info.h"
#include "term/environment.h"
#include "term/sequences.h"

namespace display {
namespace {

// The colours the terminal shows cells in: the richest its chafa description has sequences for;
// inside a multiplexer no more than the terminfo database gives its TERM. A multiplexer draws its
// window again on the terminal outside in the colours its TERM promises (GNU screen shows a
// 256-colour pen as one of 8 under TERM=screen), where a terminal emulator shows what it is sent
// whatever its TERM says (xterm, Konsole and mlterm have 8 colours in the terminfo database).
CellColors ColorsFor(const ChafaTermInfo* info, std::span<const std::string> environment) {
  const CellColors sequences = ColorsWithSequences(info);
  if (!InsideMultiplexer(environment)) return sequences;
  const std::optional<int> described =
      TerminfoColors(term::EnvironmentValue(environment, "TERM").value_or(""));
  if (!described) return sequences;
  const CellColors promised = *described >= 1 << 24 ? CellColors::Truecolor
                              : *described >= 256   ? CellColors::Pens256
                              : *described >= 16    ? CellColors::Pens16
                              : *described >= 8     ? CellColors::Pens8
                                                    : CellColors::None;
  return std::min(sequences, promised);
}

std::string CellsIn(CellCanvas& canvas, const IndexedPixels& picture, const Palette& palette,
                    int columns, int rows, const ChafaTermInfo* info, CellColors colors) {
  columns = std::min(columns, MaxCellColumns);
  rows = std::min(rows, MaxCellRows);
  if (columns <= 0 || rows <= 0 || picture.width <= 0 || picture.height <= 0) return {};
  return canvas.Frame(picture, palette, columns, rows, info, colors);
}

}  // namespace

CellBox ChartCellBox(int width, int height, const term::WindowSize& window) {
  if (width <= 0 || height <= 0 || window.columns <= 0 || window.rows <= 0) return {};
  const int columns = std::min(window.columns, MaxCellColumns);
  const int rows = std::clamp(window.rows - 1, 1, MaxCellRows);
  // A cell's width over its height; real terminal fonts lie well within 1 : 4 and 2 : 1.
  double cellShape = 0.5;
  if (window.pixelWidth >= window.columns && window.pixelHeight >= window.rows) {
    const double cellWidth = static_cast<double>(window.pixelWidth) / window.columns;
    const double cellHeight = static_cast<double>(window.pixelHeight) / window.rows;
    cellShape = std::clamp(cellWidth / cellHeight, 0.25, 2.0);
  }
  const double columnsPerRow = static_cast<double>(width) / height / cellShape;
  CellBox box{static_cast<int>(std::lround(rows * columnsPerRow)), rows};
  if (box.columns > columns) {
    box.columns = columns;
    box.rows = std::clamp(static_cast<int>(std::lround(columns / columnsPerRow)), 1, rows);
  }
  box.columns = std::max(box.columns, 1);
  return box;
}

std::string EncodeCells(const IndexedPixels& picture, const Palette& palette, int columns, int rows,
                        const std::vector<std::string>& environment) {
  const TermInfoPtr info = DetectTermInfo(environment);
  CellCanvas canvas;
  return CellsIn(canvas, picture, palette, columns, rows, info.get(),
                 ColorsFor(info.get(), environment));
}

namespace {

class CellsBackend final : public Backend {
 public:
  explicit CellsBackend(const ChafaTermInfo* info)
      : info_(info), colors_(ColorsFor(info, term::ProcessEnvironment())) {}

  // The box leaves the last row free, so that writing the bottom-right cell scrolls nothing; the
  // rows below the box are cleared, and the cursor waits on the last row. Rows do not wrap: a frame
  // made for a window that has shrunk since is cut at the window's edge instead of scrolling it.
  std::string Frame(const IndexedPixels& picture, const Palette& palette,
                    const term::WindowSize& window) override {
    const CellBox box = ChartCellBox(picture.width, picture.height, window);
    std::string out = term::seq::Join({term::seq::AutoWrapOff, term::seq::CursorHome});
    out += CellsIn(canvas_, picture, palette, box.columns, box.rows, info_, colors_);
    if (window.rows > box.rows) {
      out += term::seq::CursorTo(box.rows + 1, 1) + std::string(term::seq::EraseBelow) +
             term::seq::CursorTo(window.rows, 1);
    }
    return out + std::string(term::seq::AutoWrapOn);
  }

  // The buffers' pages there before the first frame, for the window as it is now.
  void Prepare(const IndexedPixels& picture, const term::WindowSize& window) override {
    const CellBox box = ChartCellBox(picture.width, picture.height, window);
    canvas_.Reserve(picture.pixels.size(),
                    static_cast<std::size_t>(box.columns) * static_cast<std::size_t>(box.rows));
  }
  const term::DisplayReset& Reset() const override { return ResetPart; }

 private:
  static constexpr term::DisplayReset ResetPart{{}, term::seq::AutoWrapOn};  // a cut frame's
  const ChafaTermInfo* info_;
  CellColors colors_;
  CellCanvas canvas_;
};

std::unique_ptr<Backend> MakeCells(const TerminalTraits& traits) {
  return std::make_unique<CellsBackend>(traits.termInfo != nullptr ? traits.termInfo
                                                                   : ProcessTermInfo());
}

// Every terminal can show cells; they keep the chart round by the cells' shape, from the window's
// pixels.
Ruling Rule(const Evidence&) { return {Verdict::Yes, {.windowPixels = true}}; }

constexpr std::string_view Example[] = {"TERM=xterm-256color"};

}  // namespace

// Ranked below every other protocol: taken where nothing else is.
extern const Protocol CellsProtocol{.name = "cells",
                                    .rank = 0,
                                    .rule = Rule,
                                    .picture = false,
                                    .passesMultiplexers = true,
                                    .example = Example,
                                    .make = MakeCells};

}  // namespace display
