/*
 * Draws the pie sector by sector with each product's name beside it. DrawSlicesAndLabels carries a
 * running start angle through the slots: PieSlice and PlaceLabel both work from it and the slot's
 * angle, and the sector's end becomes the next start. The walk stops at the first unused slot, so
 * a used slot after a gap would not be drawn.
 */
#include "chart/slices_and_labels.h"

#include <cmath>

#include "chart/wrapping.h"
#include "graphics/angles.h"
#include "graphics/graph.h"

namespace chart {

namespace {

constexpr std::uint16_t LabelColor = term::Color::White;

// Nearest whole number, halves away from zero.
std::int64_t RoundHalfAway(double value) { return static_cast<std::int64_t>(std::round(value)); }

}  // namespace

LabelPlacement PlaceLabel(std::int16_t cx, std::int16_t cy, std::int16_t startAngle,
                          std::int32_t sliceAngle) {
  // Counting in half degrees keeps the middle a whole number: start 90 and slice 45 give 225,
  // which is 112.5 degrees.
  const std::int64_t halfDegrees = 2 * std::int64_t{startAngle} + sliceAngle;
  const double mid = static_cast<double>(halfDegrees) / 2.0;
  const graphics::CosAndSin direction = graphics::HalfDegreeCosSin(halfDegrees);
  LabelPlacement label;
  label.x = Low16(cx + RoundHalfAway(LabelRadius * direction.cos));
  // Screen rows grow downwards, so the sine is subtracted. At 240 degrees the anchor is 55 left of
  // the centre and 95 below it.
  label.y = Low16(cy - RoundHalfAway(LabelRadius * direction.sin));
  // On the left half of the pie the label ends at its anchor; elsewhere, 90 and 270 included, it
  // starts there.
  label.horizontal = (mid > 90 && mid < 270) ? graphics::RightText : graphics::LeftText;
  return label;
}

void DrawSlicesAndLabels(const entry::ProductTable& table, const SliceAngle& angles) {
  const std::int16_t cx = static_cast<std::int16_t>(graphics::GetMaxX() / 2);
  const std::int16_t cy = static_cast<std::int16_t>(graphics::GetMaxY() / 2);
  std::int16_t startAngle = 0;
  for (std::size_t i = 0; i < table.size() && table[i].Used; ++i) {
    graphics::SetFillStyle(graphics::SolidFill, SliceColors[i]);
    graphics::PieSlice(cx, cy, startAngle, Low16(std::int64_t{startAngle} + angles[i]),
                       SliceRadius);
    const LabelPlacement label = PlaceLabel(cx, cy, startAngle, angles[i]);
    graphics::SetTextJustify(label.horizontal, graphics::BottomText);
    graphics::SetColor(LabelColor);
    graphics::OutTextXY(label.x, label.y, table[i].Name);
    startAngle = Low16(std::int64_t{startAngle} + angles[i]);
  }
}

}  // namespace chart
