// Shrinking indexed pixels for sixel keeps every thin part (frame, lines, single pixels) and lets
// the background lose. (Enlarged pictures are written as sixel directly: display_test.)
#include "display/scale.h"

#include <gtest/gtest.h>

#include <string>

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
