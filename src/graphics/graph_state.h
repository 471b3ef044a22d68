// The graphics interface's state, shared by graph.cpp (the drawing calls, the off-screen start and
// the close) and graph_start.cpp (the start on the terminal). Not for use elsewhere.
#pragma once
#ifndef PRICECHART_GRAPHICS_INTERNALS
#error "graphics/graph_state.h is internal to the graphics module"
#endif

#include <cstdint>

#include "display/display.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/screen.h"

namespace graphics {

// Everything the graphics interface keeps, in one place. What is shown on the terminal, and when,
// is the display's presenter's business (display/presenter.h).
struct GraphState {
  std::int16_t result = grOk;  // the pending result, handed out and reset by GraphResult
  bool open = false;
  Screen screen;  // with the mode's palette
  std::uint16_t aspect = SquareAspect;
  std::uint16_t maxColor = 0;
  std::uint8_t color = 0;
  std::uint16_t fillPattern = 0;
  std::uint8_t fillColor = 0;
  display::HorizontalJustify horizontal = display::HorizontalJustify::Left;
  display::VerticalJustify vertical = display::VerticalJustify::Bottom;
};

GraphState& Graph();
void SetGraphResult(std::int16_t result);
// Hands out the pending result and resets it to grOk.
std::int16_t TakeGraphResult();
// Closes open graphics (the presenter's switch back to text first) and frees the screen, keeping
// the pending result; nothing when none are open.
void ReleaseGraph();

// Opens graphics on a blank screen of the mode with the drawing defaults, after closing any open
// graphics: `ready` when it is a blank screen of the mode's size made ahead, else a new one.
// Returns grOk, or grNoLoadMem (nothing changed) when the screen cannot be allocated.
std::int16_t OpenGraph(const DriverMode& mode, const display::Palette& palette, Screen ready = {});

}  // namespace graphics
