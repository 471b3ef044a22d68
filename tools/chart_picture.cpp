// Draws the README's example chart on an in-memory VGA screen and writes it as a PNG.
#include <cstdio>
#include <fstream>

#include "chart/price_chart.h"
#include "platform/display.h"
#include "platform/driver_file.h"
#include "platform/graph.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  ProductTable table{};
  const struct { const char* name; const char* price; } products[] = {
      {"Nan", "10"}, {"Sut", "20"}, {"Et", "35.5"}, {"Alma", "12"}, {"Shai", "8"}};
  std::size_t slot = 0;
  for (const auto& product : products) {
    table[slot].Used = true;
    table[slot].Name = product.name;
    table[slot].Price = *Real48FromText(product.price);
    ++slot;
  }
  StartOffscreenGraph(VGA, VGAHi);
  DrawChart(table);
  std::ofstream(argv[1], std::ios::binary) << platform::EncodePng(GraphScreen(), platform::DriverPalette());
  return 0;
}
