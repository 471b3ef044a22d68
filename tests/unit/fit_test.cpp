// Where a picture goes in the window: the box of its shape, the sixel size and the kitty cells,
// for a table of windows, cell shapes and the two modes; and the box's promises over many windows.
#include "display/fit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace display;

namespace {

using display::Size;
using term::WindowSize;

constexpr Size Vga{640, 480};
constexpr Size Ega{640, 350};

struct FitCase {
  const char* name;
  Size picture;
  WindowSize window;
  std::optional<Size> box;
  Size sixel;  // unused without a box
  Size cells;  // unused without a box
};

class FitTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitTest, BoxSixelSizeAndCells) {
  const FitCase& c = GetParam();
  const std::optional<Size> box = display::PictureBox(c.picture, c.window);
  ASSERT_EQ(box, c.box);
  if (!box) return;
  EXPECT_EQ(display::SixelSize(c.picture, *box), c.sixel);
  EXPECT_EQ(display::BoxCells(*box, c.window), c.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FitTest,
    testing::Values(
        // xterm's 80 x 24 window of 6 x 13 cells: 23 rows of 13 are 299 pixels high.
        FitCase{"Vga80x24Cells6x13", Vga, {80, 24, 480, 312}, Size{398, 299}, {398, 299}, {66, 23}},
        FitCase{"Ega80x24Cells6x13", Ega, {80, 24, 480, 312}, Size{480, 262}, {480, 262}, {80, 20}},
        // Wide cells: the height limits, and the width follows.
        FitCase{
            "Vga80x24Cells10x20", Vga, {80, 24, 800, 480}, Size{613, 460}, {613, 460}, {61, 23}},
        // The window the EGA mode is chosen for: the picture fits as it is.
        FitCase{"Ega80x24Cells8x18", Ega, {80, 24, 640, 432}, Size{640, 350}, {640, 350}, {80, 19}},
        // Larger, but not twice: sixel stays at its own size, the terminal scales kitty's.
        FitCase{"Vga100x40Cells10x20",
                Vga,
                {100, 40, 1000, 800},
                Size{1000, 750},
                {640, 480},
                {100, 38}},
        FitCase{"Ega120x40Cells9x19",
                Ega,
                {120, 40, 1080, 760},
                Size{1080, 590},
                {640, 350},
                {120, 31}},
        // Twice and three times: whole factors.
        FitCase{"Vga200x60Cells10x20",
                Vga,
                {200, 60, 2000, 1200},
                Size{1573, 1180},
                {1280, 960},
                {157, 59}},
        FitCase{"Vga200x50Cells10x30",
                Vga,
                {200, 50, 2000, 1500},
                Size{1960, 1470},
                {1920, 1440},
                {196, 49}},
        // Tall and narrow: the width limits.
        FitCase{"Vga40x50Cells8x16", Vga, {40, 50, 320, 800}, Size{320, 240}, {320, 240}, {40, 15}},
        // One row has none to spare.
        FitCase{"Vga80x1Cells8x16", Vga, {80, 1, 640, 16}, Size{21, 16}, {21, 16}, {3, 1}},
        // The pixel size unknown: no box, the picture goes out at its own size.
        FitCase{"PixelsUnknown", Vga, {80, 24, 0, 0}, std::nullopt, {}, {}},
        FitCase{"HeightUnknown", Vga, {80, 24, 640, 0}, std::nullopt, {}, {}}),
    [](const testing::TestParamInfo<FitCase>& param) { return std::string(param.param.name); });

// A terminal's largest sixel picture (xterm's 1000 x 1000) bounds the box before the size is
// chosen: no enlargement past it, and a shrink to it where the window is larger still.
TEST(SixelSizeTest, TheTerminalsLimitBoundsTheBox) {
  const struct {
    Size picture, box, limit, size;
  } cases[] = {
      {Vga, {1573, 1180}, {1000, 1000}, {640, 480}},  // twice would be 1280 wide
      {Vga, {1573, 1180}, {0, 0}, {1280, 960}},       // no limit told
      {Vga, {1573, 1180}, {4096, 4096}, {1280, 960}},
      {Vga, {1960, 1470}, {2000, 1000}, {1280, 960}},  // three times would be 1440 high
      {Vga, {613, 460}, {1000, 1000}, {613, 460}},
      {Ega, {1080, 590}, {800, 480}, {640, 350}},
      {Vga, {1000, 750}, {600, 400}, {533, 400}},  // a limit below the picture shrinks it
      // A window that claims 60000 x 60000 pixels: no more than LargestSixel without a limit.
      {Vga, {60000, 45000}, {0, 0}, {3840, 2880}},
      {Ega, {60000, 32812}, {0, 0}, {3840, 2100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display::SixelSize(c.picture, c.box, c.limit), c.size)
        << c.box.width << "x" << c.box.height << " within " << c.limit.width << "x"
        << c.limit.height;
  }
}

// Over many windows: the box fits the window less its last row, fills it along one side, and keeps
// the picture's shape to within the rounding of one pixel.
TEST(BoxTest, FitsFillsOneSideAndKeepsTheShape) {
  for (const Size picture : {Vga, Ega}) {
    for (int columns = 1; columns <= 300; columns += 7) {
      for (int rows = 2; rows <= 100; rows += 3) {
        for (const Size cell : {Size{6, 13}, Size{8, 16}, Size{10, 20}, Size{7, 15}}) {
          const WindowSize window{columns, rows, columns * cell.width, rows * cell.height};
          const std::optional<Size> box = display::PictureBox(picture, window);
          ASSERT_TRUE(box);
          const int usable = (rows - 1) * cell.height;
          SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
          EXPECT_LE(box->width, window.pixelWidth);
          EXPECT_LE(box->height, usable);
          EXPECT_TRUE(box->width == window.pixelWidth || box->height == usable);
          // width / height against the picture's, cross-multiplied: within one pixel of either.
          const long error =
              std::labs(long{box->width} * picture.height - long{box->height} * picture.width);
          EXPECT_LT(error, std::max(picture.width, picture.height));
          const Size cells = display::BoxCells(*box, window);
          EXPECT_GE(cells.width, 1);
          EXPECT_LE(cells.width, columns);
          EXPECT_GE(cells.height, 1);
          EXPECT_LE(cells.height, rows - 1);
        }
      }
    }
  }
}

}  // namespace
