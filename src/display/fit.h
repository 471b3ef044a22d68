// Where a picture goes in the window: the window's text area in pixels, the box a picture fills,
// the size a pixel picture (sixel, kitty, iTerm2) is made and shown at, so that no terminal scales
// it, and the row below it. Pure arithmetic. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/fit.h is internal to the display module"
#endif

#include <optional>

#include "display/display.h"
#include "term/terminal.h"

namespace display {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The window with its text area's size in pixels in place of the tty's: columns x the cell width
// by rows x the cell height, the cell size being the tty's pixels divided by its cells, rounded
// down (xterm counts its border in), or else the cell size the terminal reported. Unknown (zero)
// when neither tells it. Cells are believed up to LargestCell pixels a side.
inline constexpr int LargestCell = 4096;
term::WindowSize TextArea(term::WindowSize window, CellPixels reportedCell);

// The largest box of the picture's shape that fits the window less its last text row (where the
// cursor and any message go), in pixels: each side rounded down, so it always fits. nullopt when
// the window does not tell its pixel size (or its width, rows or the picture are empty).
std::optional<Size> PictureBox(Size picture, const term::WindowSize& window);

// The largest picture sent when the terminal gives no limit of its own: a window may claim any
// pixel size (60000 x 60000), and a picture scaled to that would take gigabytes and seconds.
inline constexpr Size LargestPicture = {4096, 4096};

// The size a pixel picture is shown at, the program scaling it itself so that no terminal scales
// it by a fraction: the box when that is smaller than the picture; a whole multiple of the picture
// when the box holds it at least twice, so that every pixel grows alike and stays crisp; otherwise
// the picture's own size. The terminal's limit (nonzero), or else LargestPicture, bounds the box
// first.
Size ShownSize(Size picture, Size box, Size limit = {});
// The size a pixel picture is shown at in the window: ShownSize in its PictureBox, or the
// picture's own size where the window does not tell its pixels.
Size ShownSizeIn(Size picture, const term::WindowSize& window, Size limit = {});

// The row (1-based) for console text after a picture of this height at the top-left corner: the
// first row below it, or the last row when the window does not tell its pixel size or the picture
// is taller.
int RowBelow(int pictureHeight, const term::WindowSize& window);

}  // namespace display
