// The graphics interface's state, shared by graph.cpp (the drawing calls, the off-screen start and
// the close) and graph_start.cpp (the start on the terminal). Not for use elsewhere.
#pragma once
#ifndef PRICECHART_GRAPHICS_INTERNALS
#error "graphics/graph_state.h is internal to the graphics module"
#endif

#include <cstdint>
#include <functional>
#include <optional>

#include "display/display.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/screen.h"

namespace platform {

struct GraphState {
  bool open = false;
  Screen screen;
  Palette palette{};
  std::uint16_t aspect = SquareAspect;
  std::uint16_t maxColor = 0;
  std::uint8_t color = 0;
  std::uint16_t fillPattern = 0;
  std::uint8_t fillColor = 0;
  std::uint16_t horizontal = 0;
  std::uint16_t vertical = 0;
  bool changed = false;                   // drawn on since the screen was last shown
  std::optional<WindowSize> shownWindow;  // the window it was last shown in
  std::function<void()> onClose;          // undoes what the start did outside this state
};

GraphState& Graph();
void SetGraphResult(std::int16_t result);
// Hands out the pending result and resets it to grOk.
std::int16_t TakeGraphResult();
// Closes open graphics (onClose first) and frees the screen; nothing when none are open.
void ReleaseGraph();

// Opens graphics on a blank screen of the mode with the drawing defaults, after closing any open
// graphics. Returns grOk, or grNoLoadMem (nothing changed) when the screen cannot be allocated.
std::int16_t OpenGraph(const DriverMode& mode, const Palette& palette);

}  // namespace platform
