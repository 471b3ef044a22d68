// Shrinking indexed pixels for sixel keeps every thin part (frame, lines, single pixels) and lets
// the background lose. (Enlarged pictures are written as sixel directly: display_test.)
#include "display/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graphics/screen.h"

using namespace graphics;
using namespace display;

namespace {

using display::ScaledPixels;
using graphics::Screen;

std::uint8_t At(const ScaledPixels& picture, int x, int y) {
  return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                        static_cast<std::size_t>(x)];
}

// A light grey screen with a green 1-pixel frame, a blue disc, white 1-pixel lines across it (their
// ends LineEnd pixels from the edges) and single pixels of yellow: the chart's kinds of detail.
constexpr int LineEnd = 8;
Screen Detailed(int width, int height) {
  Screen screen(width, height, 7);
  for (int x = 0; x < width; ++x) screen.Set(x, 0, 2), screen.Set(x, height - 1, 2);
  for (int y = 0; y < height; ++y) screen.Set(0, y, 2), screen.Set(width - 1, y, 2);
  const int cx = width / 2, cy = height / 2, r = height / 4;
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) screen.Set(x, y, 1);
    }
  }
  for (int x = LineEnd; x < width - LineEnd; ++x) screen.Set(x, cy, 15);
  for (int y = LineEnd; y < height - LineEnd; ++y) screen.Set(cx, y, 15);
  screen.Set(20, 30, 14);
  screen.Set(width - 27, height - 24, 14);
  return screen;
}

struct ShrinkCase {
  int width, height;
};

class ShrinkTest : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkTest, KeepsTheFrameLinesAndSinglePixels) {
  const Screen source = Detailed(640, 480);
  const int w = GetParam().width, h = GetParam().height;
  const ScaledPixels out = display::ShrinkKeepingDetail(source, w, h);
  ASSERT_EQ(out.width, w);
  ASSERT_EQ(out.height, h);
  ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int x = 0; x < w; ++x) {
    ASSERT_EQ(At(out, x, 0), 2) << "top frame at " << x;
    ASSERT_EQ(At(out, x, h - 1), 2) << "bottom frame at " << x;
  }
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(At(out, 0, y), 2) << "left frame at " << y;
    ASSERT_EQ(At(out, w - 1, y), 2) << "right frame at " << y;
  }
  // Each single yellow pixel lands on the target pixel that covers it.
  EXPECT_EQ(At(out, 20 * w / 640, 30 * h / 480), 14);
  EXPECT_EQ(At(out, (640 - 27) * w / 640, (480 - 24) * h / 480), 14);
  // The white lines stay unbroken, across the disc as across the background.
  int gapsInRow = 0, gapsInColumn = 0;
  for (int x = LineEnd * w / 640 + 1; x < (640 - LineEnd) * w / 640; ++x)
    gapsInRow += At(out, x, 240 * h / 480) != 15;
  for (int y = LineEnd * h / 480 + 1; y < (480 - LineEnd) * h / 480; ++y)
    gapsInColumn += At(out, 320 * w / 640, y) != 15;
  EXPECT_EQ(gapsInRow, 0);
  EXPECT_EQ(gapsInColumn, 0);
  // The disc keeps its colour inside, the background its own away from the detail.
  EXPECT_EQ(At(out, (320 + 60) * w / 640, (240 + 60) * h / 480), 1);
  EXPECT_EQ(At(out, 40 * w / 640, 400 * h / 480), 7);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShrinkTest,
                         testing::Values(ShrinkCase{398, 299}, ShrinkCase{613, 460},
                                         ShrinkCase{639, 479}, ShrinkCase{320, 240},
                                         ShrinkCase{100, 75}, ShrinkCase{640, 480}),
                         [](const testing::TestParamInfo<ShrinkCase>& param) {
                           return std::to_string(param.param.width) + "x" +
                                  std::to_string(param.param.height);
                         });

// The shrink as it was first written, two passes per target row: the highest rank down each source
// column over the row's span, then along the row over each column's span.
ScaledPixels TwoPassShrink(const IndexedPixels& source, int width, int height) {
  std::array<std::size_t, 16> count{};
  for (const std::uint8_t pixel : source.pixels) ++count[pixel & 15u];
  std::array<std::uint8_t, 16> colorOfRank{};
  std::iota(colorOfRank.begin(), colorOfRank.end(), std::uint8_t{0});
  std::stable_sort(colorOfRank.begin(), colorOfRank.end(),
                   [&count](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  std::array<std::uint8_t, 16> rank{};
  for (std::size_t r = 0; r < 16; ++r) rank[colorOfRank[r]] = static_cast<std::uint8_t>(r);
  const auto spans = [](int length, int n) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) {
      const long start = long{i} * length / n;
      const long end = (long{i + 1} * length + n - 1) / n;
      out.emplace_back(static_cast<int>(start), static_cast<int>(std::max(start, end - 1)));
    }
    return out;
  };
  ScaledPixels out{width, height, {}, {}};
  std::vector<std::uint8_t> highest(static_cast<std::size_t>(source.width));
  for (const auto& [firstRow, lastRow] : spans(source.height, height)) {
    std::fill(highest.begin(), highest.end(), std::uint8_t{0});
    for (int y = firstRow; y <= lastRow; ++y) {
      for (int x = 0; x < source.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * source.width + x);
        highest[static_cast<std::size_t>(x)] =
            std::max(highest[static_cast<std::size_t>(x)], rank[source.pixels[i] & 15u]);
      }
    }
    for (const auto& [firstColumn, lastColumn] : spans(source.width, width)) {
      out.pixels.push_back(colorOfRank[*std::max_element(highest.begin() + firstColumn,
                                                         highest.begin() + lastColumn + 1)]);
    }
  }
  return out;
}

// Pixels without colour counts of their own, so that the shrink counts them itself.
struct PlainPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

TEST(ShrinkTest, GivesWhatTheTwoPassShrinkGave) {
  // The chart-like picture, and speckled ones: every colour, some equally frequent (their tie goes
  // to the higher colour number), at sizes that share a row or column between target pixels and
  // sizes that do not, down to a single pixel.
  std::mt19937 random(3);
  const auto speckled = [&random](int width, int height) {
    Screen screen(width, height, 7);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (roll < 40) screen.Set(x, y, static_cast<std::uint8_t>(roll % 16));
      }
    }
    return screen;
  };
  struct Case {
    Screen source;
    std::vector<std::pair<int, int>> sizes;
  };
  const std::vector<std::pair<int, int>> vgaSizes = {{398, 299}, {613, 460}, {639, 479}, {320, 240},
                                                     {100, 75},  {640, 480}, {1, 1},     {640, 1},
                                                     {1, 480},   {7, 5},     {213, 160}, {481, 13}};
  Case cases[] = {
      {Detailed(640, 480), vgaSizes},
      {speckled(640, 480), vgaSizes},
      {speckled(37, 23), {{37, 23}, {36, 22}, {19, 12}, {18, 11}, {2, 23}, {37, 1}, {1, 1}}},
      {speckled(16, 2), {{16, 2}, {5, 1}, {15, 2}}},
  };
  Screen ties(8, 2, 3);  // colours 3 and 9 each on half of it
  for (int x = 0; x < 8; ++x) ties.Set(x, x % 2, 9), ties.Set(x, 1 - x % 2, 3);
  ties.Set(0, 0, 5), ties.Set(1, 0, 12);  // and 5 and 12 once each
  cases[3].source = ties;
  for (const Case& c : cases) {
    const PlainPixels plain{c.source.width, c.source.height, c.source.pixels};
    for (const auto& [w, h] : c.sizes) {
      const ScaledPixels expected = TwoPassShrink(c.source, w, h);
      const ScaledPixels out = display::ShrinkKeepingDetail(c.source, w, h);
      ASSERT_EQ(out.pixels, expected.pixels)
          << c.source.width << "x" << c.source.height << " to " << w << "x" << h;
      EXPECT_EQ(display::ShrinkKeepingDetail(plain, w, h).pixels, expected.pixels)
          << "counted by the shrink, " << w << "x" << h;
      std::array<std::size_t, 16> recount{};
      for (const std::uint8_t pixel : out.pixels) ++recount[pixel];
      EXPECT_EQ(out.counts, recount) << w << "x" << h;
    }
  }
}

TEST(ShrinkTest, TheRarerColorWinsAPixelTheyShare) {
  // 6 x 1 into 3 x 1, each target pixel covering two source pixels: grey 3 times, red twice, blue
  // once.
  Screen source(6, 1, 7);
  source.Set(0, 0, 4), source.Set(3, 0, 4), source.Set(4, 0, 1);
  const ScaledPixels out = display::ShrinkKeepingDetail(source, 3, 1);
  EXPECT_EQ(At(out, 0, 0), 4);  // red beats grey
  EXPECT_EQ(At(out, 1, 0), 4);  // grey, red
  EXPECT_EQ(At(out, 2, 0), 1);  // blue beats grey
  EXPECT_EQ(display::ShrinkKeepingDetail(source, 6, 1).pixels, source.pixels)
      << "at its own size nothing changes";
}

}  // namespace
