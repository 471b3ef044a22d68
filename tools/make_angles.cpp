// Build-time generator of the cosines and sines the chart takes most: those of every half degree
// from 0 to 540, as std::cos and std::sin give them for (n / 2.0) * pi / 180 on the build machine.
//
//   make_angles <angle_table.inc>
//
// The output is the body of a C++ array of {cosine, sine} pairs, one line per half degree, as
// exact hexadecimal floating-point literals: the program then reads the very values it would
// compute, without running the library's sine, whose code and tables would be mapped in as the
// chart is drawn.
#include <cmath>
#include <cstdio>

#include "graphics/angles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_angles <angle_table.inc>\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by tools/make_angles.cpp: {cos, sin} of n / 2 degrees, n = 0..%d.\n",
               graphics::TabledHalfDegrees - 1);
  for (int n = 0; n < graphics::TabledHalfDegrees; ++n) {
    const double radians = graphics::HalfDegreesToRadians(n);
    std::fprintf(out, "{%a, %a},\n", std::cos(radians), std::sin(radians));
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
