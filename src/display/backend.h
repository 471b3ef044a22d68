// A display backend: everything one way of showing pictures on a terminal knows, behind one
// interface. Each protocol is one file (sixel.cpp, kitty.cpp, iterm2.cpp, cells.cpp) that defines
// its Protocol; detection (detect.cpp) chooses one per run from its table, and the presenter asks
// the backend it made for frames. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/backend.h is internal to the display module"
#endif

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/picture.h"
#include "term/terminal.h"

// libchafa's description of a terminal (term_info.h).
struct ChafaTermInfo;

namespace display {

// What detection learnt of the terminal beyond its window.
struct TerminalTraits {
  const ChafaTermInfo* termInfo = nullptr;  // chafa's description of it (nullptr: the process's)
  int sixelLimitWidth = 0;                  // the largest sixel picture it told (0: not told)
  int sixelLimitHeight = 0;
  bool fromAttributes = false;    // the protocol was found in its device attributes
  std::optional<Rgb> background;  // its background colour, where it told it
};

// One protocol's frames for one run. A backend keeps whatever it reuses from frame to frame.
class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // The bytes that show the picture at the window's top-left corner, fitted to the window as the
  // protocol allows, leaving the cursor on a row below it for console text (a run-time error,
  // ^C). The window gives its pixel size where it is known.
  virtual std::string Frame(const IndexedPixels& picture, const Palette& palette,
                            const term::WindowSize& window) = 0;
  // Makes the buffers that its frames of this picture in this window need, at the graphics start,
  // so that the first frame finds them as every later one does.
  virtual void Prepare(const IndexedPixels& picture, const term::WindowSize& window) {
    static_cast<void>(picture);
    static_cast<void>(window);
  }
  // What takes away everything its frames showed, before the text screen comes back.
  virtual std::string_view Leave() const { return {}; }
  // Its part of the reset a signal handler writes: what ends its picture string when a write is
  // cut short, and what ends its mode.
  virtual const term::DisplayReset& Reset() const = 0;
};

// A way of showing pictures, as detection's table lists it.
struct Protocol {
  std::string_view name;
  // Whether chafa's terminal database announces it for the terminal (nullptr: it never does).
  bool (*announced)(const ChafaTermInfo* info);
  // The device-attributes feature that announces it (0: none).
  int attributesFeature;
  // Whether its frames in the terminal that the environment ("NAME=value" entries) names need the
  // terminal's background colour, asked for at the start (nullptr: never).
  bool (*wantsBackground)(const std::vector<std::string>& environment);
  std::unique_ptr<Backend> (*make)(const TerminalTraits& traits);
};

}  // namespace display
