// Draws the README's example chart on an in-memory VGA screen and writes it as a PNG.
#include <cstdio>
#include <fstream>

#include "chart/price_chart.h"
#include "display/display.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "tools/sample_products.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  graphics::StartOffscreenGraph(graphics::VGA, graphics::VGAHi);
  chart::DrawChart(
      SampleTable({{"Nan", "10"}, {"Sut", "20"}, {"Et", "35.5"}, {"Alma", "12"}, {"Shai", "8"}}));
  std::ofstream(argv[1], std::ios::binary)
      << display::EncodePng(graphics::GraphScreen(), graphics::DriverPalette());
  return 0;
}
