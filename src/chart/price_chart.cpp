#include "chart/price_chart.h"

#include "chart/slice_angles.h"
#include "chart/slices_and_labels.h"
#include "graphics/graph.h"
#include "runtime/errors.h"
#include "runtime/text_io.h"
#include "term/console.h"

namespace {
constexpr std::string_view DriverPath;  // empty: the current folder
constexpr std::int16_t TitleX = 10;
constexpr std::int16_t TitleY = 10;
}  // namespace

void DrawChart(const ProductTable& table) {
  SetColor(FrameColor);
  Rectangle(0, 0, GetMaxX(), GetMaxY());
  SetFillStyle(ChartBackground.pattern, ChartBackground.color);
  FloodFill(1, 1, FrameColor);
  SetColor(TitleColor);
  OutTextXY(TitleX, TitleY, ChartTitle);
  const SliceAngle angles = ComputeSliceAngles(table);
  DrawSlicesAndLabels(table, angles);
}

void DrawPriceChart(const ProductTable& table) {
  std::int16_t driver = Detect;
  std::int16_t mode = 0;
  InitGraph(driver, mode, DriverPath);
  if (GraphResult() != grOk) {
    WriteLine(DriverMissingMessage);
    CheckIo(ErrorAt::DriverMissingLine);
  } else {
    DrawChart(table);
    ReadKey();
  }
  CloseGraph();
}
