// The pie's start angles and label anchors are 16-bit, as the graphics calls take them: cut to
// the low 16 bits from 64-bit arithmetic, where nothing overflows, so no input reaches undefined
// behaviour.
#pragma once

#include <cstdint>

namespace chart {

inline std::int16_t Low16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace chart
