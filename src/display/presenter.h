// The presenter: when the picture that graphics draw is shown on the terminal, and the switches to
// graphics and back. Graphics hand it their picture when they open and tell it when they draw; it
// shows the picture just before the terminal blocks for input or takes text output (the console's
// BeforeTerminalIo, which it installs while presenting), and only when the picture or the window
// changed since it was last shown, or the program was stopped meanwhile. How a frame looks is the
// backend's business (display/backend.h).
#pragma once

#include <string>

#include "display/display.h"
#include "display/picture.h"

namespace display {

// Makes, ahead of the graphics start, the backend of the detected protocol with the buffers its
// frames of a picture of this size need in the window of the moment; nothing when it was made for
// them already, and made again when they changed. Shows nothing.
void PrepareFrames(const DetectedDisplay& display, const Picture& picture);
// Makes, ahead of the graphics start, the first frame of the picture as it is now, by the backend
// PrepareFrames made, for the window it was made for; BeginPresenting then shows that frame where
// nothing was drawn since it began, and the window and the picture's palette are still those.
// Nothing when it was made already.
void PrepareFirstFrame(const Picture& picture);
// Forgets that frame: the picture was drawn on again, or is another.
void DropFirstFrame();
// Switches the terminal to graphics for the picture, by the backend of the detected protocol, and
// shows it before the next console read or write: the backend PrepareFrames made, when it was made
// for this display, the picture's size and the window of the moment, else a new one. The switch
// goes out in one write with the first frame (or with the switch back, where none was shown). The
// picture is read at each show, in place, so it must stay alive until EndPresenting. A presentation
// in progress is ended first.
void BeginPresenting(const DetectedDisplay& display, const Picture& picture);
// The picture has been drawn on: the next show sends it as it is now. Nothing while not presenting.
void ScreenChanged();
// Shows the picture when it changed or the window did since it was last shown. A frame that could
// not be written is tried again at the next show.
void PresentScreen();
// Switches the terminal back to text and stops presenting. Nothing while not presenting.
void EndPresenting();

// The bytes that switch to graphics (screen blanked, cursor hidden), and that switch back after
// the backend's own leave bytes (what the text screen holds of a window of these rows scrolled into
// the history, the screen cleared, cursor shown).
std::string EnterGraphicsBytes();
std::string LeaveGraphicsBytes(std::string_view backendLeave, int rows);

}  // namespace display
