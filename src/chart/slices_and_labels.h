// The pie itself: one filled sector per used slot and the product's name beside it.
#pragma once

#include <array>
#include <cstdint>

#include "chart/slice_angles.h"
#include "entry/product_table.h"
#include "term/colors.h"

namespace chart {

inline constexpr std::uint16_t SliceRadius = 100;
inline constexpr int LabelRadius = 110;

// Fill colour by slot; slot 7 is black because light grey is the chart's background.
inline constexpr std::array<std::uint16_t, entry::MaxProducts> SliceColors = {
    term::Color::Blue,      term::Color::Green,     term::Color::Cyan,  term::Color::Red,
    term::Color::Magenta,   term::Color::Brown,     term::Color::Black, term::Color::DarkGray,
    term::Color::LightBlue, term::Color::LightGreen};

// Where a slice's label goes: its anchor just outside the pie at the middle of the slice, and the
// horizontal justification that keeps the text off the pie.
struct LabelPlacement {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t horizontal = 0;  // LeftText or RightText; vertically the bottom edge is at y
};
LabelPlacement PlaceLabel(std::int16_t cx, std::int16_t cy, std::int16_t startAngle,
                          std::int32_t sliceAngle);

void DrawSlicesAndLabels(const entry::ProductTable& table, const SliceAngle& angles);

}  // namespace chart
