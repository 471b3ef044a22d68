// The whole chart drawn on an in-memory screen, checked pixel by pixel where it matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

#include "chart/price_chart.h"
#include "chart/slices_and_labels.h"
#include "chart_fixtures.h"
#include "graphics/graph.h"
#include "graphics/screen.h"

using namespace graphics;
using namespace entry;
using namespace chart;
using namespace term;

namespace {

using Color::Black, Color::Blue, Color::Green, Color::LightGray, Color::White;

struct Box {
  int x1, y1, x2, y2;  // inclusive
  bool Holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

int CountColor(const graphics::Screen& screen, Box box, std::uint8_t color) {
  int count = 0;
  for (int y = box.y1; y <= box.y2; ++y)
    for (int x = box.x1; x <= box.x2; ++x) count += screen.At(x, y) == color;
  return count;
}

// The table by value: the screen it returns is the graph's own, not the table's.
const graphics::Screen& Draw(ProductTable table, std::int16_t driver, std::int16_t mode) {
  StartOffscreenGraph(driver, mode);
  DrawChart(table);
  return GraphScreen();
}

class ChartScreenTest : public testing::TestWithParam<std::pair<std::int16_t, std::int16_t>> {};

TEST_P(ChartScreenTest, FrameBackgroundAndTitle) {
  const auto [driver, mode] = GetParam();
  const graphics::Screen& screen = Draw(TableOfPrices({"10", "20", "35.5"}), driver, mode);
  const int maxX = screen.width - 1, maxY = screen.height - 1;
  ASSERT_EQ(maxX, 639);
  for (int x = 0; x <= maxX; ++x) {
    ASSERT_EQ(screen.At(x, 0), Green) << x;
    ASSERT_EQ(screen.At(x, maxY), Green) << x;
  }
  for (int y = 0; y <= maxY; ++y) {
    ASSERT_EQ(screen.At(0, y), Green) << y;
    ASSERT_EQ(screen.At(maxX, y), Green) << y;
  }
  // Inside the frame: only light grey away from the title and the pie.
  EXPECT_EQ(screen.At(1, 1), LightGray);
  EXPECT_EQ(screen.At(maxX - 1, maxY - 1), LightGray);
  EXPECT_EQ(screen.At(600, 30), LightGray);

  // The title: blue glyphs within x 10..249, y 10..17 and nowhere else blue in the top band.
  const Box title{10, 10, 249, 17};
  EXPECT_GT(CountColor(screen, title, Blue), 200);
  EXPECT_GT(CountColor(screen, title, LightGray), 200);  // the gaps between glyphs stay grey
  for (int y = 1; y < 40; ++y) {
    for (int x = 1; x < maxX; ++x) {
      if (!title.Holds(x, y)) {
        ASSERT_NE(screen.At(x, y), Blue) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ChartScreenTest,
                         testing::Values(std::pair{VGA, VGAHi}, std::pair{EGA, EGAHi}),
                         [](const auto& p) { return p.param.first == VGA ? "VGA" : "EGA"; });

// A point well inside each slice, halfway out along its middle direction.
std::pair<int, int> InsideSlice(int cx, int cy, double startAngle, double angle) {
  const double mid = (startAngle + angle / 2) * std::numbers::pi / 180;
  return {cx + static_cast<int>(std::lround(50 * std::cos(mid))),
          cy - static_cast<int>(std::lround(50 * std::sin(mid)))};
}

TEST(ChartSlices, EachSliceInItsSlotColorWithItsLabelBesideIt) {
  // Ten products, so that every slot colour appears, slot 7 black among them.
  const ProductTable table =
      TableOfPrices({"10", "10", "10", "10", "10", "10", "10", "10", "10", "10"});
  const graphics::Screen& screen = Draw(table, VGA, VGAHi);
  const int cx = 319, cy = 239;
  const SliceAngle angles = ComputeSliceAngles(table);
  int start = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto [x, y] = InsideSlice(cx, cy, start, angles[i]);
    EXPECT_EQ(screen.At(x, y), SliceColors[i]) << "slot " << i + 1;

    const LabelPlacement label = PlaceLabel(cx, cy, static_cast<std::int16_t>(start), angles[i]);
    const int width = static_cast<int>(8 * table[i].Name.size());
    // White text above the anchor on the side away from the pie, none on the other side.
    const Box textSide = label.horizontal == LeftText
                             ? Box{label.x, label.y - 7, label.x + width - 1, label.y}
                             : Box{label.x - width + 1, label.y - 7, label.x, label.y};
    EXPECT_GT(CountColor(screen, textSide, White), 8) << "slot " << i + 1;
    start += angles[i];
  }
  EXPECT_EQ(SliceColors[6], Black);
}

TEST(ChartSlices, FirstOutlineIsBlueTheOthersWhite) {
  const graphics::Screen& screen = Draw(TableOfPrices({"1", "1"}), VGA, VGAHi);
  // The radii along 3 and 9 o'clock belong to both slices; the second one, drawn later, outlines
  // them in white.
  EXPECT_EQ(screen.At(319 + 50, 239), White);
  EXPECT_EQ(screen.At(319 - 50, 239), White);
  EXPECT_EQ(screen.At(319, 239 - 50), Blue);
  // The arc of the first slice, away from the second one: blue, also its fill.
  const Box arcTop{300, 239 - 102, 338, 239 - 98};
  EXPECT_GT(CountColor(screen, arcTop, Blue), 0);
  EXPECT_EQ(CountColor(screen, arcTop, White), 0);
}

TEST(ChartSlices, AnEmptyNameGetsItsSliceAndNoText) {
  ProductTable table = TableOfPrices({"1"});
  table[0].Name.clear();
  const graphics::Screen& screen = Draw(table, VGA, VGAHi);
  EXPECT_EQ(screen.At(319 - 50, 239), Blue);
  EXPECT_EQ(CountColor(screen, Box{150, 200, 215, 245}, White), 0);
}

// A price below 0 takes no share: wherever it stands, nothing of the pie is in its colour, and its
// label stands at its 0-degree slice.
TEST(ChartSlices, ANegativePriceShowsNoSliceOfItsColor) {
  const std::vector<std::string_view> lists[] = {
      {"-5", "10", "20"}, {"10", "-5", "20"}, {"2", "5", "-1"}, {"10", "-1", "-2", "30"}};
  const Box pie{319 - 102, 239 - 102, 319 + 102, 239 + 102};
  for (const auto& prices : lists) {
    const ProductTable table = TableOfPrices(prices);
    const graphics::Screen& screen = Draw(table, VGA, VGAHi);
    const SliceAngle angles = ComputeSliceAngles(table);
    int start = 0;
    for (std::size_t i = 0; i < prices.size(); ++i) {
      const int shown = CountColor(screen, pie, SliceColors[i]);
      if (prices[i].starts_with('-')) {
        EXPECT_EQ(angles[i], 0);
        EXPECT_EQ(shown, 0) << testing::PrintToString(prices) << " slot " << i + 1;
        const LabelPlacement label =
            PlaceLabel(319, 239, static_cast<std::int16_t>(start), angles[i]);
        EXPECT_GT(CountColor(screen, Box{label.x - 16, label.y - 7, label.x + 16, label.y}, White),
                  8);
      } else {
        EXPECT_GT(shown, 1000) << testing::PrintToString(prices) << " slot " << i + 1;
      }
      start += angles[i];
    }
  }
}

// Names typed with combining marks give the very chart of their composed names: the labels are the
// font's letters, placed by the composed width on the left half too.
TEST(ChartSlices, ANameWithCombiningMarksIsTheChartOfItsComposedName) {
  ProductTable typed = TableOfPrices({"10", "20", "35.5"});
  typed[0].Name = "Cafe\xCC\x81";         // e + U+0301
  typed[1].Name = "\xD0\x98\xCC\x86rek";  // И + U+0306
  typed[2].Name = "A\xCC\x8Ake";          // A + U+030A
  ProductTable composed = typed;
  composed[0].Name = "Caf\xC3\xA9";  // é
  composed[1].Name = "\xD0\x99rek";  // Й
  composed[2].Name = "\xC3\x85ke";   // Å
  const std::vector<std::uint8_t> typedPixels = Draw(typed, VGA, VGAHi).pixels;
  EXPECT_EQ(typedPixels, Draw(composed, VGA, VGAHi).pixels);
}

}  // namespace
