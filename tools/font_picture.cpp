// Draws every glyph of the 8x8 font with its code point, in rows of 16, on an in-memory screen and
// writes it as a PNG at twice the size, so that the README can show the font.
#include <cstdio>
#include <fstream>

#include "display/display.h"
#include "graphics/driver_file.h"
#include "graphics/font.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "term/colors.h"
#include "term/utf8.h"

namespace {

constexpr int Columns = 16;
constexpr int CellWidth = 52;  // "04E9", a gap, the glyph on its grey square, a gap
constexpr int CellHeight = 14;
constexpr int Margin = 6;
constexpr int Scale = 2;

graphics::Screen Enlarged(const graphics::Screen& screen) {
  graphics::Screen big(screen.width * Scale, screen.height * Scale);
  for (int y = 0; y < big.height; ++y) {
    for (int x = 0; x < big.width; ++x) big.Set(x, y, screen.At(x / Scale, y / Scale));
  }
  return big;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  const auto glyphs = graphics::FontGlyphs();
  const int rows = static_cast<int>((glyphs.size() + Columns - 1) / Columns);
  graphics::Screen screen(2 * Margin + Columns * CellWidth, 2 * Margin + rows * CellHeight,
                          term::Color::White);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const int x = Margin + static_cast<int>(i % Columns) * CellWidth;
    const int y = Margin + static_cast<int>(i / Columns) * CellHeight;
    char label[8];
    std::snprintf(label, sizeof label, "%04X", static_cast<unsigned>(glyphs[i].codePoint));
    graphics::DrawText(screen, x, y + 2, label, term::Color::DarkGray,
                       display::HorizontalJustify::Left, display::VerticalJustify::Top);
    const int glyphX = x + 38;
    graphics::DrawRectangle(screen, glyphX - 2, y, glyphX + 9, y + 11, term::Color::LightGray);
    graphics::FloodFill(screen, glyphX, y + 1, term::Color::LightGray, term::Color::LightGray);
    graphics::DrawText(screen, glyphX, y + 2, term::EncodeUtf8(glyphs[i].codePoint),
                       term::Color::Black, display::HorizontalJustify::Left,
                       display::VerticalJustify::Top);
  }
  std::ofstream(argv[1], std::ios::binary)
      << display::EncodePng(Enlarged(screen), graphics::DriverPalette());
  return 0;
}
