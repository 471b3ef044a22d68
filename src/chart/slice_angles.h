// Prices to whole-degree slice angles that add up to 360, the remainder on the last product whose
// price rounds to 0 or more.
#pragma once

#include <array>
#include <cstdint>

#include "entry/product_table.h"

namespace chart {

// One angle per slot, indexed by slot number - 1; only the used slots' entries are set.
using SliceAngle = std::array<std::int32_t, entry::MaxProducts>;

// Each slot's angle is its rounded price's share of the sum of those that are 0 or more; a price
// that rounds below 0 takes none. Stops with run-time error 207 when a price does not round into
// 32 bits, and with 200 when no price has a share (their sum is 0).
SliceAngle ComputeSliceAngles(const entry::ProductTable& table);
// Whether ComputeSliceAngles gives the table's angles rather than stopping with an error.
bool SliceAnglesComputable(const entry::ProductTable& table);

}  // namespace chart
