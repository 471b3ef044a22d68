// Writes the graphics driver file EGAVGA.BGI from the program's built-in driver data.
#include <cstdio>

#include "graphics/driver_file.h"

// Encodes the built-in driver data in memory, then writes it in one call; wrong usage exits with
// 2, a file error with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT/EGAVGA.BGI\n", argv[0]);
    return 2;
  }
  const graphics::DriverFileBytes bytes = graphics::EncodeDriverFile(graphics::BuiltInDriverData());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Closing comes first in the condition so that it happens even after a short write; buffered
  // bytes may fail only here.
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "%s: write failed\n", argv[1]);
    // A truncated driver file must not stay behind.
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
