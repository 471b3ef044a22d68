// A display backend: everything one way of showing pictures on a terminal knows, behind one
// interface, and the protocol record with its one detection rule. Each protocol is one file of its
// own that defines its Protocol; detection (detect.cpp) chooses one per run from its table, and
// the presenter asks the backend it made for frames. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/backend.h is internal to the display module"
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "display/picture.h"
#include "display/replies.h"
#include "term/terminal.h"

// libchafa's description of a terminal (term_info.h).
struct ChafaTermInfo;

namespace display {

// What detection learnt of the terminal beyond its window.
struct TerminalTraits {
  const ChafaTermInfo* termInfo = nullptr;  // chafa's description of it (nullptr: the process's)
  int sixelLimitWidth = 0;                  // the largest sixel picture it told (0: not told)
  int sixelLimitHeight = 0;
  bool fromAttributes = false;    // its replies, not its environment, chose the protocol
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
  // The same shown for good on the text screen as the program ends, where the text that follows
  // will scroll it.
  virtual std::string LastWordsFrame(const IndexedPixels& picture, const Palette& palette,
                                     const term::WindowSize& window) {
    return Frame(picture, palette, window);
  }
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
  // The same once a frame is shown for good on the text screen as the program ends: what ends its
  // mode but keeps the picture.
  virtual const term::DisplayReset& LastWordsReset() const { return Reset(); }
};

// What detection knows of the terminal when it asks a protocol's rule: the environment, chafa's
// description of the terminal it names, and the terminal's replies once it was asked (nullptr
// before: a rule that needs them answers AskFirst).
struct Evidence {
  std::span<const std::string> environment;  // "NAME=value" entries
  const ChafaTermInfo* termInfo = nullptr;
  const AttributesScan* replies = nullptr;
};

// A rule's answer: not this protocol; this one; or undecided until the terminal has told what
// `questions` ask. With Yes, `questions` are what its frames want told where the terminal can be
// asked (none: it is not asked for them).
enum class Verdict : std::uint8_t { No, Yes, AskFirst };
struct Ruling {
  Verdict verdict = Verdict::No;
  Questions questions;
};

// A way of showing pictures, as detection's table lists it. Detection takes, of the protocols whose
// rule says Yes, the one of the highest rank, asking the terminal first where a protocol ranked
// above it says AskFirst; inside a multiplexer it takes none whose frames do not pass it.
struct Protocol {
  std::string_view name;
  // Of the protocols that say Yes, the one of the highest rank is taken; no two share a rank.
  int rank;
  // Its one rule, on all that detection knows.
  Ruling (*rule)(const Evidence& evidence);
  // Its frames are a picture in pixels with the cursor on the row below it (else character cells
  // filling their box, with the cursor on the window's last row).
  bool picture;
  // Its frames reach the terminal through a multiplexer (tmux, GNU screen). A terminal's own pixel
  // sequences do not: the multiplexer takes them as meant for itself (tmux shows kitty's as the
  // pane's title), so a protocol that sends them raw is never taken inside one.
  bool passesMultiplexers;
  // An environment ("NAME=value" entries) in which it is taken, before the terminal is asked and
  // when its replies announce nothing: for the tests and the end-to-end harness.
  std::span<const std::string_view> example;
  // Its backend for the run, made from what detection learnt.
  std::unique_ptr<Backend> (*make)(const TerminalTraits& traits);
};

}  // namespace display
