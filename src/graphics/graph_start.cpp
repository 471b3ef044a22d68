// The graphics start on the terminal: detection, the driver file, switching the terminal to
// graphics and showing the screen whenever the console is about to wait or write.
//
// - Detect takes EGA when the window says it is 350..479 pixels high, VGA otherwise; an explicit
//   VGA or EGA driver must come with its one mode (else grInvalidMode), other drivers give
//   grInvalidDriver. A terminal is needed either way.
// - Every failure puts the result into the driver number, leaves the mode, writes nothing and
//   keeps any graphics already open; a start while graphics are open closes them first.
// - A failed write of the switch to graphics is not reported here: the console's next write is.
//   A frame that could not be written is tried again at the next show.
#include <optional>
#include <string>

#include "display/display.h"
#include "graphics/driver_file.h"
#include "graphics/graph_state.h"
#include "term/console.h"
#include "term/terminal.h"

namespace {

// A window whose pixel height lies in this range gets the EGA mode; any other (also an unknown
// height) gets VGA.
constexpr int EgaMinHeight = 350;
constexpr int EgaMaxHeight = 479;

bool SameWindow(const platform::WindowSize& a, const platform::WindowSize& b) {
  return a.columns == b.columns && a.rows == b.rows && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight;
}

// The driver and mode to use: Detect chooses by the window; an explicit EGA or VGA driver needs
// its one mode. Returns grOk, or the failure for the driver number.
std::int16_t ChooseMode(std::int16_t& driver, std::int16_t& mode,
                        const platform::WindowSize& window) {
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
  if (folder.empty()) return platform::DriverFileName;
  std::string path(folder);
  path += '/';
  path += platform::DriverFileName;
  return path;
}

}  // namespace

void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path) {
  const auto fail = [&driver](std::int16_t result) {
    driver = result;
    platform::SetGraphResult(result);
  };
  const std::optional<platform::DetectedDisplay> display = platform::DetectDisplay();
  if (!display) return fail(grNotDetected);

  std::int16_t chosenDriver = driver;
  std::int16_t chosenMode = mode;
  if (const std::int16_t result = ChooseMode(chosenDriver, chosenMode, display->window);
      result != grOk)
    return fail(result);

  const platform::DriverLoad load = platform::ReadDriverFile(DriverFilePath(path));
  if (load.result != grOk) return fail(load.result);
  const platform::DriverMode* chosen =
      platform::FindDriverMode(load.data, chosenDriver, chosenMode);
  if (chosen == nullptr) return fail(grInvalidDriver);

  if (const std::int16_t result = platform::OpenGraph(*chosen, load.data.palette); result != grOk)
    return fail(result);
  driver = chosenDriver;
  mode = chosenMode;
  platform::SetGraphResult(grOk);

  const platform::DisplayKind kind = display->kind;
  platform::WriteOutput(platform::EnterGraphicsBytes(kind));
  // Shows the screen when it was drawn on or the window changed since it was last shown.
  // After a stop (a new ResumeCount) the shell had the screen: graphics are entered again.
  SetConsoleShowHook([kind, resumes = platform::ResumeCount()]() mutable {
    platform::GraphState& g = platform::Graph();
    if (!g.open) return;
    const platform::WindowSize window = platform::GetWindowSize();
    const unsigned now = platform::ResumeCount();
    const bool resumed = resumes != now;
    if (!resumed && !g.changed && g.shownWindow && SameWindow(*g.shownWindow, window)) return;
    if (platform::WriteOutput((resumed ? platform::EnterGraphicsBytes(kind) : std::string()) +
                              platform::FrameBytes(kind, g.screen, g.palette, window))) {
      g.changed = false;
      g.shownWindow = window;
      resumes = now;
    }
  });
  platform::Graph().onClose = [kind] {
    SetConsoleShowHook({});
    platform::WriteOutput(platform::LeaveGraphicsBytes(kind));
  };
}
