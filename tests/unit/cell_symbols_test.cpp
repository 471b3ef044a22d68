// The symbol matcher: a cell's points as the block symbol nearest to them, in the colour rarest in
// the picture against the commonest other one in the cell.
#include "display/cell_symbols.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using display::CellPoints;
using display::ColorRarity;

// The points drawn as 8 rows of 8 characters: '.' the background colour, 'a' and 'b' two others.
CellPoints Draw(const std::string& rows, std::uint8_t dot, std::uint8_t a, std::uint8_t b) {
  CellPoints points{};
  for (std::size_t i = 0; i < points.size(); ++i)
    points[i] = rows[i] == 'a' ? a : rows[i] == 'b' ? b : dot;
  return points;
}

// Light grey commonest, then white, then green rarest: the chart's background, labels and frame.
ColorRarity ChartRarity() {
  display::ColorCount count{};
  count[7] = 1000;
  count[15] = 100;
  count[2] = 10;
  return display::RarityOf(count);
}

TEST(RarityOf, RanksTheRarestHighestAndTiesByColourNumber) {
  const ColorRarity rarity = ChartRarity();
  EXPECT_EQ(rarity.Commonest(), 7);
  EXPECT_GT(rarity.rank[2], rarity.rank[15]);
  EXPECT_GT(rarity.rank[15], rarity.rank[7]);
  // The unused colours, equally common, rank by their numbers below the used ones.
  EXPECT_GT(rarity.rank[1], rarity.rank[0]);
  for (std::size_t r = 0; r < rarity.colorOfRank.size(); ++r)
    EXPECT_EQ(rarity.rank[rarity.colorOfRank[r]], r);
}

// The colour each point shows of a cell: the block symbols' shapes as Unicode draws them.
CellPoints Shown(const display::Cell& cell) {
  const auto foreground = [&cell](int row, int column) -> bool {
    switch (cell.codePoint) {
      case ' ': return false;
      case 0x2580: return row < 4;                    // upper half
      case 0x258C: return column < 4;                 // left half
      case 0x2594: return row == 0;                   // upper one eighth
      case 0x2581: return row == 7;                   // lower one eighth
      case 0x258F: return column == 0;                // left one eighth
      case 0x2595: return column == 7;                // right one eighth
      case 0x2589: return column < 7;                 // left seven eighths
      case 0x2587: return row > 0;                    // lower seven eighths
      case 0x258E: return column < 2;                 // left quarter
      case 0x258D: return column < 3;                 // left three eighths
      case 0x258B: return column < 5;                 // left five eighths
      case 0x258A: return column < 6;                 // left three quarters
      case 0x2582: return row > 5;                    // lower quarter
      case 0x2583: return row > 4;                    // lower three eighths
      case 0x2585: return row > 2;                    // lower five eighths
      case 0x2586: return row > 1;                    // lower three quarters
      case 0x2598: return row < 4 && column < 4;      // quadrant upper left
      case 0x259A: return (row < 4) == (column < 4);  // upper left and lower right
      default: ADD_FAILURE() << "no shape for U+" << std::hex << cell.codePoint; return false;
    }
  };
  CellPoints points{};
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column)
      points[static_cast<std::size_t>(row * 8 + column)] =
          foreground(row, column) ? cell.fg : cell.bg;
  }
  return points;
}

// A cell of the rare colour's shape shows exactly its points; with a third colour, the commonest of
// the others takes that colour's points.
TEST(MatchBlockSymbol, ShowsTheRareColoursShapeAsTheNearestBlock) {
  const struct {
    const char* name;
    std::string rows;
    std::string shown;  // "": the points themselves
  } cases[] = {
      {"a 1-point line on the left",
       "a.......a.......a.......a.......a.......a.......a.......a.......", ""},
      {"on the right", ".......a.......a.......a.......a.......a.......a.......a.......a", ""},
      {"along the top", "aaaaaaaa........................................................", ""},
      {"along the bottom", "........................................................aaaaaaaa", ""},
      {"the upper half", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa................................", ""},
      {"two quadrants", "aaaa....aaaa....aaaa....aaaa........aaaa....aaaa....aaaa....aaaa", ""},
      {"one colour only", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ""},
      {"a line and a label's white",
       "abbbbbbba.......a.......a.......a.......a.......a.......a.......",
       "a.......a.......a.......a.......a.......a.......a.......a......."},
  };
  const ColorRarity rarity = ChartRarity();
  for (const auto& c : cases) {
    const CellPoints points = Draw(c.rows, 7, 2, 15);
    const display::Cell cell = display::MatchBlockSymbol(points, rarity);
    EXPECT_EQ(Shown(cell), c.shown.empty() ? points : Draw(c.shown, 7, 2, 15)) << c.name;
  }
}

// A 1-point line along an edge of the cell is that edge's eighth block in the line's colour on the
// other, never the seven-eighths block in the other colour on the line's, which rxvt-unicode draws
// as a full block and st as dashes: also where the line's colour is the commoner one in the picture
// (a white outline on a small slice's colour).
TEST(MatchBlockSymbol, AnEdgeLineIsItsEighthBlockInTheLinesColour) {
  const struct {
    const char* name;
    std::string rows;
    std::uint32_t symbol;
  } cases[] = {
      {"left", "a.......a.......a.......a.......a.......a.......a.......a.......", 0x258F},
      {"right", ".......a.......a.......a.......a.......a.......a.......a.......a", 0x2595},
      {"top", "aaaaaaaa........................................................", 0x2594},
      {"bottom", "........................................................aaaaaaaa", 0x2581},
  };
  const struct {
    const char* name;
    std::uint8_t line;
    std::uint8_t other;
  } colourings[] = {{"green on grey", 2, 7}, {"white on the rarer green", 15, 2}};
  for (const auto& colouring : colourings) {
    for (const auto& c : cases) {
      const display::Cell cell = display::MatchBlockSymbol(
          Draw(c.rows, colouring.other, colouring.line, 0), ChartRarity());
      EXPECT_EQ(cell.codePoint, c.symbol) << c.name << ", " << colouring.name;
      EXPECT_EQ(cell.fg, colouring.line) << c.name << ", " << colouring.name;
      EXPECT_EQ(cell.bg, colouring.other) << c.name << ", " << colouring.name;
    }
  }
}

// A 1-point line at any eighth of the cell, across or down, stays: a block keeps it (a little
// thicker), where a space would cost as much and drop it.
TEST(MatchBlockSymbol, ALineAtAnyEighthIsKept) {
  const ColorRarity rarity = ChartRarity();
  for (int at = 0; at < 8; ++at) {
    std::string down(64, '.'), across(64, '.');
    for (int i = 0; i < 8; ++i) {
      down[static_cast<std::size_t>(i * 8 + at)] = 'a';
      across[static_cast<std::size_t>(at * 8 + i)] = 'a';
    }
    const struct {
      const char* name;
      const std::string& rows;
    } lines[] = {{"down the column", down}, {"across the row", across}};
    for (const auto& line : lines) {
      const CellPoints shown = Shown(display::MatchBlockSymbol(Draw(line.rows, 7, 2, 15), rarity));
      for (std::size_t k = 0; k < line.rows.size(); ++k) {
        if (line.rows[k] == 'a') {
          EXPECT_EQ(shown[k], 2) << line.name << " " << at;
        }
      }
    }
  }
}

}  // namespace
