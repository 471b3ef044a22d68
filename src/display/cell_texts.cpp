#include "display/cell_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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
std::uint8_t ReadableBeneath(const Palette& shown, std::uint8_t text, std::uint8_t beneath,
                             std::uint8_t background) {
  const auto readable = [&](std::uint8_t back) {
    return Contrast(shown[text], shown[back]) >= MinimumTextContrast;
  };
  if (readable(beneath)) return beneath;
  if (readable(background)) return background;
  return Contrast(shown[text], shown[term::Color::Black]) >=
                 Contrast(shown[text], shown[term::Color::White])
             ? term::Color::Black
             : term::Color::White;
}

// A character as a cell shows it: its code point, the columns it takes, and the UTF-8 of the marks
// after it, which the terminal draws in the same cell.
struct Character {
  std::uint32_t codePoint;
  int columns;
  std::string marks;
};

// Where a mark with no character before it is drawn, as Unicode shows a mark on its own.
constexpr std::uint32_t NoBreakSpace = 0x00A0;

std::vector<Character> CharactersOf(std::string_view text) {
  std::vector<Character> characters;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::uint32_t cp = term::ShownCodePoint(term::NextCodePoint(text, pos));
    const int columns = term::CodePointColumns(cp);
    if (columns > 0) {
      characters.push_back({cp, columns, {}});
    } else if (term::JoinsCharacterBefore(cp)) {
      if (characters.empty()) characters.push_back({NoBreakSpace, 1, {}});
      characters.back().marks += term::EncodeUtf8(cp);
    }
  }
  return characters;
}

// One place a text may take: its row and its first column, how many of its characters the frame
// cuts off there, and the cells it shows, [from, to).
struct Place {
  int row = 0;
  int column = 0;
  int cut = 0;
  int from = 0;
  int to = 0;
};

// The texts' places in the grid: which cells each row's texts take, and which cells show only the
// picture's background (found when first asked).
class Layout {
 public:
  Layout(const CellGround& ground, const CellGrid& grid)
      : ground_(ground),
        columns_(grid.columns),
        rows_(grid.rows),
        edge_(grid.rows >= 3 && grid.columns >= 3 ? 1 : 0),
        taken_(static_cast<std::size_t>(grid.rows)) {}

  int Edge() const { return edge_; }

  // The text's characters from this column on, as far as the frame lets them show.
  Place At(int row, int column, const std::vector<Character>& characters) const {
    Place place{row, column, 0, 0, 0};
    int at = column;
    for (const Character& character : characters) {
      if (at >= edge_ && at + character.columns <= columns_ - edge_) {
        if (place.to == place.from) place.from = at;
        place.to = at + character.columns;
      } else {
        ++place.cut;
      }
      at += character.columns;
    }
    return place;
  }

  // No text takes a cell of the place or the cell on either side of it.
  bool Free(const Place& place) const {
    return std::ranges::none_of(taken_[static_cast<std::size_t>(place.row)],
                                [&place](const std::pair<int, int>& taken) {
                                  return taken.first <= place.to && place.from <= taken.second;
                                });
  }

  void Take(const Place& place) {
    taken_[static_cast<std::size_t>(place.row)].emplace_back(place.from, place.to);
  }

  // Where the text goes instead of `natural`, which it shares with an earlier text: the best free
  // place (see WriteTexts), or none.
  std::optional<Place> Elsewhere(const Place& natural, int outward,
                                 const std::vector<Character>& characters) {
    // A cell's width and height in the picture's pixels.
    const double cellWidth = static_cast<double>(ground_.width) / columns_;
    const double cellHeight = static_cast<double>(ground_.height) / rows_;
    const int up = 2 * natural.row < rows_ ? -1 : 1;  // away from the middle
    std::optional<Place> best;
    double bestDistance = 0;
    bool bestOnDrawing = false;
    // Whether a place is better than the best so far; places found later win no tie.
    const auto better = [&](const Place& place, double distance, bool onDrawing) {
      if (!best) return true;
      if (place.cut != best->cut) return place.cut < best->cut;
      if (onDrawing != bestOnDrawing) return !onDrawing;
      return distance < bestDistance;
    };
    const int farthest = std::max(natural.row - edge_, rows_ - 1 - edge_ - natural.row);
    for (int away = 0; away <= farthest; ++away) {
      const double dy = away * cellHeight;
      // Nothing farther can beat a whole place off the drawing.
      if (best && best->cut == 0 && !bestOnDrawing && dy * dy > bestDistance) break;
      for (const int direction : {up, -up}) {
        if (away == 0 && direction != up) continue;
        const int row = natural.row + direction * away;
        if (row < edge_ || row > rows_ - 1 - edge_) continue;
        for (int step = 0; step <= (outward == 0 ? 0 : columns_); ++step) {
          const double dx = step * cellWidth;
          const double distance = dx * dx + dy * dy;
          if (best && best->cut == 0 && !bestOnDrawing && distance > bestDistance) break;
          const Place place = At(row, natural.column + outward * step, characters);
          if (place.from == place.to) break;  // past the frame: nothing of it shows
          if (!Free(place)) continue;
          const bool onDrawing = OnDrawing(place);
          if (better(place, distance, onDrawing)) {
            best = place;
            bestDistance = distance;
            bestOnDrawing = onDrawing;
          }
        }
      }
    }
    return best;
  }

 private:
  // Some cell of the place shows more than the picture's background.
  bool OnDrawing(const Place& place) {
    if (drawn_.empty()) drawn_.assign(static_cast<std::size_t>(columns_) * rows_, Unknown);
    for (int column = place.from; column < place.to; ++column) {
      std::uint8_t& drawn =
          drawn_[static_cast<std::size_t>(place.row) * static_cast<std::size_t>(columns_) +
                 static_cast<std::size_t>(column)];
      if (drawn == Unknown) drawn = Drawn(column, place.row) ? Yes : No;
      if (drawn == Yes) return true;
    }
    return false;
  }

  bool Drawn(int column, int row) const {
    const std::size_t c = static_cast<std::size_t>(column);
    const std::size_t r = static_cast<std::size_t>(row);
    for (int y = ground_.top[r]; y < ground_.bottom[r]; ++y) {
      const auto line = ground_.plain.subspan(static_cast<std::size_t>(y) *
                                              static_cast<std::size_t>(ground_.width));
      for (int x = ground_.left[c]; x < ground_.right[c]; ++x) {
        if (line[static_cast<std::size_t>(x)] != ground_.background) return true;
      }
    }
    return false;
  }

  static constexpr std::uint8_t Unknown = 0, No = 1, Yes = 2;
  const CellGround& ground_;
  int columns_;
  int rows_;
  int edge_;
  std::vector<std::vector<std::pair<int, int>>> taken_;  // each row's texts, [from, to)
  std::vector<std::uint8_t> drawn_;                      // each cell: Unknown, No or Yes
};

// The text's characters at their place, in its colour.
void Write(const Place& place, const std::vector<Character>& characters, std::uint8_t color,
           const Palette& shown, const CellGround& ground, CellGrid& grid) {
  int column = place.column;
  for (const Character& character : characters) {
    if (column >= place.from && column + character.columns <= place.to) {
      std::uint16_t marks = 0;
      if (!character.marks.empty() &&
          grid.marks.size() < std::numeric_limits<std::uint16_t>::max()) {
        grid.marks.push_back(character.marks);
        marks = static_cast<std::uint16_t>(grid.marks.size());
      }
      for (int c = column; c < column + character.columns; ++c) {
        grid.At(c, place.row) =
            Cell{c == column ? character.codePoint : CoveredByWide, color,
                 ReadableBeneath(shown, color, ground.ColorAt(c, place.row), ground.background),
                 c == column ? marks : std::uint16_t{0}};
      }
    }
    column += character.columns;
  }
}

}  // namespace

void WriteTexts(std::span<const TextRun> texts, const Palette& shown, const CellGround& ground,
                CellGrid& grid) {
  grid.marks.clear();
  const auto cellOf = [](int at, int count, int size) {
    return static_cast<int>(std::floor(static_cast<double>(at) * count / size));
  };
  Layout layout(ground, grid);
  const int edge = layout.Edge();
  for (const TextRun& run : texts) {
    int row = cellOf(run.y, grid.rows, ground.height);
    if (row < 0 || row >= grid.rows) continue;
    row = std::clamp(row, edge, grid.rows - 1 - edge);
    const std::vector<Character> characters = CharactersOf(run.text);
    int total = 0;
    for (const Character& character : characters) total += character.columns;
    const int anchor = cellOf(run.x, grid.columns, ground.width);
    const int column = run.horizontal == HorizontalJustify::Right    ? anchor - total + 1
                       : run.horizontal == HorizontalJustify::Center ? anchor - total / 2
                                                                     : anchor;
    std::optional<Place> place = layout.At(row, std::max(column, edge), characters);
    if (place->from == place->to) continue;
    if (!layout.Free(*place)) {
      const int outward = run.horizontal == HorizontalJustify::Right  ? -1
                          : run.horizontal == HorizontalJustify::Left ? 1
                                                                      : 0;
      place = layout.Elsewhere(*place, outward, characters);
      if (!place) continue;
    }
    layout.Take(*place);
    Write(*place, characters, term::ColorNumber(run.color), shown, ground, grid);
  }
}

}  // namespace display
