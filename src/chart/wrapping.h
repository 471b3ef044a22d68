// The chart's arithmetic keeps the low 16 or 32 bits of its sums and products. It is done in 64
// bits, where nothing overflows, and then cut, so no input reaches undefined behaviour.
#pragma once

#include <cstdint>

namespace chart {

inline std::int16_t Low16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

inline std::int32_t Low32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace chart
