// The pie itself: one filled sector per used slot and the product's name beside it.
#pragma once

#include <cstdint>

#include "chart/slice_angles.h"
#include "entry/product_table.h"

inline constexpr std::uint16_t SliceRadius = 100;
inline constexpr int LabelRadius = 110;

void DrawSlicesAndLabels(ProductTable table, const SliceAngle& angles);
