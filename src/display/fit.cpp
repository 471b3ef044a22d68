#include "display/fit.h"

#include <algorithm>
#include <limits>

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

term::WindowSize TextArea(term::WindowSize window, CellPixels reportedCell) {
  CellPixels cell = reportedCell;
  if (window.pixelWidth > 0 && window.pixelHeight > 0 && window.columns > 0 && window.rows > 0)
    cell = {window.pixelWidth / window.columns, window.pixelHeight / window.rows};
  window.pixelWidth = 0;
  window.pixelHeight = 0;
  if (cell.width <= 0 || cell.height <= 0 || window.columns <= 0 || window.rows <= 0) return window;
  // In 64 bits, then bounded: columns and cells may each be as large as a reply or the tty says.
  const auto side = [](int cells, int pixels) {
    const long long area = static_cast<long long>(cells) * std::min(pixels, LargestCell);
    return static_cast<int>(std::min<long long>(area, std::numeric_limits<int>::max()));
  };
  window.pixelWidth = side(window.columns, cell.width);
  window.pixelHeight = side(window.rows, cell.height);
  return window;
}

std::optional<Size> PictureBox(Size picture, const term::WindowSize& window) {
  if (window.pixelWidth <= 0 || window.pixelHeight <= 0 || window.rows <= 0 || picture.width <= 0 ||
      picture.height <= 0)
    return std::nullopt;
  // A window of one row has no row to spare.
  const long height = window.rows > 1 ? long{window.pixelHeight} * (window.rows - 1) / window.rows
                                      : window.pixelHeight;
  return Fit(picture, window.pixelWidth, height);
}

Size ShownSize(Size picture, Size box, Size limit) {
  if (limit.width <= 0 || limit.height <= 0) limit = LargestPicture;
  if (box.width > limit.width || box.height > limit.height)
    box = Fit(picture, std::min(box.width, limit.width), std::min(box.height, limit.height));
  if (box.width < picture.width || box.height < picture.height) return box;
  const int factor = std::min(box.width / picture.width, box.height / picture.height);
  return factor >= 2 ? Size{picture.width * factor, picture.height * factor} : picture;
}

Size ShownSizeIn(Size picture, const term::WindowSize& window, Size limit) {
  const std::optional<Size> box = PictureBox(picture, window);
  return box ? ShownSize(picture, *box, limit) : picture;
}

int RowBelow(int pictureHeight, const term::WindowSize& window) {
  int row = std::max(window.rows, 1);
  if (window.pixelHeight > 0 && window.rows > 0) {
    const int cellHeight = std::max(1, window.pixelHeight / window.rows);
    row = std::min(row, (pictureHeight + cellHeight - 1) / cellHeight + 1);
  }
  return row;
}

}  // namespace display
