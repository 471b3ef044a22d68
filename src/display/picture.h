// What the display is given to show: indexed pixels and the 16-colour palette they index.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, 16>;

// A view of indexed pixels, row by row, one colour number (0..15) per pixel. It is made from any
// pixel buffer with width, height and pixels members (the graphics screen), so that the display
// needs nothing else of the graphics module.
struct IndexedPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;

  IndexedPixels() = default;
  template <class Buffer>
  IndexedPixels(const Buffer& buffer)  // NOLINT(google-explicit-constructor): a view, like span
      : width(buffer.width), height(buffer.height), pixels(buffer.pixels) {}
};

}  // namespace platform
