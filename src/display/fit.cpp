#include "display/fit.h"

#include <algorithm>
#include <cmath>

namespace display {

namespace {

// The largest box of the picture's shape within width x height, each side rounded down.
Size Fit(Size picture, long width, long height) {
  // Whichever side runs out first sets the scale; the other follows it.
  if (width * picture.height <= height * picture.width)
    return Size{static_cast<int>(width),
                static_cast<int>(std::max(1L, width * picture.height / picture.width))};
  return Size{static_cast<int>(std::max(1L, height * picture.width / picture.height)),
              static_cast<int>(height)};
}

}  // namespace

std::optional<Size> PictureBox(Size picture, const term::WindowSize& window) {
  if (window.pixelWidth <= 0 || window.pixelHeight <= 0 || window.rows <= 0 || picture.width <= 0 ||
      picture.height <= 0)
    return std::nullopt;
  // A window of one row has no row to spare.
  const long height = window.rows > 1 ? long{window.pixelHeight} * (window.rows - 1) / window.rows
                                      : window.pixelHeight;
  return Fit(picture, window.pixelWidth, height);
}

Size SixelSize(Size picture, Size box, Size limit) {
  if (limit.width <= 0 || limit.height <= 0) limit = LargestSixel;
  if (box.width > limit.width || box.height > limit.height)
    box = Fit(picture, std::min(box.width, limit.width), std::min(box.height, limit.height));
  if (box.width < picture.width || box.height < picture.height) return box;
  const int factor = std::min(box.width / picture.width, box.height / picture.height);
  return factor >= 2 ? Size{picture.width * factor, picture.height * factor} : picture;
}

int RowBelow(int pictureHeight, const term::WindowSize& window) {
  int row = std::max(window.rows, 1);
  if (window.pixelHeight > 0 && window.rows > 0) {
    const int cellHeight = std::max(1, window.pixelHeight / window.rows);
    row = std::min(row, (pictureHeight + cellHeight - 1) / cellHeight + 1);
  }
  return row;
}

Size BoxCells(Size box, const term::WindowSize& window) {
  const int usableRows = std::max(1, window.rows - 1);
  const double cellWidth = static_cast<double>(window.pixelWidth) / std::max(1, window.columns);
  const double cellHeight = static_cast<double>(window.pixelHeight) / std::max(1, window.rows);
  const auto cells = [](int pixels, double cell, int most) {
    return std::clamp(static_cast<int>(std::lround(pixels / cell)), 1, std::max(1, most));
  };
  return {cells(box.width, cellWidth, window.columns), cells(box.height, cellHeight, usableRows)};
}

}  // namespace display
