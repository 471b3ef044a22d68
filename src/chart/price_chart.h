// The chart screen: graphics start, frame, background, title, the pie, a key, back to text.
#pragma once

#include <cstdint>
#include <string_view>

#include "entry/product_table.h"
#include "term/colors.h"

namespace chart {

inline constexpr std::string_view DriverMissingMessage = "EGAVGA.BGI file zhok";
inline constexpr std::string_view ChartTitle = "Bagasi boyinsha diagramma kuru";
inline constexpr std::uint16_t FrameColor = term::Color::Green;
inline constexpr std::uint16_t TitleColor = term::Color::Blue;

struct FillStyle {
  std::uint16_t pattern;
  std::uint16_t color;
};
inline constexpr FillStyle ChartBackground = {1, term::Color::LightGray};  // solid

// Draws the whole chart on open graphics: frame, background, title, then the slices and labels.
// Stops with a run-time error when the prices give no angles.
void DrawChart(const entry::ProductTable& table);

// Gets the chart's graphics start ready while the dialogue runs (graphics::PrepareGraph), so that
// after the last answer only the chart's own work is left: called once, at start-up. Shows nothing.
void PrepareChartScreen();
// The table whose chart may be asked for next (its products all typed in): while the program waits
// for the answer, its chart is drawn ahead on the screen made ready, with its first frame, so that
// DrawPriceChart of the same products has only to show it. Shows nothing.
void ExpectChart(const entry::ProductTable& table);

// Shows the chart of the table's products until a key is pressed. When graphics cannot start it
// only writes DriverMissingMessage on the console.
void DrawPriceChart(const entry::ProductTable& table);

}  // namespace chart
