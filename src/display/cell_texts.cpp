#include "display/cell_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "term/colors.h"
#include "term/utf8.h"

namespace display {
namespace {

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

// The colour a text cell takes as its background: the one beneath when the text reads on it, else
// the picture's background, else whichever of black and white reads better.
std::uint8_t ReadableBeneath(const Palette& palette, std::uint8_t text, std::uint8_t beneath,
                             std::uint8_t background) {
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

void WriteText(const TextRun& run, const Palette& palette, const CellGround& ground,
               CellGrid& grid) {
  const auto cellOf = [](int at, int count, int size) {
    return static_cast<int>(std::floor(static_cast<double>(at) * count / size));
  };
  const int columns = grid.columns;
  const int rows = grid.rows;
  const int edge = rows >= 3 && columns >= 3 ? 1 : 0;
  int row = cellOf(run.y, rows, ground.height);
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
  const int anchor = cellOf(run.x, columns, ground.width);
  int column = run.horizontal == HorizontalJustify::Right    ? anchor - total + 1
               : run.horizontal == HorizontalJustify::Center ? anchor - total / 2
                                                             : anchor;
  column = std::max(column, edge);
  const std::uint8_t color = term::ColorNumber(run.color);
  for (const auto& [cp, span] : characters) {
    if (column >= edge && column + span <= columns - edge) {
      if (column > 0 && grid.At(column, row).codePoint == CoveredByWide)
        grid.At(column - 1, row).codePoint = ' ';
      if (column + span < columns && grid.At(column + span, row).codePoint == CoveredByWide)
        grid.At(column + span, row).codePoint = ' ';
      for (int c = column; c < column + span; ++c) {
        grid.At(c, row) =
            Cell{c == column ? cp : CoveredByWide, color,
                 ReadableBeneath(palette, color, ground.ColorAt(c, row), ground.background)};
      }
    }
    column += span;
  }
}

}  // namespace

void WriteTexts(std::span<const TextRun> texts, const Palette& palette, const CellGround& ground,
                CellGrid& grid) {
  for (const TextRun& run : texts) WriteText(run, palette, ground, grid);
}

}  // namespace display
