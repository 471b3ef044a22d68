/*
 * Looks tabled angles up and computes the others, so a caller need not keep its angle in range.
 */
#include "graphics/angles.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace graphics {
namespace {

constexpr std::array<CosAndSin, TabledHalfDegrees> Table = {{
#include "angle_table.inc"
}};

}  // namespace

CosAndSin HalfDegreeCosSin(std::int64_t halfDegrees) {
  // Index 1080 is the last entry; negatives and 1081 upward are computed.
  if (halfDegrees >= 0 && halfDegrees < TabledHalfDegrees)
    return Table[static_cast<std::size_t>(halfDegrees)];
  const double radians = HalfDegreesToRadians(halfDegrees);
  return {std::cos(radians), std::sin(radians)};
}

}  // namespace graphics
