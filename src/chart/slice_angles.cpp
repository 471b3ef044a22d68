#include "chart/slice_angles.h"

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

// The angles, or the run-time error (with its place) that computing them meets first.
struct AnglesOrError {
  SliceAngle angles{};
  int error = 0;  // 0: none
  runtime::ErrorPlace at{};
};

// The sum and the products are exact in 64 bits: ten shares of at most 2^31 - 1 add up to less
// than 2^35, and a share times 360 stays below 2^40. Where the rounded prices are 0 or more and
// add up to at most 32 767, this gives the very angles of the 16-bit sum and the 32-bit products,
// since nothing wraps there.
AnglesOrError SliceAnglesOf(const entry::ProductTable& table) {
  AnglesOrError result;
  SliceAngle& angles = result.angles;
  const std::size_t count = UsedCount(table);
  if (count == 0) return result;

  // A price that rounds below 0 takes no share: its slice is 0 degrees, and the remainder goes to
  // the last slot whose price rounds to 0 or more, so that a negative price never shows a slice.
  std::array<std::int64_t, entry::MaxProducts> shares{};
  std::int64_t priceSum = 0;
  std::size_t remainderSlot = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto price = runtime::RoundToInt32(table[i].Price);
    if (!price) return {{}, runtime::FloatingPointError, runtime::ErrorAt::RoundingPrices};
    if (*price < 0) continue;
    shares[i] = *price;
    priceSum += *price;
    remainderSlot = i;
  }
  if (priceSum == 0) return {{}, runtime::DivisionByZero, runtime::ErrorAt::DividingBySum};

  std::int64_t angleTotal = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // At most 360: a share is at most the sum. The division truncates the fraction away.
    angles[i] = static_cast<std::int32_t>(shares[i] * 360 / priceSum);
    angleTotal += angles[i];
  }
  angles[remainderSlot] += static_cast<std::int32_t>(360 - angleTotal);
  return result;
}

}  // namespace

SliceAngle ComputeSliceAngles(const entry::ProductTable& table) {
  const AnglesOrError result = SliceAnglesOf(table);
  if (result.error != 0) runtime::RunError(result.error, result.at);
  return result.angles;
}

bool SliceAnglesComputable(const entry::ProductTable& table) {
  return SliceAnglesOf(table).error == 0;
}

}  // namespace chart
