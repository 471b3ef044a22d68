// Character cells: the picture as coloured block symbols, for terminals that show no pictures
// (GNOME Terminal and the other VTE terminals, Alacritty, tmux, plain xterm, an older Konsole),
// with the texts drawn on it written as terminal text. libchafa gives the terminal's colour
// sequences and pens (truecolor, 256, 16 or 8 colours), and matches the symbols on a terminal
// without colours.
#include "display/cells.h"

#include <chafa.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csignal>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "display/backend.h"
#include "display/shown.h"
#include "display/term_info.h"
#include "term/colors.h"
#include "term/sequences.h"
#include "term/utf8.h"

namespace display {
namespace {

// The richest colour depth the terminal has sequences for.
ChafaCanvasMode BestCanvasMode(const ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
    return CHAFA_CANVAS_MODE_INDEXED_256;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
    return CHAFA_CANVAS_MODE_INDEXED_16;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_8))
    return CHAFA_CANVAS_MODE_INDEXED_8;
  return CHAFA_CANVAS_MODE_FGBG;
}

struct CanvasConfigFree {
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
};
struct CanvasFree {
  void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
};
struct SymbolMapFree {
  void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
};
using CanvasPtr = std::unique_ptr<ChafaCanvas, CanvasFree>;

constexpr int ChafaCellSide = 8;  // the pixels of a side of chafa's cell
// Mixed cells are laid out this many to a row for chafa's symbol search.
constexpr int MixedColumns = 32;
constexpr int MixedCellsPerThread = 256;
constexpr int Mixed = -1;      // a cell of three colours or more, for chafa's symbol search
constexpr int TwoColors = -2;  // a cell of two colours, matched to a block symbol here

// Text needs at least this contrast with its background (WCAG's ratio of relative luminances).
constexpr double MinimumTextContrast = 2.0;

// A colour's relative luminance (WCAG 2), 0 for black to 1 for white.
double Luminance(const Rgb& color) {
  const auto linear = [](std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
}

double Contrast(const Rgb& a, const Rgb& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour as chafa's canvas takes it: 0x00RRGGBB.
gint PackedRgb(const Rgb& color) { return color.r << 16 | color.g << 8 | color.b; }

// One cell as it goes out: its character (0 for the right half of a wide one) and its colours,
// packed RGB in truecolor and pen numbers in the indexed modes.
struct OutCell {
  std::uint32_t c = ' ';
  gint fg = 0;
  gint bg = 0;
};

// The block symbols a cell is shown by in two colours, each as its foreground among the 8 x 8
// points (bit row * 8 + column), in the order taken where two match alike: simpler shapes first.
struct BlockSymbol {
  std::uint32_t codePoint;
  std::uint64_t mask;
};
constexpr std::uint64_t RowsMask(int from, int to) {
  std::uint64_t mask = 0;
  for (int row = from; row < to; ++row) mask |= std::uint64_t{0xFF} << (8 * row);
  return mask;
}
constexpr std::uint64_t ColumnsMask(int from, int to) {
  std::uint64_t mask = 0;
  for (int row = 0; row < ChafaCellSide; ++row) {
    for (int column = from; column < to; ++column) mask |= std::uint64_t{1} << (8 * row + column);
  }
  return mask;
}
constexpr std::uint64_t UpperLeft = RowsMask(0, 4) & ColumnsMask(0, 4);
constexpr std::uint64_t UpperRight = RowsMask(0, 4) & ColumnsMask(4, 8);
constexpr std::uint64_t LowerLeft = RowsMask(4, 8) & ColumnsMask(0, 4);
constexpr std::uint64_t LowerRight = RowsMask(4, 8) & ColumnsMask(4, 8);
constexpr BlockSymbol BlockSymbols[] = {
    {' ', 0},
    {0x2580, RowsMask(0, 4)},     // upper half
    {0x258C, ColumnsMask(0, 4)},  // left half
    {0x2598, UpperLeft},          // the quadrants
    {0x259D, UpperRight},
    {0x2596, LowerLeft},
    {0x2597, LowerRight},
    {0x259A, UpperLeft | LowerRight},
    {0x259E, UpperRight | LowerLeft},
    {0x2594, RowsMask(0, 1)},  // upper one eighth
    {0x2581, RowsMask(7, 8)},  // lower one eighth to seven eighths
    {0x2582, RowsMask(6, 8)},
    {0x2583, RowsMask(5, 8)},
    {0x2585, RowsMask(3, 8)},
    {0x2586, RowsMask(2, 8)},
    {0x2587, RowsMask(1, 8)},
    {0x258F, ColumnsMask(0, 1)},  // left one eighth to seven eighths
    {0x258E, ColumnsMask(0, 2)},
    {0x258D, ColumnsMask(0, 3)},
    {0x258B, ColumnsMask(0, 5)},
    {0x258A, ColumnsMask(0, 6)},
    {0x2589, ColumnsMask(0, 7)},
    {0x2595, ColumnsMask(7, 8)},  // right one eighth
};

// The block symbol nearest to the points of colour a (the others b): the fewest points shown in
// the other colour, either way round.
OutCell MatchTwoColors(std::uint64_t a, std::uint8_t colorA, std::uint8_t colorB,
                       const std::array<gint, term::PaletteSize>& fgPens,
                       const std::array<gint, term::PaletteSize>& bgPens) {
  OutCell best{' ', fgPens[colorA], bgPens[colorB]};
  int fewest = 3 * 65;
  // A point of a lost costs twice one of b painted over: a line stays a line, a little thicker.
  const auto cost = [a](std::uint64_t shownA) {
    return 2 * std::popcount(a & ~shownA) + std::popcount(shownA & ~a);
  };
  for (const BlockSymbol& symbol : BlockSymbols) {
    const int asIs = cost(symbol.mask);     // the symbol in a on b
    const int turned = cost(~symbol.mask);  // the symbol in b on a
    if (asIs < fewest) {
      fewest = asIs;
      best = {symbol.codePoint, fgPens[colorA], bgPens[colorB]};
    }
    if (turned < fewest) {
      fewest = turned;
      best = {symbol.codePoint, fgPens[colorB], bgPens[colorA]};
    }
  }
  return best;
}

ChafaCanvasConfig* NewConfig(int columns, int rows, ChafaCanvasMode mode, ChafaSymbolMap* symbols) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_canvas_mode(config, mode);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  if (symbols != nullptr) chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_canvas_config_set_work_factor(config, 1.0f);
  return config;
}

// Cell i of count over size pixels covers [from[i], to[i]): at least one pixel each.
void CellEdges(int count, int size, std::vector<int>& from, std::vector<int>& to) {
  from.resize(static_cast<std::size_t>(count));
  to.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto edge = [&](int j) { return static_cast<int>(std::int64_t{j} * size / count); };
    const int start = std::min(edge(i), size - 1);
    from[static_cast<std::size_t>(i)] = start;
    to[static_cast<std::size_t>(i)] = std::max(edge(i + 1), start + 1);
  }
}

// What the cell encoder keeps from frame to frame: chafa's canvases and the work buffers, set up
// again only when the box, the colour depth or the picture's size change. A flat cell (one colour
// in the whole of its part of the picture, most of the chart) is a space in that colour; any other
// is matched to a block symbol in two of its colours (MatchTwoColors); then the texts go over them.
// Only a terminal without colours hands its cells to chafa's symbol search, on a canvas that holds
// only them, side by side. The cells are written out here, with the terminal's colour sequences
// from chafa's database: a canvas of the whole box would cost chafa a pixel buffer of 8 x 8 pixels
// a cell (hundreds of megabytes for the largest box).
struct CellCanvas {
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
  ChafaCanvasMode mode = CHAFA_CANVAS_MODE_FGBG;
  std::unique_ptr<ChafaSymbolMap, SymbolMapFree> symbols;
  CanvasPtr mixed;
  int mixedColumns = 0;
  int mixedRows = 0;
  CanvasPtr penLookup;  // a row of cells: the pens of the palette's colours
  std::array<gint, term::PaletteSize> fgPens{}, bgPens{};  // each colour as the mode writes it
  std::vector<int> left, right, top, bottom;  // each column's and row's pixels, [left, right)
  std::vector<std::uint8_t> plain;            // the picture without glyph pixels
  std::array<std::uint8_t, term::PaletteSize> rank{};         // of each colour, rarest highest
  std::array<std::uint8_t, term::PaletteSize> colorOfRank{};  // the colour of each rank
  std::uint8_t background = 0;                                // the commonest colour
  std::vector<int> flat;                                      // per cell: its one colour, or Mixed
  std::vector<int> mixedCells;                                // the mixed cells' indices, in order
  std::vector<std::uint8_t> mixedPixels;                      // RGB, 8 x 8 per mixed cell
  std::vector<OutCell> cells;

  void Prepare(int boxColumns, int boxRows, int pictureWidth, int pictureHeight,
               ChafaCanvasMode canvasMode, const Palette& palette);
  bool Colors() const { return mode != CHAFA_CANVAS_MODE_FGBG; }
  void FindFlatCells(const IndexedPixels& screen);
  void SearchMixedCells(const Palette& palette);
  void FillCells();
  void PlaceText(const TextRun& run, const Palette& palette);
  std::uint8_t ReadableBeneath(const Palette& palette, std::size_t text,
                               std::uint8_t beneath) const;
  std::string Print(const ChafaTermInfo* info) const;
  OutCell& At(int column, int row) {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)];
  }
  std::uint8_t PlainAt(int column, int row) const {
    const std::size_t c = static_cast<std::size_t>(column);
    const std::size_t r = static_cast<std::size_t>(row);
    const int x = (left[c] + right[c]) / 2;
    const int y = (top[r] + bottom[r]) / 2;
    return plain[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
};

void CellCanvas::Prepare(int boxColumns, int boxRows, int pictureWidth, int pictureHeight,
                         ChafaCanvasMode canvasMode, const Palette& palette) {
  if (canvasMode != mode) {
    mode = canvasMode;
    mixed.reset();
    penLookup.reset();
  }
  if (mode == CHAFA_CANVAS_MODE_TRUECOLOR) {
    // In truecolor a pen is the colour itself.
    for (std::size_t i = 0; i < term::PaletteSize; ++i)
      fgPens[i] = bgPens[i] = PackedRgb(palette[i]);
  } else {
    // chafa's own choice of pen for each palette colour, in this mode.
    if (!penLookup) {
      std::unique_ptr<ChafaCanvasConfig, CanvasConfigFree> config(
          NewConfig(static_cast<int>(term::PaletteSize), 1, mode, nullptr));
      penLookup.reset(chafa_canvas_new(config.get()));
    }
    for (int i = 0; i < static_cast<int>(term::PaletteSize); ++i) {
      const gint color = PackedRgb(palette[static_cast<std::size_t>(i)]);
      chafa_canvas_set_colors_at(penLookup.get(), i, 0, color, color);
      chafa_canvas_get_raw_colors_at(penLookup.get(), i, 0, &fgPens[static_cast<std::size_t>(i)],
                                     &bgPens[static_cast<std::size_t>(i)]);
    }
  }
  if (boxColumns != columns || boxRows != rows || pictureWidth != width ||
      pictureHeight != height) {
    columns = boxColumns;
    rows = boxRows;
    width = pictureWidth;
    height = pictureHeight;
    CellEdges(columns, width, left, right);
    CellEdges(rows, height, top, bottom);
  }
}

// The picture without its glyph pixels, and each cell's one colour where it has only one. Without
// colours (FGBG) chafa alone decides between foreground and background, so no cell counts as flat.
void CellCanvas::FindFlatCells(const IndexedPixels& screen) {
  const ColorCount count = WithoutTexts(screen, plain);
  // The colours by how many pixels have them: the rarest gets the highest rank, and the commonest,
  // the picture's background, is the last one.
  std::iota(colorOfRank.begin(), colorOfRank.end(), std::uint8_t{0});
  std::stable_sort(colorOfRank.begin(), colorOfRank.end(),
                   [&count](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  for (std::size_t r = 0; r < term::PaletteSize; ++r)
    rank[colorOfRank[r]] = static_cast<std::uint8_t>(r);
  background = colorOfRank[0];
  flat.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Mixed);
  cells.resize(flat.size());
  mixedCells.clear();
  const std::size_t stride = static_cast<std::size_t>(width);
  for (std::size_t row = 0; row < static_cast<std::size_t>(rows); ++row) {
    for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column) {
      const std::size_t cell = row * static_cast<std::size_t>(columns) + column;
      const std::uint8_t* first = plain.data() + static_cast<std::size_t>(top[row]) * stride +
                                  static_cast<std::size_t>(left[column]);
      const std::size_t span = static_cast<std::size_t>(right[column] - left[column]);
      bool one = Colors();
      for (int y = top[row]; one && y < bottom[row]; ++y) {
        const std::uint8_t* line = first + static_cast<std::size_t>(y - top[row]) * stride;
        one = std::all_of(line, line + span, [first](std::uint8_t p) { return p == *first; });
      }
      if (one) {
        flat[cell] = *first;
      } else {
        mixedCells.push_back(static_cast<int>(cell));
      }
    }
  }
}

// The mixed cells, each as 8 x 8 points. Each point takes the colour rarest in the picture among
// the pixels it covers, as the sixel shrink does: a 1-pixel line (the frame, an outline) stays a
// line an eighth of a cell wide, which the eighth blocks show, instead of being averaged away. In
// colours, the cell then shows that rarest colour against the commonest other one in it; without
// colours, chafa's symbol search takes the points, side by side on a canvas of their own.
void CellCanvas::SearchMixedCells(const Palette& palette) {
  if (mixedCells.empty()) return;
  // Each mixed cell's 8 x 8 points; a cell of two colours is matched here, the others go on to
  // chafa, side by side.
  std::vector<int> searched;
  searched.reserve(mixedCells.size());
  using Points = std::array<std::uint8_t, std::size_t{ChafaCellSide} * ChafaCellSide>;
  Points points{};
  std::vector<Points> searchedPoints;
  for (const int cell : mixedCells) {
    const std::size_t column = static_cast<std::size_t>(cell % columns);
    const std::size_t row = static_cast<std::size_t>(cell / columns);
    const int x0 = left[column];
    const int y0 = top[row];
    const int spanX = right[column] - x0;
    const int spanY = bottom[row] - y0;
    unsigned present = 0;
    for (int j = 0; j < ChafaCellSide; ++j) {
      const int ya = y0 + j * spanY / ChafaCellSide;
      const int yb = std::max(ya + 1, y0 + (j + 1) * spanY / ChafaCellSide);
      for (int i = 0; i < ChafaCellSide; ++i) {
        const int xa = x0 + i * spanX / ChafaCellSide;
        const int xb = std::max(xa + 1, x0 + (i + 1) * spanX / ChafaCellSide);
        std::uint8_t highest = 0;
        for (int y = ya; y < yb; ++y) {
          const std::uint8_t* line =
              plain.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
          for (int x = xa; x < xb; ++x) highest = std::max(highest, rank[line[x]]);
        }
        const std::uint8_t color = colorOfRank[highest];
        points[static_cast<std::size_t>(j) * ChafaCellSide + static_cast<std::size_t>(i)] = color;
        present |= 1u << color;
      }
    }
    if (Colors()) {
      // The colour rarest in the picture (a line, an outline) against the commonest of the others
      // in the cell, which takes the points of any third colour.
      std::uint8_t line = 0;
      for (std::uint8_t c = 0; c < term::PaletteSize; ++c) {
        if ((present & (1u << c)) != 0 && rank[c] > rank[line]) line = c;
      }
      if ((present & (1u << line)) == 0)
        line = static_cast<std::uint8_t>(std::countr_zero(present));
      std::array<int, term::PaletteSize> many{};
      for (const std::uint8_t color : points) ++many[color];
      std::uint8_t other = line == 0 ? 1 : 0;
      for (std::uint8_t c = 0; c < term::PaletteSize; ++c) {
        if (c != line && many[c] > many[other]) other = c;
      }
      std::uint64_t lineMask = 0;
      for (std::size_t k = 0; k < points.size(); ++k) {
        if (points[k] == line) lineMask |= std::uint64_t{1} << k;
      }
      cells[static_cast<std::size_t>(cell)] = MatchTwoColors(lineMask, line, other, fgPens, bgPens);
      flat[static_cast<std::size_t>(cell)] = TwoColors;
    } else {
      searched.push_back(cell);
      searchedPoints.push_back(points);
    }
  }
  mixedCells = std::move(searched);
  if (mixedCells.empty()) return;
  if (!symbols) {
    // The block symbols MatchTwoColors takes: they draw the same in nearly every font.
    symbols.reset(chafa_symbol_map_new());
    chafa_symbol_map_add_by_tags(
        symbols.get(), static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF |
                                                    CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SOLID |
                                                    CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        symbols.get(),
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
  }
  const int count = static_cast<int>(mixedCells.size());
  const int canvasColumns = std::min(count, MixedColumns);
  const int canvasRows = (count + canvasColumns - 1) / canvasColumns;
  if (!mixed || canvasRows != mixedRows || canvasColumns != mixedColumns) {
    std::unique_ptr<ChafaCanvasConfig, CanvasConfigFree> config(
        NewConfig(canvasColumns, canvasRows, mode, symbols.get()));
    mixed.reset(chafa_canvas_new(config.get()));
    mixedRows = canvasRows;
    mixedColumns = canvasColumns;
  }
  const std::size_t stride = static_cast<std::size_t>(canvasColumns) * ChafaCellSide * 3;
  mixedPixels.assign(stride * static_cast<std::size_t>(canvasRows) * ChafaCellSide, 0);
  for (int k = 0; k < count; ++k) {
    std::uint8_t* block = mixedPixels.data() +
                          static_cast<std::size_t>(k / canvasColumns) * ChafaCellSide * stride +
                          static_cast<std::size_t>(k % canvasColumns) * ChafaCellSide * 3;
    for (int j = 0; j < ChafaCellSide; ++j) {
      for (int i = 0; i < ChafaCellSide; ++i) {
        const Rgb& color = palette[searchedPoints[static_cast<std::size_t>(
            k)][static_cast<std::size_t>(j) * ChafaCellSide + static_cast<std::size_t>(i)]];
        std::uint8_t* pixel =
            block + static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(i) * 3;
        pixel[0] = color.r;
        pixel[1] = color.g;
        pixel[2] = color.b;
      }
    }
  }
  // chafa starts its worker threads for each drawing: one per MixedCellsPerThread cells, at most
  // one per processor, so that a small window does not pay for starting threads it hardly uses.
  // They start with every signal blocked, so that signals reach the program's own thread only.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  chafa_set_n_threads(std::clamp(count / MixedCellsPerThread, 1, processors));
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  chafa_canvas_draw_all_pixels(mixed.get(), CHAFA_PIXEL_RGB8, mixedPixels.data(),
                               canvasColumns * ChafaCellSide, canvasRows * ChafaCellSide,
                               static_cast<gint>(stride));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The flat cells as spaces in their colour, the mixed ones as chafa chose them (those of two
// colours are matched already).
void CellCanvas::FillCells() {
  std::size_t k = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i] == TwoColors) continue;
    if (flat[i] != Mixed) {
      const std::size_t color = static_cast<std::size_t>(flat[i]);
      cells[i] = OutCell{' ', fgPens[color], bgPens[color]};
      continue;
    }
    const gint x = static_cast<gint>(k % static_cast<std::size_t>(mixedColumns));
    const gint y = static_cast<gint>(k / static_cast<std::size_t>(mixedColumns));
    ++k;
    OutCell& cell = cells[i];
    cell.c = chafa_canvas_get_char_at(mixed.get(), x, y);
    chafa_canvas_get_raw_colors_at(mixed.get(), x, y, &cell.fg, &cell.bg);
  }
}

// A text at its anchor's cell, justified as drawn, in its colour on the colour beneath each of its
// cells, or where that is too close to its own (a white label over a white outline) on the
// picture's background, or on black or white; characters that would leave the box are left out
// whole. The outermost cells stay the picture's, so a text never hides the frame along its edges:
// a text in the first or last row moves one row in, one starting in the first column one column
// in, and characters reaching the last column are left out. A cell holds one character, so a
// combining mark (no column of its own) is dropped; control characters show as U+FFFD.
void CellCanvas::PlaceText(const TextRun& run, const Palette& palette) {
  const auto cellOf = [](int at, int count, int size) {
    return static_cast<int>(std::floor(static_cast<double>(at) * count / size));
  };
  const int edge = rows >= 3 && columns >= 3 ? 1 : 0;
  int row = cellOf(run.y, rows, height);
  if (row < 0 || row >= rows) return;
  row = std::clamp(row, edge, rows - 1 - edge);
  std::vector<std::pair<std::uint32_t, int>> characters;
  int total = 0;
  for (std::size_t pos = 0; pos < run.text.size();) {
    const std::uint32_t cp = term::ShownCodePoint(term::NextCodePoint(run.text, pos));
    const int span = term::CodePointColumns(cp);
    if (span == 0) continue;
    characters.emplace_back(cp, span);
    total += span;
  }
  const int anchor = cellOf(run.x, columns, width);
  int column = run.horizontal == HorizontalJustify::Right    ? anchor - total + 1
               : run.horizontal == HorizontalJustify::Center ? anchor - total / 2
                                                             : anchor;
  column = std::max(column, edge);
  const std::size_t color = term::ColorNumber(run.color);
  for (const auto& [cp, span] : characters) {
    if (column >= edge && column + span <= columns - edge) {
      // A wide character cut in half by this one becomes a space.
      if (column > 0 && At(column, row).c == 0) At(column - 1, row).c = ' ';
      if (column + span < columns && At(column + span, row).c == 0) At(column + span, row).c = ' ';
      for (int c = column; c < column + span; ++c)
        At(c, row) = OutCell{c == column ? cp : 0, fgPens[color],
                             bgPens[ReadableBeneath(palette, color, PlainAt(c, row))]};
    }
    column += span;
  }
}

// The colour a text cell takes as its background: the one beneath when the text reads on it, else
// the picture's background, else whichever of black and white reads better.
std::uint8_t CellCanvas::ReadableBeneath(const Palette& palette, std::size_t text,
                                         std::uint8_t beneath) const {
  const auto readable = [&](std::uint8_t back) {
    return Contrast(palette[text], palette[back]) >= MinimumTextContrast;
  };
  if (readable(beneath)) return beneath;
  if (readable(background)) return background;
  return Contrast(palette[text], palette[term::Color::Black]) >=
                 Contrast(palette[text], palette[term::Color::White])
             ? term::Color::Black
             : term::Color::White;
}

// Each row placed by its own cursor position, whatever the terminal does with line feeds, cleared
// first in the terminal's own colours (so that nothing of an earlier frame stays right of the box;
// clearing after the row would take its last cell when the box fills the window's width), and its
// colours set only where they change.
std::string CellCanvas::Print(const ChafaTermInfo* info) const {
  std::string out;
  out.reserve(cells.size() * 2 + static_cast<std::size_t>(rows) * 16);
  gchar sequence[CHAFA_TERM_SEQ_LENGTH_MAX];
  const auto setColors = [&](const OutCell& cell) {
    gchar* end = sequence;
    switch (mode) {
      case CHAFA_CANVAS_MODE_TRUECOLOR:
        end = chafa_term_info_emit_set_color_fgbg_direct(
            info, sequence, static_cast<guint8>(cell.fg >> 16), static_cast<guint8>(cell.fg >> 8),
            static_cast<guint8>(cell.fg), static_cast<guint8>(cell.bg >> 16),
            static_cast<guint8>(cell.bg >> 8), static_cast<guint8>(cell.bg));
        break;
      case CHAFA_CANVAS_MODE_INDEXED_256:
        end = chafa_term_info_emit_set_color_fgbg_256(info, sequence, static_cast<guint8>(cell.fg),
                                                      static_cast<guint8>(cell.bg));
        break;
      case CHAFA_CANVAS_MODE_INDEXED_16:
        end = chafa_term_info_emit_set_color_fgbg_16(info, sequence, static_cast<guint8>(cell.fg),
                                                     static_cast<guint8>(cell.bg));
        break;
      case CHAFA_CANVAS_MODE_INDEXED_8:
        end = chafa_term_info_emit_set_color_fgbg_8(info, sequence, static_cast<guint8>(cell.fg),
                                                    static_cast<guint8>(cell.bg));
        break;
      default: break;
    }
    out.append(sequence, static_cast<std::size_t>(end - sequence));
  };
  out += term::seq::ResetAttributes;
  for (int row = 0; row < rows; ++row) {
    out += term::seq::CursorTo(row + 1, 1);
    out += term::seq::EraseRow;
    const OutCell* current = nullptr;
    for (int column = 0; column < columns; ++column) {
      const OutCell& cell =
          cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                static_cast<std::size_t>(column)];
      if (cell.c == 0) continue;
      // A space shows only its background.
      const bool same =
          current != nullptr && cell.bg == current->bg && (cell.fg == current->fg || cell.c == ' ');
      if (Colors() && !same) {
        setColors(cell);
        current = &cell;
      }
      gchar utf8[6];
      out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(cell.c, utf8)));
    }
    out += term::seq::ResetAttributes;
  }
  return out;
}

std::string CellsWithTermInfo(CellCanvas& canvas, const IndexedPixels& screen,
                              const Palette& palette, int columns, int rows,
                              const ChafaTermInfo* info) {
  columns = std::min(columns, MaxCellColumns);
  rows = std::min(rows, MaxCellRows);
  if (columns <= 0 || rows <= 0 || screen.width <= 0 || screen.height <= 0) return {};
  canvas.Prepare(columns, rows, screen.width, screen.height, BestCanvasMode(info), palette);
  canvas.FindFlatCells(screen);
  canvas.SearchMixedCells(palette);
  canvas.FillCells();
  for (const TextRun& run : screen.texts) canvas.PlaceText(run, palette);
  return canvas.Print(info);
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
  return CellsWithTermInfo(canvas, picture, palette, columns, rows, info.get());
}

namespace {

class CellsBackend final : public Backend {
 public:
  explicit CellsBackend(const ChafaTermInfo* info) : info_(info) {}

  // The box leaves the last row free, so that writing the bottom-right cell scrolls nothing; the
  // rows below the box are cleared, and the cursor waits on the last row.
  std::string Frame(const IndexedPixels& picture, const Palette& palette,
                    const term::WindowSize& window) override {
    const CellBox box = ChartCellBox(picture.width, picture.height, window);
    std::string out(term::seq::CursorHome);
    out += CellsWithTermInfo(canvas_, picture, palette, box.columns, box.rows, info_);
    if (window.rows > box.rows) {
      out += term::seq::CursorTo(box.rows + 1, 1) + std::string(term::seq::EraseBelow) +
             term::seq::CursorTo(window.rows, 1);
    }
    return out;
  }

  // The buffers' pages there before the first frame, for the window as it is now.
  void Prepare(const IndexedPixels& picture, const term::WindowSize& window) override {
    canvas_.plain.assign(picture.pixels.size(), 0);
    const CellBox box = ChartCellBox(picture.width, picture.height, window);
    const auto cells = static_cast<std::size_t>(box.columns) * static_cast<std::size_t>(box.rows);
    canvas_.flat.assign(cells, 0);
    canvas_.cells.assign(cells, OutCell{});
    canvas_.mixedCells.reserve(cells);
  }
  const term::DisplayReset& Reset() const override { return ResetPart; }

 private:
  static constexpr term::DisplayReset ResetPart{};
  const ChafaTermInfo* info_;
  CellCanvas canvas_;
};

std::unique_ptr<Backend> MakeCells(const TerminalTraits& traits) {
  return std::make_unique<CellsBackend>(traits.termInfo != nullptr ? traits.termInfo
                                                                   : ProcessTermInfo());
}

}  // namespace

// The fallback: never announced, always possible.
extern const Protocol CellsProtocol{"cells", nullptr, 0, nullptr, MakeCells};

}  // namespace display
