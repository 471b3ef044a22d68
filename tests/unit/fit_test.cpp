// Where a picture goes in the window: the box of its shape, the size a pixel picture is shown at
// and the row below it, for a table of windows, cell shapes and the two modes; and the box's
// promises over many windows.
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
  Size shown;  // unused without a box
  int row;     // for console text below the shown picture; unused without a box
};

class FitTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitTest, BoxShownSizeAndTheRowBelow) {
  const FitCase& c = GetParam();
  const std::optional<Size> box = display::PictureBox(c.picture, c.window);
  ASSERT_EQ(box, c.box);
  if (!box) return;
  const Size shown = display::ShownSize(c.picture, *box);
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(display::RowBelow(shown.height, c.window), c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FitTest,
    testing::Values(
        // xterm's 80 x 24 window of 6 x 13 cells: 23 rows of 13 are 299 pixels high.
        FitCase{"Vga80x24Cells6x13", Vga, {80, 24, 480, 312}, Size{398, 299}, {398, 299}, 24},
        FitCase{"Ega80x24Cells6x13", Ega, {80, 24, 480, 312}, Size{480, 262}, {480, 262}, 22},
        // Wide cells: the height limits, and the width follows.
        FitCase{"Vga80x24Cells10x20", Vga, {80, 24, 800, 480}, Size{613, 460}, {613, 460}, 24},
        // The window the EGA mode is chosen for: the picture fits as it is.
        FitCase{"Ega80x24Cells8x18", Ega, {80, 24, 640, 432}, Size{640, 350}, {640, 350}, 21},
        // Larger, but not twice: at its own size.
        FitCase{"Vga100x40Cells10x20", Vga, {100, 40, 1000, 800}, Size{1000, 750}, {640, 480}, 25},
        FitCase{"Ega120x40Cells9x19", Ega, {120, 40, 1080, 760}, Size{1080, 590}, {640, 350}, 20},
        // Twice and three times: whole factors.
        FitCase{
            "Vga200x60Cells10x20", Vga, {200, 60, 2000, 1200}, Size{1573, 1180}, {1280, 960}, 49},
        FitCase{
            "Vga200x50Cells10x30", Vga, {200, 50, 2000, 1500}, Size{1960, 1470}, {1920, 1440}, 49},
        // Tall and narrow: the width limits.
        FitCase{"Vga40x50Cells8x16", Vga, {40, 50, 320, 800}, Size{320, 240}, {320, 240}, 16},
        // One row has none to spare.
        FitCase{"Vga80x1Cells8x16", Vga, {80, 1, 640, 16}, Size{21, 16}, {21, 16}, 1},
        // The pixel size unknown: no box, the picture goes out at its own size.
        FitCase{"PixelsUnknown", Vga, {80, 24, 0, 0}, std::nullopt, {}, {}},
        FitCase{"HeightUnknown", Vga, {80, 24, 640, 0}, std::nullopt, {}, {}}),
    [](const testing::TestParamInfo<FitCase>& param) { return std::string(param.param.name); });

// The text area, in whole cells: the tty's pixels divided by its cells and rounded down (xterm
// counts its border in), or the cell the terminal reported; any number a tty or a reply gives is
// bounded, so that nothing overflows.
TEST(TextAreaTest, WholeCellsOfTheTtyOrOfTheReport) {
  const struct {
    WindowSize window;
    display::CellPixels reported;
    WindowSize area;
  } cases[] = {
      {{80, 24, 484, 316}, {}, {80, 24, 480, 312}},  // xterm's 6 x 13 cells and its border
      {{80, 24, 480, 312}, {}, {80, 24, 480, 312}},
      {{80, 24, 0, 0}, {9, 20}, {80, 24, 720, 480}},      // VTE: the cell it reported
      {{80, 24, 484, 316}, {9, 20}, {80, 24, 480, 312}},  // the tty first
      {{80, 24, 0, 0}, {}, {80, 24, 0, 0}},               // nothing tells it
      {{80, 24, 40, 316}, {}, {80, 24, 0, 0}},            // cells narrower than a pixel
      {{80, 24, 640, 0}, {9, 20}, {80, 24, 720, 480}},    // half a pixel size: the report's
      {{30000, 100, 0, 0}, {99999, 99999}, {30000, 100, 30000 * 4096, 100 * 4096}},
      {{46341, 46341, 0, 0}, {46341, 46341}, {46341, 46341, 46341 * 4096, 46341 * 4096}},
      {{65535, 65535, 65535, 65535}, {}, {65535, 65535, 65535, 65535}},
  };
  for (const auto& c : cases) {
    const WindowSize area = display::TextArea(c.window, c.reported);
    EXPECT_EQ(area.columns, c.area.columns);
    EXPECT_EQ(area.rows, c.area.rows);
    EXPECT_EQ(area.pixelWidth, c.area.pixelWidth)
        << c.window.pixelWidth << "x" << c.window.pixelHeight;
    EXPECT_EQ(area.pixelHeight, c.area.pixelHeight)
        << c.window.pixelWidth << "x" << c.window.pixelHeight;
  }
}

// A terminal's largest sixel picture (xterm's 1000 x 1000) bounds the box before the size is
// chosen: no enlargement past it, and a shrink to it where the window is larger still.
TEST(ShownSizeTest, TheTerminalsLimitBoundsTheBox) {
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
      {Vga, {640, 400}, {0, 0}, {640, 400}},       // as wide as the picture but lower: shrunk
      {Vga, {600, 480}, {0, 0}, {600, 480}},       // as high but narrower: shrunk
      // A window that claims 60000 x 60000 pixels: no more than LargestPicture without a limit.
      {Vga, {60000, 45000}, {0, 0}, {3840, 2880}},
      {Ega, {60000, 32812}, {0, 0}, {3840, 2100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display::ShownSize(c.picture, c.box, c.limit), c.size)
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
          // Shown at that size, or at its own or a whole multiple when the box holds it, with a row
          // below it for console text.
          const Size shown = display::ShownSize(picture, *box);
          EXPECT_LE(shown.width, box->width);
          EXPECT_LE(shown.height, box->height);
          if (shown != *box) {
            EXPECT_EQ(shown.width % picture.width, 0);
          }
          const int row = display::RowBelow(shown.height, window);
          EXPECT_GT((row - 1) * cell.height, shown.height - cell.height);
          EXPECT_LE(row, rows);
        }
      }
    }
  }
}

}  // namespace
