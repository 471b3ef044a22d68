// The numbers the raster operations compute in: 64-bit integers, every coordinate first saturated
// to +-2^24 and every radius to 0..2^20, far beyond any screen, so that none of their arithmetic
// can overflow, and for the 16-bit values of the graphics calls nothing changes. Internal to the
// graphics module.
#pragma once
#ifndef PRICECHART_GRAPHICS_INTERNALS
#error "graphics/coordinates.h is internal to the graphics module"
#endif

#include <algorithm>
#include <cstdint>

namespace graphics {

using Int = std::int64_t;

inline constexpr Int CoordinateLimit = Int{1} << 24;
inline constexpr Int RadiusLimit = Int{1} << 20;

inline Int Saturate(long value) {
  return std::clamp<Int>(value, -CoordinateLimit, CoordinateLimit);
}
inline Int SaturateRadius(long value) { return std::clamp<Int>(value, 0, RadiusLimit); }

}  // namespace graphics
