// Failure places reported by the run-time error stop, as routine:step. The README lists them.
#pragma once

#include "runtime/run_error.h"

namespace Routine {
inline constexpr std::uint16_t ProgramFlow = 1;
inline constexpr std::uint16_t AddProduct = 2;
inline constexpr std::uint16_t DrawPriceChart = 3;
inline constexpr std::uint16_t ComputeSliceAngles = 4;
}  // namespace Routine
