#include "display/cell_symbols.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <limits>
#include <numeric>

namespace display {
namespace {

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
  for (int row = 0; row < CellPointsSide; ++row) {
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

// The block symbol nearest to the points of colour a (the others b), either way round: the fewest
// points shown in the other colour, where a point of a lost costs three times one of b painted
// over, so that a line stays a line, a little thicker, wherever it crosses the cell (a 1-point line
// down the fourth column costs 24 as a space and 24 as the left half). Of symbols alike, the one
// that loses fewer points of a (that left half, not the space that drops the line), then the one
// with fewer points in front (an edge line as its one eighth in the line's colour, whichever of the
// two colours is the rarer: not the seven eighths in the other colour on the line's, which
// terminals draw as a full block or not at all), then the one with a in front, then the first.
Cell NearestSymbol(std::uint64_t a, std::uint8_t colorA, std::uint8_t colorB) {
  struct Score {
    int cost;
    int lost;
    int front;
    bool turned;
    auto operator<=>(const Score&) const = default;
  };
  Score best{std::numeric_limits<int>::max(), 0, 0, false};
  Cell nearest{' ', colorA, colorB};
  for (const BlockSymbol& symbol : BlockSymbols) {
    for (const bool turned : {false, true}) {
      const std::uint64_t shownA = turned ? ~symbol.mask : symbol.mask;
      const int lost = std::popcount(a & ~shownA);
      const Score score{3 * lost + std::popcount(shownA & ~a), lost, std::popcount(symbol.mask),
                        turned};
      if (score < best) {
        best = score;
        nearest = turned ? Cell{symbol.codePoint, colorB, colorA}
                         : Cell{symbol.codePoint, colorA, colorB};
      }
    }
  }
  return nearest;
}

}  // namespace

ColorRarity RarityOf(const ColorCount& count) {
  ColorRarity rarity;
  std::iota(rarity.colorOfRank.begin(), rarity.colorOfRank.end(), std::uint8_t{0});
  std::stable_sort(rarity.colorOfRank.begin(), rarity.colorOfRank.end(),
                   [&count](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  for (std::size_t r = 0; r < term::PaletteSize; ++r)
    rarity.rank[rarity.colorOfRank[r]] = static_cast<std::uint8_t>(r);
  return rarity;
}

Cell MatchBlockSymbol(const CellPoints& points, const ColorRarity& rarity) {
  std::array<int, term::PaletteSize> many{};
  unsigned present = 0;
  for (const std::uint8_t color : points) {
    ++many[color];
    present |= 1u << color;
  }
  std::uint8_t line = 0;
  for (std::uint8_t c = 0; c < term::PaletteSize; ++c) {
    if ((present & (1u << c)) != 0 && rarity.rank[c] > rarity.rank[line]) line = c;
  }
  if ((present & (1u << line)) == 0) line = static_cast<std::uint8_t>(std::countr_zero(present));
  std::uint8_t other = line == 0 ? 1 : 0;
  for (std::uint8_t c = 0; c < term::PaletteSize; ++c) {
    if (c != line && many[c] > many[other]) other = c;
  }
  std::uint64_t lineMask = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (points[k] == line) lineMask |= std::uint64_t{1} << k;
  }
  return NearestSymbol(lineMask, line, other);
}

}  // namespace display
