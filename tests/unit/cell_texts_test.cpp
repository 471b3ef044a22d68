// The cell texts on the cell grid: every text whole and apart from the others, moved where two
// would meet, its combining marks kept, each letter on a colour it reads on as the terminal shows
// the colours.
#include "display/cell_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/price_chart.h"
#include "chart_fixtures.h"
#include "display/cells.h"
#include "display/shown.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "term/utf8.h"

namespace {

using display::Cell;
using display::CellGrid;
using H = display::HorizontalJustify;
using V = display::VerticalJustify;

// The palette of the driver file the program writes.
const display::Palette& Pc = graphics::DriverPalette();

// The screen's texts written over a grid of spaces of columns x rows cells, on the screen's pixels
// as the cell canvas gives them: without the glyphs, each cell covering its share of them.
CellGrid WriteOver(const graphics::Screen& screen, int columns, int rows,
                   const display::Palette& shown = Pc) {
  std::vector<std::uint8_t> plain;
  const display::ColorCount count = display::WithoutTexts(screen, plain);
  const auto edges = [](int cells, int size, std::vector<int>& from, std::vector<int>& to) {
    for (int i = 0; i < cells; ++i) {
      from.push_back(std::min(i * size / cells, size - 1));
      to.push_back(std::max((i + 1) * size / cells, from.back() + 1));
    }
  };
  std::vector<int> left, right, top, bottom;
  edges(columns, screen.width, left, right);
  edges(rows, screen.height, top, bottom);
  const auto background =
      static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
  const display::CellGround ground{screen.width, screen.height, plain,  left,
                                   right,        top,           bottom, background};
  CellGrid grid{columns,
                rows,
                std::vector<Cell>(static_cast<std::size_t>(columns) * rows, Cell{' ', 7, 7}),
                {}};
  display::WriteTexts(screen.texts, shown, ground, grid);
  return grid;
}

// A row as one character a column: its ASCII letter, '#' for any other character, ' ' where no
// text is.
std::string RowText(const CellGrid& grid, int row) {
  std::string text;
  for (int column = 0; column < grid.columns; ++column) {
    const std::uint32_t cp = grid.At(column, row).codePoint;
    text += cp < 0x80 ? static_cast<char>(cp) : '#';
  }
  return text;
}

struct Found {
  int row = -1;
  int column = -1;
  friend bool operator==(const Found&, const Found&) = default;
};

// Where the word stands whole, with no text right before or after it on its row; {-1, -1} where it
// stands nowhere, and a second place fails the test.
Found WholeWord(const CellGrid& grid, std::string_view word) {
  Found found;
  for (int row = 0; row < grid.rows; ++row) {
    std::string text = " ";  // appended, not joined by +: GCC 12's -Wrestrict misreads that
    text += RowText(grid, row);
    text += ' ';
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      if (text[at - 1] != ' ' || text[at + word.size()] != ' ') continue;
      EXPECT_EQ(found, Found{}) << word << " stands twice";
      found = {row, static_cast<int>(at) - 1};
    }
  }
  return found;
}

// The cells that show something: a text's letters, not its blanks.
int TextCells(const CellGrid& grid) {
  return static_cast<int>(std::count_if(grid.cells.begin(), grid.cells.end(),
                                        [](const Cell& cell) { return cell.codePoint != ' '; }));
}
int Letters(std::string_view text) {
  return static_cast<int>(text.size() - std::count(text.begin(), text.end(), ' '));
}

// Grey 640 x 480 pixels in 64 x 24 cells of 10 x 20: the text at (x, y) is in cell (x / 10, y /
// 20).
TEST(WriteTexts, ATextThatWouldMeetAnEarlierOneMovesToTheNearestFreePlace) {
  struct Text {
    std::string_view text;
    int x, y;
    H horizontal;
    V vertical = V::Bottom;
  };
  struct Block {  // a drawing beneath the texts: x1, y1 to x2, y2
    int x1, y1, x2, y2;
  };
  struct Where {
    std::string_view shown;
    Found at;
  };
  const struct {
    const char* name;
    std::vector<Text> texts;
    std::vector<Block> drawing;
    std::vector<Where> expected;  // every text that shows, as it shows
    int columns = 64, rows = 24;
  } cases[] = {
      {"a later label moves a row, up above the middle",
       {{"Alpha", 200, 105, H::Left}, {"Beta", 220, 105, H::Left}},
       {},
       {{"Alpha", {5, 20}}, {"Beta", {4, 22}}}},
      {"below the middle, down",
       {{"Alpha", 200, 305, H::Left}, {"Beta", 220, 305, H::Left}},
       {},
       {{"Alpha", {15, 20}}, {"Beta", {16, 22}}}},
      {"a right-justified label still ends at its anchor's column",
       {{"Gamma", 209, 105, H::Right}, {"Delta", 189, 105, H::Right}},
       {},
       {{"Gamma", {5, 16}}, {"Delta", {4, 14}}}},
      {"touching texts are apart: one column outward is nearer than a row",
       {{"Nan", 200, 105, H::Left}, {"Sut", 230, 105, H::Left}},
       {},
       {{"Nan", {5, 20}}, {"Sut", {5, 24}}}},
      {"outward for a right-justified label is to the left",
       {{"Nan", 239, 105, H::Right}, {"Sut", 209, 105, H::Right}},
       {},
       {{"Nan", {5, 21}}, {"Sut", {5, 17}}}},
      {"the title is a text the labels keep off",
       {{"Bagasi boyinsha diagramma kuru", 10, 10, H::Left, V::Top}, {"Kant", 100, 30, H::Left}},
       {},
       {{"Bagasi boyinsha diagramma kuru", {1, 1}}, {"Kant", {2, 10}}}},
      {"off the drawing before over it",
       {{"Alpha", 200, 105, H::Left}, {"Beta", 220, 105, H::Left}},
       {{200, 60, 309, 99}, {200, 120, 309, 159}},
       {{"Alpha", {5, 20}}, {"Beta", {5, 26}}}},
      {"a whole place before a nearer one that the frame cuts",
       {{"Aaaaaaa", 500, 85, H::Left},
        {"Eeeeeee", 500, 125, H::Left},
        {"A", 550, 105, H::Left},
        {"Bbbbbbb", 550, 105, H::Left}},
       {},
       {{"Aaaaaaa", {4, 50}}, {"Eeeeeee", {6, 50}}, {"A", {5, 55}}, {"Bbbbbbb", {3, 55}}}},
      {"a label reaching the frame is cut there",
       {{"Kartoptar", 560, 105, H::Left}},
       {},
       {{"Kartopt", {5, 56}}}},
      {"in a window too small, a label with no free place is left out",
       {{"Bagasi boyinsha diagramma kuru", 10, 10, H::Left, V::Top},
        {"Nan", 100, 200, H::Left},
        {"Sut", 100, 200, H::Left}},
       {},
       {{"Baga", {1, 1}}, {"Nan", {2, 1}}},
       6,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graphics::Screen screen(640, 480, 7);
    for (const Block& block : c.drawing) {
      for (int y = block.y1; y <= block.y2; ++y) {
        for (int x = block.x1; x <= block.x2; ++x) screen.Set(x, y, 1);
      }
    }
    for (const Text& text : c.texts)
      graphics::DrawText(screen, text.x, text.y, text.text, 15, text.horizontal, text.vertical);
    const CellGrid grid = WriteOver(screen, c.columns, c.rows);
    int cells = 0;
    for (const Where& where : c.expected) {
      EXPECT_EQ(WholeWord(grid, where.shown), where.at) << where.shown;
      cells += Letters(where.shown);
    }
    EXPECT_EQ(TextCells(grid), cells) << "nothing else is written";
  }
}

// The chart's ten labels that meet in cells (chart_fixtures.h), at 80 x 24 and in larger windows,
// each in the chart's box of 1 : 2 cells.
TEST(WriteTexts, TenLabelsOfTheChartStandWholeAndApartInEveryWindow) {
  graphics::StartOffscreenGraph(graphics::VGA, graphics::VGAHi);
  chart::DrawChart(TableOf(TenMeetingLabels));
  const graphics::Screen& screen = graphics::GraphScreen();
  ASSERT_EQ(screen.texts.size(), 11u);
  for (const term::WindowSize window :
       {term::WindowSize{80, 24, 0, 0}, {100, 30, 0, 0}, {120, 40, 0, 0}, {200, 60, 0, 0}}) {
    const display::CellBox box = display::ChartCellBox(640, 480, window);
    SCOPED_TRACE(std::to_string(box.columns) + " x " + std::to_string(box.rows) + " cells");
    const CellGrid grid = WriteOver(screen, box.columns, box.rows);
    int cells = 0;
    for (const display::TextRun& run : screen.texts) {
      const Found at = WholeWord(grid, run.text);
      ASSERT_NE(at, Found{}) << run.text << " stands whole";
      cells += Letters(run.text);
      // Off the outermost cells, and on its own side of its anchor's column.
      EXPECT_GT(at.row, 0) << run.text;
      EXPECT_LT(at.row, box.rows - 1) << run.text;
      EXPECT_GT(at.column, 0) << run.text;
      EXPECT_LT(at.column + static_cast<int>(run.text.size()), box.columns) << run.text;
      const int anchor = run.x * box.columns / 640;
      if (run.horizontal == H::Right) {
        EXPECT_LE(at.column + static_cast<int>(run.text.size()) - 1, anchor) << run.text;
      } else {
        EXPECT_GE(at.column, anchor) << run.text;
      }
    }
    EXPECT_EQ(TextCells(grid), cells) << "nothing but the texts, each once";
  }
}

// A cell holds its character and the marks after it; nothing else of no columns is written.
TEST(WriteTexts, CombiningMarksAreWrittenWithTheCharacterBefore) {
  struct Shown {
    std::uint32_t codePoint;
    std::string marks;
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<Shown> cells;
  } cases[] = {
      {"e and U+0301, then te", "e\xCC\x81te", {{'e', "\xCC\x81"}, {'t', ""}, {'e', ""}}},
      {"two marks on one letter", "a\xCC\x88\xCC\x81z", {{'a', "\xCC\x88\xCC\x81"}, {'z', ""}}},
      {"a mark with no letter before it, on a no-break space",
       "\xCC\x81x",
       {{0x00A0, "\xCC\x81"}, {'x', ""}}},
      {"a Thai consonant and its vowel sign",
       "\xE0\xB8\x81\xE0\xB8\xB1",
       {{0x0E01, "\xE0\xB8\xB1"}}},
      {"a word joiner (U+2060) is left out",
       "a\xE2\x81\xA0"
       "b",
       {{'a', ""}, {'b', ""}}},
      {"a control character shows as U+FFFD", "a\x07", {{'a', ""}, {0xFFFD, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graphics::Screen screen(640, 480, 7);
    graphics::DrawText(screen, 200, 105, c.text, 15, H::Left, V::Bottom);
    const CellGrid grid = WriteOver(screen, 64, 24);
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      const Cell& cell = grid.At(20 + static_cast<int>(i), 5);
      EXPECT_EQ(cell.codePoint, c.cells[i].codePoint) << i;
      EXPECT_EQ(cell.marks == 0 ? std::string() : grid.marks.at(cell.marks - 1u), c.cells[i].marks)
          << i;
    }
    EXPECT_EQ(TextCells(grid), static_cast<int>(c.cells.size()));
  }
}

// The background a letter takes is judged on the colours as the terminal shows them: a white label
// reads on the PC's light grey (2.4 : 1), but not where white and light grey show as one pen, as
// in 8 colours.
TEST(WriteTexts, LettersAreJudgedOnTheColoursTheTerminalShows) {
  display::Palette eight = Pc;
  eight[15] = eight[7] = {0xE5, 0xE5, 0xE5};
  const struct {
    const char* name;
    const display::Palette& shown;
    std::uint8_t background;
  } cases[] = {{"as the palette", Pc, 7}, {"white as light grey", eight, 0}};
  for (const auto& c : cases) {
    graphics::Screen screen(640, 480, 7);
    graphics::DrawText(screen, 200, 105, "Nan", 15, H::Left, V::Bottom);
    const CellGrid grid = WriteOver(screen, 64, 24, c.shown);
    EXPECT_EQ(grid.At(20, 5).fg, 15) << c.name;
    EXPECT_EQ(grid.At(20, 5).bg, c.background) << c.name;
  }
}

}  // namespace
