// The graphics interface: the graphics calls over a screen of the 16-colour palette, shown on the
// terminal. Coordinates are whole pixels, (0, 0) top-left; angles are whole degrees
// counter-clockwise from 3 o'clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/picture.h"

namespace graphics {

struct Screen;

// Drivers and modes.
inline constexpr std::int16_t Detect = 0;
inline constexpr std::int16_t EGA = 3;
inline constexpr std::int16_t EGAHi = 1;
inline constexpr std::int16_t VGA = 9;
inline constexpr std::int16_t VGAHi = 2;

// Results of GraphResult.
inline constexpr std::int16_t grOk = 0;
inline constexpr std::int16_t grNoInitGraph = -1;
inline constexpr std::int16_t grNotDetected = -2;
inline constexpr std::int16_t grFileNotFound = -3;
inline constexpr std::int16_t grInvalidDriver = -4;
inline constexpr std::int16_t grNoLoadMem = -5;
inline constexpr std::int16_t grInvalidMode = -10;
inline constexpr std::int16_t grError = -11;

// Fill patterns and text justification.
inline constexpr std::uint16_t EmptyFill = 0;
inline constexpr std::uint16_t SolidFill = 1;
inline constexpr auto LeftText = static_cast<std::uint16_t>(display::HorizontalJustify::Left);
inline constexpr auto CenterText = static_cast<std::uint16_t>(display::HorizontalJustify::Center);
inline constexpr auto RightText = static_cast<std::uint16_t>(display::HorizontalJustify::Right);
inline constexpr auto BottomText = static_cast<std::uint16_t>(display::VerticalJustify::Bottom);
inline constexpr auto TopText = static_cast<std::uint16_t>(display::VerticalJustify::Top);

// Font, line and aspect values that the start sets and nothing changes.
inline constexpr std::uint16_t DefaultFont = 0;
inline constexpr std::uint16_t HorizDir = 0;
inline constexpr std::uint16_t SolidLn = 0;
inline constexpr std::uint16_t NormWidth = 1;
inline constexpr std::uint16_t AspectDivisor = 10000;

// Starts graphics. Driver Detect recognises the terminal and chooses driver and mode; the driver
// file EGAVGA.BGI is looked for in the folder that path names (empty: the current folder only). On
// success the screen is blank and the drawing defaults are set; the result is left for GraphResult.
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path);
// Gets ready, once at start-up, what a later InitGraph with Detect needs that does not depend on
// what is drawn, so that the start itself has little left to do: the terminal is asked now what
// detection wants told (display/display.h, AskTerminal), and while the program waits for input with
// nothing typed, once the terminal's reply is in, a screen of the mode that the window chooses is
// made, the prelude drawn on it (when given: what the program draws first on the open graphics
// whatever it draws after, with the drawing calls), with the display's frame buffers for it (made
// again when the window changed). The driver file is still read by InitGraph, which then takes
// that screen, or opens a blank one and draws the prelude on it: either way, on success, the
// prelude is drawn when InitGraph returns. Shows nothing.
void PrepareGraph(void (*prelude)() = nullptr);
// What the program expects to draw next, after the prelude, on the graphics that a later InitGraph
// opens: drawn ahead too, on the screen made ahead, while the program waits for input (with the
// display's first frame of it), and drawn again from a blank screen after each call. nullptr:
// nothing. The drawing must be one that then gives the same screen after InitGraph.
void ExpectDrawing(void (*drawing)());
// Whether the last InitGraph opened the screen made ahead with the expected drawing on it already.
bool ExpectedDrawn();
// The result of the last operation that set one; reading it resets it to grOk.
std::int16_t GraphResult();

std::int16_t GetMaxX();
std::int16_t GetMaxY();
std::uint16_t GetMaxColor();

void SetColor(std::uint16_t color);
void SetFillStyle(std::uint16_t pattern, std::uint16_t color);
void SetTextJustify(std::uint16_t horizontal, std::uint16_t vertical);

void Rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void FloodFill(std::int16_t x, std::int16_t y, std::uint16_t border);
void OutTextXY(std::int16_t x, std::int16_t y, std::string_view text);
void PieSlice(std::int16_t x, std::int16_t y, std::int16_t startAngle, std::int16_t endAngle,
              std::uint16_t radius);

// The drawing state, for tests. Before a start they give zeros and set grNoInitGraph.
struct ViewPortType {
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool clip = false;
};
struct FillSettingsType {
  std::uint16_t pattern = 0, color = 0;
};
struct TextSettingsType {
  std::uint16_t font = 0, direction = 0, charSize = 0, horiz = 0, vert = 0;
};
struct LineSettingsType {
  std::uint16_t lineStyle = 0, pattern = 0, thickness = 0;
};
std::uint16_t GetColor();
std::uint16_t GetBkColor();
ViewPortType GetViewSettings();
FillSettingsType GetFillSettings();
TextSettingsType GetTextSettings();
LineSettingsType GetLineSettings();
std::int16_t GetX();
std::int16_t GetY();
// xAsp is the mode's aspect value A, yAsp is AspectDivisor: vertical radius = radius x A / 10000.
void GetAspectRatio(std::uint16_t& xAsp, std::uint16_t& yAsp);

// After a successful start: the text screen comes back blank. After a failed one: only the result
// grNoInitGraph is set.
void CloseGraph();

// For tests and benchmarks: starts graphics on an in-memory screen of the given driver and mode,
// without a terminal or driver file, and shows nothing.
void StartOffscreenGraph(std::int16_t driver, std::int16_t mode);
// The screen that drawing goes to while graphics are open.
const Screen& GraphScreen();

}  // namespace graphics
