// The table of cosines and sines made at build time holds exactly what the library computes, so
// that every arc point and label lands where std::cos and std::sin would put it.
#include "graphics/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Every tabled half degree and a few on either side of the table, which are computed.
TEST(HalfDegreeCosSin, IsTheLibrarysCosineAndSineBitForBit) {
  for (std::int64_t n = -4; n < graphics::TabledHalfDegrees + 4; ++n) {
    const double radians = graphics::HalfDegreesToRadians(n);
    const graphics::CosAndSin got = graphics::HalfDegreeCosSin(n);
    EXPECT_EQ(std::signbit(got.cos), std::signbit(std::cos(radians))) << n;
    EXPECT_EQ(got.cos, std::cos(radians)) << n;
    EXPECT_EQ(std::signbit(got.sin), std::signbit(std::sin(radians))) << n;
    EXPECT_EQ(got.sin, std::sin(radians)) << n;
  }
}

// The angles the chart asks for, as the pie and the labels wrote them before the table.
TEST(HalfDegreesToRadians, IsTheAngleTheChartComputed) {
  for (std::int64_t start = 0; start < 360; start += 7) {
    for (std::int64_t slice = 0; slice <= 360; slice += 13) {
      const double mid = (2.0 * static_cast<double>(start) + static_cast<double>(slice)) / 2.0;
      EXPECT_EQ(graphics::HalfDegreesToRadians(2 * start + slice), mid * std::numbers::pi / 180.0);
    }
    EXPECT_EQ(graphics::HalfDegreesToRadians(2 * start),
              static_cast<double>(start) * std::numbers::pi / 180.0);
  }
}

}  // namespace
