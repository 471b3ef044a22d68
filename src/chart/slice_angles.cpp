#include "chart/slice_angles.h"

#include "chart/wrapping.h"
#include "runtime/errors.h"
#include "runtime/run_error.h"

namespace chart {

namespace {

// The used slots are exactly slots 1..n.
std::size_t UsedCount(const entry::ProductTable& table) {
  std::size_t count = 0;
  while (count < table.size() && table[count].Used) ++count;
  return count;
}

}  // namespace

SliceAngle ComputeSliceAngles(const entry::ProductTable& table) {
  SliceAngle angles{};
  const std::size_t count = UsedCount(table);
  if (count == 0) return angles;

  std::array<std::int32_t, entry::MaxProducts> rounded{};
  std::int16_t priceSum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto price = runtime::RoundToInt32(table[i].Price);
    if (!price) runtime::RunError(runtime::FloatingPointError, runtime::ErrorAt::RoundingPrices);
    rounded[i] = *price;
    priceSum = Low16(Low32(std::int64_t{priceSum} + *price));
  }

  std::int16_t angleTotal = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t scaled = Low32(std::int64_t{rounded[i]} * 360);
    if (priceSum == 0) runtime::RunError(runtime::DivisionByZero, runtime::ErrorAt::DividingBySum);
    // Truncates toward zero; the one quotient beyond 32 bits (-2^31 div -1) wraps like the rest.
    angles[i] = Low32(std::int64_t{scaled} / priceSum);
    angleTotal = Low16(std::int64_t{angleTotal} + angles[i]);
  }

  const std::int16_t remainder = Low16(360 - std::int64_t{angleTotal});
  angles[count - 1] = Low32(std::int64_t{angles[count - 1]} + remainder);
  return angles;
}

}  // namespace chart
