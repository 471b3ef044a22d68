// The drawing calls over the in-memory screen, the off-screen start and the close.
//
// Choices for values outside the calls' defined ranges:
// - colour numbers (SetColor, SetFillStyle, FloodFill's border) keep their low 4 bits;
// - SetFillStyle with a pattern other than EmptyFill and SolidFill fills solid in the given colour
//   and sets grError; EmptyFill fills in the background colour 0;
// - SetTextJustify with a value above 2 changes nothing and sets grError;
// - every call before a successful start does nothing, gives 0 and sets grNoInitGraph.
#include <new>
#include <utility>

#include "display/presenter.h"
#include "graphics/graph_state.h"
#include "term/colors.h"

namespace graphics {

GraphState& Graph() {
  static GraphState state;
  return state;
}

// Ends open graphics: the terminal goes back to text, then the screen's memory is given back.
void ReleaseGraph() {
  GraphState& g = Graph();
  if (!g.open) return;
  display::EndPresenting();
  const std::int16_t result = g.result;
  g = GraphState{};
  g.result = result;
}

void SetGraphResult(std::int16_t result) { Graph().result = result; }

std::int16_t TakeGraphResult() { return std::exchange(Graph().result, grOk); }

std::int16_t OpenGraph(const DriverMode& mode, const display::Palette& palette, Screen ready) {
  Screen blank;
  if (!ready.pixels.empty() && ready.width == mode.width && ready.height == mode.height) {
    blank = std::move(ready);
  } else {
    ready = Screen();  // given back before a new one is made
    try {
      blank = Screen(mode.width, mode.height, 0);
    } catch (const std::bad_alloc&) {
      return grNoLoadMem;
    }
  }
  ReleaseGraph();
  GraphState& g = Graph();
  g.open = true;
  g.screen = std::move(blank);
  g.screen.palette = palette;
  g.aspect = mode.aspect;
  g.maxColor = static_cast<std::uint16_t>(mode.colors - 1u);
  g.color = term::ColorNumber(g.maxColor);
  g.fillPattern = SolidFill;
  g.fillColor = g.color;
  g.horizontal = display::HorizontalJustify::Left;
  g.vertical = display::VerticalJustify::Top;
  return grOk;
}

namespace {

// True while graphics are open; otherwise records grNoInitGraph.
bool Ready() {
  if (Graph().open) return true;
  SetGraphResult(grNoInitGraph);
  return false;
}

}  // namespace

std::int16_t GraphResult() { return TakeGraphResult(); }

std::int16_t GetMaxX() {
  if (!Ready()) return 0;
  return static_cast<std::int16_t>(Graph().screen.width - 1);
}
std::int16_t GetMaxY() {
  if (!Ready()) return 0;
  return static_cast<std::int16_t>(Graph().screen.height - 1);
}
std::uint16_t GetMaxColor() { return Ready() ? Graph().maxColor : 0; }

std::uint16_t GetColor() { return Ready() ? Graph().color : 0; }
std::uint16_t GetBkColor() {
  Ready();
  return 0;  // the background stays black
}

ViewPortType GetViewSettings() {
  if (!Ready()) return {};
  return {0, 0, GetMaxX(), GetMaxY(), true};
}

FillSettingsType GetFillSettings() {
  if (!Ready()) return {};
  return {Graph().fillPattern, Graph().fillColor};
}

TextSettingsType GetTextSettings() {
  if (!Ready()) return {};
  return {DefaultFont, HorizDir, 1, static_cast<std::uint16_t>(Graph().horizontal),
          static_cast<std::uint16_t>(Graph().vertical)};
}

LineSettingsType GetLineSettings() {
  if (!Ready()) return {};
  return {SolidLn, 0xFFFF, NormWidth};
}

std::int16_t GetX() {
  Ready();
  return 0;
}
std::int16_t GetY() {
  Ready();
  return 0;
}

void GetAspectRatio(std::uint16_t& xAsp, std::uint16_t& yAsp) {
  xAsp = Ready() ? Graph().aspect : 0;
  yAsp = Graph().open ? AspectDivisor : 0;
}

void SetColor(std::uint16_t color) {
  if (Ready()) Graph().color = term::ColorNumber(color);
}

void SetFillStyle(std::uint16_t pattern, std::uint16_t color) {
  if (!Ready()) return;
  GraphState& g = Graph();
  g.fillPattern = pattern;
  g.fillColor = term::ColorNumber(color);
  if (pattern != EmptyFill && pattern != SolidFill) SetGraphResult(grError);
}

void SetTextJustify(std::uint16_t horizontal, std::uint16_t vertical) {
  if (!Ready()) return;
  if (horizontal > RightText || vertical > TopText) {
    SetGraphResult(grError);
    return;
  }
  Graph().horizontal = static_cast<display::HorizontalJustify>(horizontal);
  Graph().vertical = static_cast<display::VerticalJustify>(vertical);
}

namespace {

std::uint8_t FillColorInForce() {
  const GraphState& g = Graph();
  return g.fillPattern == EmptyFill ? std::uint8_t{0} : g.fillColor;
}

}  // namespace

void Rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  if (!Ready()) return;
  GraphState& g = Graph();
  DrawRectangle(g.screen, x1, y1, x2, y2, g.color);
  display::ScreenChanged();
}

void FloodFill(std::int16_t x, std::int16_t y, std::uint16_t border) {
  if (!Ready()) return;
  GraphState& g = Graph();
  FloodFill(g.screen, x, y, term::ColorNumber(border), FillColorInForce());
  display::ScreenChanged();
}

void OutTextXY(std::int16_t x, std::int16_t y, std::string_view text) {
  if (!Ready()) return;
  GraphState& g = Graph();
  DrawText(g.screen, x, y, text, g.color, g.horizontal, g.vertical);
  display::ScreenChanged();
}

void PieSlice(std::int16_t x, std::int16_t y, std::int16_t startAngle, std::int16_t endAngle,
              std::uint16_t radius) {
  if (!Ready()) return;
  GraphState& g = Graph();
  const std::uint32_t yRadius = std::uint32_t{radius} * g.aspect / AspectDivisor;
  DrawPieSlice(g.screen, x, y, startAngle, endAngle, radius, static_cast<long>(yRadius),
               FillColorInForce(), g.color);
  display::ScreenChanged();
}

void CloseGraph() {
  if (!Graph().open) {
    SetGraphResult(grNoInitGraph);
    return;
  }
  ReleaseGraph();
}

void StartOffscreenGraph(std::int16_t driver, std::int16_t mode) {
  const DriverMode* chosen = FindDriverMode(BuiltInDriverData(), driver, mode);
  if (chosen == nullptr) {
    SetGraphResult(grInvalidMode);
    return;
  }
  SetGraphResult(OpenGraph(*chosen, DriverPalette()));
}

const Screen& GraphScreen() { return Graph().screen; }

}  // namespace graphics
