#include "chart/price_chart.h"

#include "chart/slice_angles.h"
#include "chart/slices_and_labels.h"
#include "graphics/graph.h"
#include "runtime/errors.h"
#include "runtime/text_io.h"
#include "term/console.h"

namespace chart {

namespace {
constexpr std::string_view DriverPath;  // empty: the current folder
constexpr std::int16_t TitleX = 10;
constexpr std::int16_t TitleY = 10;
// Whether the graphics start draws the background (PrepareChartScreen).
bool BackgroundIsPrelude = false;

// What every chart has, whatever its products: the frame, the background and the title.
void DrawChartBackground() {
  graphics::SetColor(FrameColor);
  graphics::Rectangle(0, 0, graphics::GetMaxX(), graphics::GetMaxY());
  graphics::SetFillStyle(ChartBackground.pattern, ChartBackground.color);
  graphics::FloodFill(1, 1, FrameColor);
  graphics::SetColor(TitleColor);
  graphics::OutTextXY(TitleX, TitleY, ChartTitle);
}

void DrawChartProducts(const entry::ProductTable& table) {
  const SliceAngle angles = ComputeSliceAngles(table);
  DrawSlicesAndLabels(table, angles);
}

// The products of the chart that may come next (ExpectChart), drawn ahead.
entry::ProductTable AheadTable;

void DrawAheadProducts() { DrawChartProducts(AheadTable); }

// Whether two tables give the same chart: the same products with the same names and prices.
bool SameChart(const entry::ProductTable& a, const entry::ProductTable& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Used != b[i].Used) return false;
    if (a[i].Used && (a[i].Name != b[i].Name || !(a[i].Price == b[i].Price))) return false;
  }
  return true;
}

}  // namespace

void DrawChart(const entry::ProductTable& table) {
  DrawChartBackground();
  DrawChartProducts(table);
}

// The background is the graphics start's prelude: drawn during the dialogue on the screen made
// ahead, or by the start itself.
void PrepareChartScreen() {
  graphics::PrepareGraph(DrawChartBackground);
  BackgroundIsPrelude = true;
}

void ExpectChart(const entry::ProductTable& table) {
  AheadTable = table;
  // A table whose angles stop with an error is drawn only after the last Enter, which stops there.
  graphics::ExpectDrawing(SliceAnglesComputable(table) ? DrawAheadProducts : nullptr);
}

void DrawPriceChart(const entry::ProductTable& table) {
  if (!SameChart(table, AheadTable)) graphics::ExpectDrawing(nullptr);
  std::int16_t driver = graphics::Detect;
  std::int16_t mode = 0;
  graphics::InitGraph(driver, mode, DriverPath);
  if (graphics::GraphResult() != graphics::grOk) {
    runtime::WriteLine(DriverMissingMessage);
    runtime::CheckIo(runtime::ErrorAt::DriverMissingLine);
  } else {
    if (!BackgroundIsPrelude) DrawChartBackground();
    if (!graphics::ExpectedDrawn()) DrawChartProducts(table);
    term::ReadKey();
  }
  graphics::CloseGraph();
}

}  // namespace chart
