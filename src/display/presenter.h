// The presenter: when and how the graphics screen is shown on the terminal, cleared and removed.
// Graphics hand it their screen when they open and tell it when they draw; it puts the screen on
// the terminal just before the terminal blocks for input or takes text output (the console's
// BeforeTerminalIo, which it installs while presenting), and only when the screen or the window
// changed since it was last shown.
#pragma once

#include <string>

#include "display/display.h"
#include "display/picture.h"
#include "term/terminal.h"

namespace display {

// Switches the terminal to graphics for the screen and shows it before the next console read or
// write. The pixels are read at each show, so they must stay in place until EndPresenting. A
// presentation in progress is ended first.
void BeginPresenting(const DetectedDisplay& display, IndexedPixels screen, const Palette& palette);
// The screen has been drawn on: the next show sends it as it is now (the view is taken again, since
// the texts drawn on it grow). Nothing while not presenting.
void ScreenChanged(IndexedPixels screen);
// Shows the screen when it changed or the window did since it was last shown. A frame that could
// not be written is tried again at the next show.
void PresentScreen();
// Switches the terminal back to text and stops presenting. Nothing while not presenting.
void EndPresenting();

// Bytes that switch to graphics (screen blanked, cursor hidden), that show the screen at the
// top-left corner, and that switch back (image removed, screen cleared, cursor shown). Where the
// window tells its pixel size, a pixel picture fills the largest box of its shape that fits the
// window less its last row: sixel scaled here (see SixelSize in display/fit.h), kitty and iTerm2
// sent at their own size with the box for the terminal to scale them into.
std::string EnterGraphicsBytes(DisplayKind kind);
std::string FrameBytes(DisplayKind kind, const IndexedPixels& screen, const Palette& palette,
                       const term::WindowSize& window, const SixelLimit& sixelLimit = {});
std::string LeaveGraphicsBytes(DisplayKind kind);

}  // namespace display
