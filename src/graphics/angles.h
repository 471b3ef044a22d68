// The cosine and sine of an angle given in half degrees, for the pie's arc points and the labels'
// anchors.
#pragma once

#include <cstdint>
#include <numbers>

namespace graphics {

// Half degrees 0..1080 (0 to 540 degrees: a start below 360 and a slice of up to 360, halved)
// come from a table made at build time with the library's own std::cos and std::sin; others are
// computed. Either way the values are those of std::cos and std::sin for HalfDegreesToRadians.
inline constexpr int TabledHalfDegrees = 1081;

constexpr double HalfDegreesToRadians(std::int64_t halfDegrees) {
  return static_cast<double>(halfDegrees) / 2.0 * std::numbers::pi / 180.0;
}

struct CosAndSin {
  double cos = 1.0;
  double sin = 0.0;
};
CosAndSin HalfDegreeCosSin(std::int64_t halfDegrees);

}  // namespace graphics
