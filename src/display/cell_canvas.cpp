#include "display/cell_canvas.h"

#include <chafa.h>
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <utility>

#include "display/cell_texts.h"
#include "display/shown.h"
#include "term/sequences.h"

namespace display {
namespace {

// Cells of more than one colour are laid out this many to a row for chafa's symbol search.
constexpr int SearchColumns = 32;
constexpr int SearchCellsPerThread = 256;

struct CanvasConfigFree {
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
};

ChafaCanvasMode ChafaMode(CellColors colors) {
  switch (colors) {
    case CellColors::Truecolor: return CHAFA_CANVAS_MODE_TRUECOLOR;
    case CellColors::Pens256: return CHAFA_CANVAS_MODE_INDEXED_256;
    case CellColors::Pens16: return CHAFA_CANVAS_MODE_INDEXED_16;
    case CellColors::Pens8: return CHAFA_CANVAS_MODE_INDEXED_8;
    case CellColors::None: break;
  }
  return CHAFA_CANVAS_MODE_FGBG;
}

ChafaCanvas* NewCanvas(int columns, int rows, CellColors colors, ChafaSymbolMap* symbols) {
  const std::unique_ptr<ChafaCanvasConfig, CanvasConfigFree> config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), columns, rows);
  chafa_canvas_config_set_canvas_mode(config.get(), ChafaMode(colors));
  chafa_canvas_config_set_pixel_mode(config.get(), CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
  if (symbols != nullptr) chafa_canvas_config_set_symbol_map(config.get(), symbols);
  chafa_canvas_config_set_work_factor(config.get(), 1.0f);
  return chafa_canvas_new(config.get());
}

// A colour as chafa's canvas takes it: 0x00RRGGBB.
gint PackedRgb(const Rgb& color) { return color.r << 16 | color.g << 8 | color.b; }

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

// The pixels [from, to) that point i of a cell's side of `span` pixels covers: an eighth of them
// each; in a cell of fewer than 8 pixels the first and the last point take the outermost pixel
// alone and the points between share the pixels between, so that a 1-pixel line along the cell's
// edge (the frame, at every size) is one point wide, an eighth block.
std::pair<int, int> PointPixels(int i, int span) {
  if (span >= CellPointsSide) return {i * span / CellPointsSide, (i + 1) * span / CellPointsSide};
  int pixel = 0;
  if (i == CellPointsSide - 1) {
    pixel = span - 1;
  } else if (i > 0 && span > 2) {
    pixel = 1 + (i - 1) * (span - 2) / (CellPointsSide - 2);
  } else if (i > 0) {
    pixel = i * span / CellPointsSide;
  }
  return {pixel, pixel + 1};
}

// A pen as xterm shows it by default: its 16 colours, then the 6 x 6 x 6 cube and 24 greys.
Rgb PenColor(int pen) {
  static constexpr Rgb Sixteen[] = {
      {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00}, {0xCD, 0xCD, 0x00},
      {0x00, 0x00, 0xEE}, {0xCD, 0x00, 0xCD}, {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5},
      {0x7F, 0x7F, 0x7F}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
      {0x5C, 0x5C, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
  if (pen < 16) return Sixteen[std::clamp(pen, 0, 15)];
  if (pen >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (pen - 232));
    return {grey, grey, grey};
  }
  const auto level = [](int step) {
    return static_cast<std::uint8_t>(step == 0 ? 0 : 55 + 40 * step);
  };
  const int cube = pen - 16;
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

}  // namespace

CellColors ColorsWithSequences(const ChafaTermInfo* info) {
  const auto has = [info](ChafaTermSeq seq) { return chafa_term_info_have_seq(info, seq) != 0; };
  if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) return CellColors::Truecolor;
  if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) return CellColors::Pens256;
  if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) return CellColors::Pens16;
  if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_8)) return CellColors::Pens8;
  return CellColors::None;
}

void CellCanvas::ChafaFree::operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
void CellCanvas::ChafaFree::operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }

CellCanvas::CellCanvas() = default;
CellCanvas::~CellCanvas() = default;

void CellCanvas::Reserve(std::size_t pixels, std::size_t cells) {
  plain_.assign(pixels, 0);
  grid_.cells.assign(cells, Cell{});
  mixed_.reserve(cells);
}

std::string CellCanvas::Frame(const IndexedPixels& picture, const Palette& palette, int columns,
                              int rows, const ChafaTermInfo* info, CellColors colors) {
  SetUp(columns, rows, picture.width, picture.height, colors, palette);
  FindFlatCells(picture);
  if (colors_ == CellColors::None) {
    SearchWithChafa(palette);
  } else {
    MatchMixedCells();
  }
  const CellGround ground{width_, height_, plain_,  left_,
                          right_, top_,    bottom_, rarity_.Commonest()};
  WriteTexts(picture.texts, shown_, ground, grid_);
  return Print(info);
}

void CellCanvas::SetUp(int columns, int rows, int width, int height, CellColors colors,
                       const Palette& palette) {
  if (colors != colors_) {
    colors_ = colors;
    search_.reset();
    penLookup_.reset();
  }
  shown_ = palette;
  if (colors_ == CellColors::Truecolor) {
    // In truecolor a pen is the colour itself.
    for (std::size_t i = 0; i < term::PaletteSize; ++i)
      fgPens_[i] = bgPens_[i] = PackedRgb(palette[i]);
  } else if (colors_ != CellColors::None) {
    // chafa's own choice of pen for each palette colour; in 8 colours its choice of 16 without the
    // bright bit (chafa's nearest of 8 would show light blue and light green as light grey).
    const bool eight = colors_ == CellColors::Pens8;
    if (!penLookup_) {
      penLookup_.reset(NewCanvas(static_cast<int>(term::PaletteSize), 1,
                                 eight ? CellColors::Pens16 : colors_, nullptr));
    }
    for (int i = 0; i < static_cast<int>(term::PaletteSize); ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      const gint color = PackedRgb(palette[at]);
      chafa_canvas_set_colors_at(penLookup_.get(), i, 0, color, color);
      chafa_canvas_get_raw_colors_at(penLookup_.get(), i, 0, &fgPens_[at], &bgPens_[at]);
      if (eight) {
        fgPens_[at] &= 7;
        bgPens_[at] &= 7;
      }
      shown_[at] = PenColor(bgPens_[at]);
    }
  }
  if (columns != grid_.columns || rows != grid_.rows || width != width_ || height != height_) {
    grid_.columns = columns;
    grid_.rows = rows;
    width_ = width;
    height_ = height;
    CellEdges(columns, width, left_, right_);
    CellEdges(rows, height, top_, bottom_);
  }
}

// The picture without its glyph pixels, the colours' rarity, and each cell's one colour where it
// has only one. Without colours chafa alone decides between foreground and background, so no cell
// counts as flat.
void CellCanvas::FindFlatCells(const IndexedPixels& picture) {
  rarity_ = RarityOf(WithoutTexts(picture, plain_));
  const std::size_t columns = static_cast<std::size_t>(grid_.columns);
  const std::size_t rows = static_cast<std::size_t>(grid_.rows);
  grid_.cells.resize(columns * rows);
  mixed_.clear();
  const std::size_t stride = static_cast<std::size_t>(width_);
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const std::size_t cell = row * columns + column;
      const std::uint8_t* first = plain_.data() + static_cast<std::size_t>(top_[row]) * stride +
                                  static_cast<std::size_t>(left_[column]);
      const std::size_t span = static_cast<std::size_t>(right_[column] - left_[column]);
      bool one = colors_ != CellColors::None;
      for (int y = top_[row]; one && y < bottom_[row]; ++y) {
        const std::uint8_t* line = first + static_cast<std::size_t>(y - top_[row]) * stride;
        one = std::all_of(line, line + span, [first](std::uint8_t p) { return p == *first; });
      }
      if (one) {
        grid_.cells[cell] = Cell{' ', *first, *first};
      } else {
        mixed_.push_back(cell);
      }
    }
  }
}

// Each of the cell's 8 x 8 points takes the colour rarest in the picture among the pixels it
// covers (PointPixels).
CellPoints CellCanvas::PointsOf(std::size_t cell) const {
  const std::size_t column = cell % static_cast<std::size_t>(grid_.columns);
  const std::size_t row = cell / static_cast<std::size_t>(grid_.columns);
  const int x0 = left_[column];
  const int y0 = top_[row];
  const int spanX = right_[column] - x0;
  const int spanY = bottom_[row] - y0;
  std::array<std::pair<int, int>, CellPointsSide> across{};
  for (int i = 0; i < CellPointsSide; ++i)
    across[static_cast<std::size_t>(i)] = PointPixels(i, spanX);
  CellPoints points{};
  for (int j = 0; j < CellPointsSide; ++j) {
    const auto [ya, yb] = PointPixels(j, spanY);
    for (int i = 0; i < CellPointsSide; ++i) {
      const auto [xa, xb] = across[static_cast<std::size_t>(i)];
      std::uint8_t highest = 0;
      for (int y = y0 + ya; y < y0 + yb; ++y) {
        const std::uint8_t* line =
            plain_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = x0 + xa; x < x0 + xb; ++x) highest = std::max(highest, rarity_.rank[line[x]]);
      }
      points[static_cast<std::size_t>(j) * CellPointsSide + static_cast<std::size_t>(i)] =
          rarity_.colorOfRank[highest];
    }
  }
  return points;
}

void CellCanvas::MatchMixedCells() {
  for (const std::size_t cell : mixed_)
    grid_.cells[cell] = MatchBlockSymbol(PointsOf(cell), rarity_);
}

// The cells of more than one colour, side by side on a canvas of their own, as chafa's symbol
// search matches them: the block symbols that MatchBlockSymbol takes, which draw the same in nearly
// every font.
void CellCanvas::SearchWithChafa(const Palette& palette) {
  if (mixed_.empty()) return;
  if (!symbols_) {
    symbols_.reset(chafa_symbol_map_new());
    chafa_symbol_map_add_by_tags(
        symbols_.get(), static_cast<ChafaSymbolTags>(
                            CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD |
                            CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        symbols_.get(),
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
  }
  const int count = static_cast<int>(mixed_.size());
  const int canvasColumns = std::min(count, SearchColumns);
  const int canvasRows = (count + canvasColumns - 1) / canvasColumns;
  if (!search_ || canvasRows != searchRows_ || canvasColumns != searchColumns_) {
    search_.reset(NewCanvas(canvasColumns, canvasRows, colors_, symbols_.get()));
    searchRows_ = canvasRows;
    searchColumns_ = canvasColumns;
  }
  const std::size_t stride = static_cast<std::size_t>(canvasColumns) * CellPointsSide * 3;
  searchPixels_.assign(stride * static_cast<std::size_t>(canvasRows) * CellPointsSide, 0);
  for (int k = 0; k < count; ++k) {
    const CellPoints points = PointsOf(mixed_[static_cast<std::size_t>(k)]);
    std::uint8_t* block = searchPixels_.data() +
                          static_cast<std::size_t>(k / canvasColumns) * CellPointsSide * stride +
                          static_cast<std::size_t>(k % canvasColumns) * CellPointsSide * 3;
    for (int j = 0; j < CellPointsSide; ++j) {
      for (int i = 0; i < CellPointsSide; ++i) {
        const Rgb& color = palette[points[static_cast<std::size_t>(j) * CellPointsSide +
                                          static_cast<std::size_t>(i)]];
        std::uint8_t* pixel =
            block + static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(i) * 3;
        pixel[0] = color.r;
        pixel[1] = color.g;
        pixel[2] = color.b;
      }
    }
  }
  // chafa starts its worker threads for each drawing: one per SearchCellsPerThread cells, at most
  // one per processor, so that a small window does not pay for starting threads it hardly uses.
  // They start with every signal blocked, so that signals reach the program's own thread only.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  chafa_set_n_threads(std::clamp(count / SearchCellsPerThread, 1, processors));
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  chafa_canvas_draw_all_pixels(search_.get(), CHAFA_PIXEL_RGB8, searchPixels_.data(),
                               canvasColumns * CellPointsSide, canvasRows * CellPointsSide,
                               static_cast<gint>(stride));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Without colours only the symbols go out.
  for (int k = 0; k < count; ++k) {
    grid_.cells[mixed_[static_cast<std::size_t>(k)]] =
        Cell{chafa_canvas_get_char_at(search_.get(), k % canvasColumns, k / canvasColumns), 0, 0};
  }
}

std::string CellCanvas::Print(const ChafaTermInfo* info) const {
  std::string out;
  out.reserve(grid_.cells.size() * 2 + static_cast<std::size_t>(grid_.rows) * 16);
  gchar sequence[CHAFA_TERM_SEQ_LENGTH_MAX];
  const auto setColors = [&](const Cell& cell) {
    const gint fg = fgPens_[cell.fg];
    const gint bg = bgPens_[cell.bg];
    gchar* end = sequence;
    switch (colors_) {
      case CellColors::Truecolor:
        end = chafa_term_info_emit_set_color_fgbg_direct(
            info, sequence, static_cast<guint8>(fg >> 16), static_cast<guint8>(fg >> 8),
            static_cast<guint8>(fg), static_cast<guint8>(bg >> 16), static_cast<guint8>(bg >> 8),
            static_cast<guint8>(bg));
        break;
      case CellColors::Pens256:
        end = chafa_term_info_emit_set_color_fgbg_256(info, sequence, static_cast<guint8>(fg),
                                                      static_cast<guint8>(bg));
        break;
      case CellColors::Pens16:
        end = chafa_term_info_emit_set_color_fgbg_16(info, sequence, static_cast<guint8>(fg),
                                                     static_cast<guint8>(bg));
        break;
      case CellColors::Pens8:
        end = chafa_term_info_emit_set_color_fgbg_8(info, sequence, static_cast<guint8>(fg),
                                                    static_cast<guint8>(bg));
        break;
      case CellColors::None: break;
    }
    out.append(sequence, static_cast<std::size_t>(end - sequence));
  };
  out += term::seq::ResetAttributes;
  for (int row = 0; row < grid_.rows; ++row) {
    out += term::seq::CursorTo(row + 1, 1);
    out += term::seq::EraseRow;
    const Cell* current = nullptr;
    for (int column = 0; column < grid_.columns; ++column) {
      const Cell& cell = grid_.At(column, row);
      if (cell.codePoint == CoveredByWide) continue;
      // A space shows only its background.
      const bool same = current != nullptr && bgPens_[cell.bg] == bgPens_[current->bg] &&
                        (fgPens_[cell.fg] == fgPens_[current->fg] || cell.codePoint == ' ');
      if (colors_ != CellColors::None && !same) {
        setColors(cell);
        current = &cell;
      }
      gchar utf8[6];
      out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(cell.codePoint, utf8)));
      if (cell.marks != 0) out += grid_.marks[cell.marks - 1u];
    }
    out += term::seq::ResetAttributes;
  }
  return out;
}

}  // namespace display
