// The graphics start on the terminal: detection, the driver file, and the screen handed to the
// display's presenter, which switches the terminal to graphics and shows the screen whenever the
// console is about to wait or write.
//
// - Detect takes EGA when the window's text area is 350..479 pixels high, VGA otherwise; an
//   explicit VGA or EGA driver must come with its one mode (else grInvalidMode), other drivers
//   give grInvalidDriver. A terminal is needed either way.
// - Every failure puts the result into the driver number, leaves the mode, writes nothing and
//   keeps any graphics already open; a start while graphics are open closes them first.
// - A failed write of the switch to graphics is not reported here: the console's next write is.
// - What the start needs that does not depend on what is drawn is made ahead (PrepareGraph): the
//   terminal asked at start-up, and during the dialogue a screen of the mode Detect would choose in
//   the window of the moment, with the program's prelude (what it draws first whatever follows)
//   drawn on it, and the display's frame buffers for it. The start takes them where the window and
//   the mode are still theirs, and otherwise makes its own and draws the prelude on it after
//   opening; what it does and writes, and every result, is the same either way.
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "display/display.h"
#include "display/presenter.h"
#include "graphics/driver_file.h"
#include "graphics/graph_state.h"
#include "term/terminal.h"

namespace graphics {

namespace {

// A window whose pixel height lies in this range gets the EGA mode; any other (also an unknown
// height) gets VGA.
constexpr int EgaMinHeight = 350;
constexpr int EgaMaxHeight = 479;

// The driver and mode to use: Detect chooses by the window; an explicit EGA or VGA driver needs
// its one mode. Returns grOk, or the failure for the driver number.
std::int16_t ChooseMode(std::int16_t& driver, std::int16_t& mode, const term::WindowSize& window) {
  if (driver == Detect) {
    const bool ega = window.pixelHeight >= EgaMinHeight && window.pixelHeight <= EgaMaxHeight;
    driver = ega ? EGA : VGA;
    mode = ega ? EGAHi : VGAHi;
    return grOk;
  }
  if (driver == VGA) return mode == VGAHi ? grOk : grInvalidMode;
  if (driver == EGA) return mode == EGAHi ? grOk : grInvalidMode;
  return grInvalidDriver;
}

std::string DriverFilePath(std::string_view folder) {
  if (folder.empty()) return DriverFileName;
  std::string path(folder);
  path += '/';
  path += DriverFileName;
  return path;
}

// What the program draws first on every screen its start opens, whatever it draws after
// (PrepareGraph): nullptr for nothing.
void (*Prelude)() = nullptr;
// What it expects to draw next, after the prelude (ExpectDrawing): nullptr for nothing.
void (*Expected)() = nullptr;

// A screen made ahead of the start, for the mode that Detect chooses in the window of the moment,
// of the size the built-in driver data gives it (the driver file is read at the start): blank, or
// with the prelude drawn on it in that mode, and then with the drawing state it left; and then
// perhaps the expected drawing too.
struct ReadyGraph {
  GraphState state;  // closed; its screen the one made ahead
  DriverMode mode;   // the built-in mode it was made for
  bool drawn = false;
  bool expectedDrawn = false;
};

ReadyGraph Ready;
// Whether the last start opened the screen made ahead with the expected drawing on it.
bool OpenedAsExpected = false;

// Runs a drawing on the screen made ahead, as the start would on that screen in that mode (opened
// first when `open`); graphics are not open while the dialogue runs.
void DrawAhead(void (*drawing)(), bool open) {
  GraphState& g = Graph();
  const std::int16_t result = g.result;
  if (open) {
    if (OpenGraph(Ready.mode, DriverPalette(), std::move(Ready.state.screen)) != grOk) return;
  } else {
    g = std::move(Ready.state);
    g.open = true;
  }
  drawing();
  Ready.state = std::exchange(g, GraphState{});
  Ready.state.open = false;
  g.result = result;
}

// While the program waits for a key with nothing typed: once the terminal's reply is in (or its
// time is over), the screen with the prelude drawn on it and the display's frame buffers for the
// window of the moment, each made again only when the window changed what it needs; then the
// expected drawing on it, and the display's first frame of it.
void GetReadyWhileWaiting() {
  if (term::ReplyDueMs() > 0) return;  // the reply may change the protocol and the window
  if (Graph().open) return;
  const std::optional<display::DetectedDisplay> display = display::DetectDisplayAhead();
  if (!display) return;
  std::int16_t driver = Detect;
  std::int16_t mode = 0;
  ChooseMode(driver, mode, display->window);
  const DriverMode* chosen = FindDriverMode(BuiltInDriverData(), driver, mode);
  if (chosen == nullptr) return;
  if (Ready.state.screen.pixels.empty() || !(Ready.mode == *chosen)) {
    Ready = ReadyGraph();  // never two at once
    display::DropFirstFrame();
    try {
      Ready.state.screen = Screen(chosen->width, chosen->height, 0);
    } catch (const std::bad_alloc&) {
      return;  // the start tries again, and reports it
    }
    Ready.mode = *chosen;
    if (Prelude != nullptr) {
      DrawAhead(Prelude, true);
      Ready.drawn = true;
    }
  }
  display::PrepareFrames(*display, Ready.state.screen);
  if (Expected == nullptr || !Ready.drawn) return;
  if (!Ready.expectedDrawn) {
    DrawAhead(Expected, false);
    Ready.expectedDrawn = true;
  }
  display::PrepareFirstFrame(Ready.state.screen);
}

}  // namespace

void PrepareGraph(void (*prelude)()) {
  Prelude = prelude;
  display::AskTerminal();
  term::SetWhileWaiting(GetReadyWhileWaiting);
}

void ExpectDrawing(void (*drawing)()) {
  Expected = drawing;
  // A screen with another expected drawing on it is made again.
  if (Ready.expectedDrawn) {
    Ready = ReadyGraph();
    display::DropFirstFrame();
  }
}

bool ExpectedDrawn() { return OpenedAsExpected; }

void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path) {
  const auto fail = [&driver](std::int16_t result) {
    driver = result;
    SetGraphResult(result);
  };
  // What was made ahead is taken now or given back; nothing more is made while waiting.
  term::SetWhileWaiting(nullptr);
  OpenedAsExpected = false;
  ReadyGraph ready = std::exchange(Ready, ReadyGraph());
  const std::optional<display::DetectedDisplay> display = display::DetectDisplay();
  if (!display) return fail(grNotDetected);

  std::int16_t chosenDriver = driver;
  std::int16_t chosenMode = mode;
  if (const std::int16_t result = ChooseMode(chosenDriver, chosenMode, display->window);
      result != grOk)
    return fail(result);

  const DriverLoad load = ReadDriverFile(DriverFilePath(path));
  if (load.result != grOk) return fail(load.result);
  const DriverMode* chosen = FindDriverMode(load.data, chosenDriver, chosenMode);
  if (chosen == nullptr) return fail(grInvalidDriver);

  // The prelude drawn ahead in this very mode is what drawing it now would give.
  const bool drawn = ready.drawn && ready.mode == *chosen;
  OpenedAsExpected = drawn && ready.expectedDrawn;
  if (drawn) {
    ReleaseGraph();
    GraphState& g = Graph();
    const std::int16_t result = g.result;
    g = std::move(ready.state);
    g.open = true;
    g.screen.palette = load.data.palette;
    g.result = result;
  } else {
    Screen blank = ready.drawn ? Screen() : std::move(ready.state.screen);
    ready = ReadyGraph();  // a screen drawn for another mode goes before a new one is made
    if (const std::int16_t result = OpenGraph(*chosen, load.data.palette, std::move(blank));
        result != grOk)
      return fail(result);
  }
  driver = chosenDriver;
  mode = chosenMode;
  SetGraphResult(grOk);

  display::BeginPresenting(*display, Graph().screen);
  if (!drawn && Prelude != nullptr) Prelude();
}

}  // namespace graphics
