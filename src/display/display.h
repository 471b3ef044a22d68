// The display: which way the terminal on standard output shows pictures, found at the graphics
// start (with the terminal's reply to a question asked at the start), and the window it shows them
// in. What is shown, and when, is the presenter's (display/presenter.h).
#pragma once

#include <optional>

#include "display/picture.h"
#include "term/terminal.h"

namespace display {

struct Protocol;

// One character cell's size in pixels as the terminal reported it; zeros when it did not.
struct CellPixels {
  int width = 0;
  int height = 0;
};

// What detection found: the way of showing pictures, the window (with its pixel size where the tty
// or the terminal tells it), and what the terminal said of itself for later windows and frames.
struct DetectedDisplay {
  const Protocol* protocol = nullptr;
  term::WindowSize window;  // its pixels those of its text area (display/fit.h, TextArea)
  CellPixels reportedCell;  // asked for where the tty tells no pixel size, for later windows
  int sixelLimitWidth = 0;  // the largest sixel picture the terminal said it shows (0: unsaid)
  int sixelLimitHeight = 0;
  bool fromAttributes = false;    // the terminal's replies, not its environment, chose it
  std::optional<Rgb> background;  // the terminal's background colour, where it was asked and told
};

// Asks the terminal what detection wants told, where detection asks at all (standard input and
// output terminals, TERM usable, a protocol's rule that wants something told; the window's pixels
// only where the tty tells none), decided once a run: at the start, so that its reply comes during
// the dialogue, taken among the keys, and the graphics start has no round trip to wait for. Later
// calls do nothing.
void AskTerminal();

// The display adapter: the terminal on standard output, its protocol and window. nullopt when
// standard output is no terminal or the terminal is unusable (TERM unset, empty or dumb). Asks the
// terminal where nothing was decided before (AskTerminal), then takes its reply: what came among
// the keys, what has been read since, and while it is due (term::ReplyDueMs, from the question)
// what comes. Keys typed ahead are kept for the reads that come. What the replies told is kept for
// later calls.
std::optional<DetectedDisplay> DetectDisplay();
// The same without asking, reading or waiting: on the replies found among the keys so far, for
// what is made ready before the graphics start.
std::optional<DetectedDisplay> DetectDisplayAhead();

}  // namespace display
