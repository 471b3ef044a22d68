#include <gtest/gtest.h>

#include "chart/slices_and_labels.h"
#include "graphics/graph.h"

using namespace graphics;
using namespace entry;
using namespace chart;

namespace {

struct LabelCase {
  std::int16_t start;
  std::int32_t angle;
  std::int16_t x, y;
  std::uint16_t horizontal;
};

// Centre (319, 239): a 640x480 screen.
TEST(PlaceLabel, PutsTheAnchorJustOutsideThePieAtTheMiddleOfTheSlice) {
  const LabelCase cases[] = {
      {0, 54, 417, 189, LeftText},      // worked example, mid 27
      {54, 109, 284, 135, RightText},   // mid 108.5
      {163, 197, 303, 348, RightText},  // mid 261.5
      {0, 90, 397, 161, LeftText},      // mid 45
      {0, 360, 209, 239, RightText},    // one product, mid 180
      {0, 180, 319, 129, LeftText},     // two equal: mid exactly 90 ...
      {180, 180, 319, 349, LeftText},   // ... and exactly 270 start at the anchor
      {0, 181, 318, 129, RightText},    // mid 90.5
      {179, 181, 318, 349, RightText},  // mid 269.5
      {100, 0, 300, 131, RightText},    // a 0-degree slice: mid equals its start
      {0, 0, 429, 239, LeftText},
  };
  for (const LabelCase& c : cases) {
    const LabelPlacement label = PlaceLabel(319, 239, c.start, c.angle);
    EXPECT_EQ(label.x, c.x) << c.start << "+" << c.angle;
    EXPECT_EQ(label.y, c.y) << c.start << "+" << c.angle;
    EXPECT_EQ(label.horizontal, c.horizontal) << c.start << "+" << c.angle;
  }
}

TEST(PlaceLabel, WildAnglesStayWithinSixteenBits) {
  for (std::int32_t angle : {-2147483647 - 1, -65536, 65536, 2147483647}) {
    const LabelPlacement label = PlaceLabel(319, 239, -32768, angle);
    EXPECT_LE(std::abs(label.x - 319), LabelRadius) << angle;
    EXPECT_LE(std::abs(label.y - 239), LabelRadius) << angle;
  }
}

}  // namespace
