// What the terminal can show, and the bytes that put the screen on it.
//
// Recognition goes by libchafa's terminal database (chafa 1.12) on the environment. What it
// announces, as tried with that version:
//   kitty image protocol:  TERM=xterm-kitty (also inside tmux). KITTY_WINDOW_ID alone is not used.
//   iTerm2 inline images:  TERM_PROGRAM=iTerm.app or LC_TERMINAL=iTerm2 (with any TERM).
//   sixel:                 TERM=mlterm, TERM=foot (foot-extra, foot-direct), TERM=yaft-256color,
//                          TERM_PROGRAM=WezTerm.
//   character cells only:  anything else, e.g. xterm, xterm-256color, screen, tmux-256color, linux,
//                          vt100, st-256color, alacritty; VTE_VERSION, KONSOLE_VERSION or
//                          WT_SESSION change nothing. An unknown TERM gets chafa's fallback (256
//                          colours).
// Colour depth of the cells, from the same database: truecolor for xterm-256color, xterm-direct,
// st-256color and the iTerm2/WezTerm/kitty entries; 256 for xterm, screen, tmux and unknown names;
// 16 for linux.
// Where the environment names no pixel protocol and both standard input and output are terminals,
// the terminal is asked for its device attributes; a 4 among them means sixel (xterm with sixel
// support, for one).
//
// What goes to the terminal is named in term/sequences.h; libsixel writes the sixel images
// (DCS ... ST) and libchafa the character cells (SGR colours and block symbols).
#include "display/display.h"
#include "display/term_info.h"
#include "term/sequences.h"

#include <chafa.h>

#include <chrono>
#include <memory>

extern char** environ;

namespace platform {
namespace {

// How long the device-attributes reply may take. Terminals answer at once, so only a silent one
// waits it out; it is long enough for a terminal across a slow remote link, since a reply that
// comes later is read as a key press and ends the chart's key wait as soon as it is shown.
constexpr int AttributesReplyMs = 1000;

bool AttributesShowSixel(std::string_view parameters) {
  // The first number is the terminal's class; the features follow it.
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string_view::npos) end = parameters.size();
    if (index > 0 && parameters.substr(start, end - start) == "4") return true;
    ++index;
    start = end + 1;
  }
  return false;
}

}  // namespace

AttributesScan ScanAttributesReply(std::string_view bytes) {
  AttributesScan scan;
  for (std::size_t at = bytes.find(seq::DeviceAttributesReply); at != std::string_view::npos;
       at = bytes.find(seq::DeviceAttributesReply, at + 1)) {
    std::size_t end = at + 3;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
      ++end;
    if (end == bytes.size()) {
      scan.partial = true;  // the rest may still come
      scan.rest = std::string(bytes.substr(0, at));
      return scan;
    }
    if (bytes[end] != 'c') continue;
    scan.complete = true;
    scan.sixel = AttributesShowSixel(bytes.substr(at + 3, end - at - 3));
    scan.rest = std::string(bytes.substr(0, at)) + std::string(bytes.substr(end + 1));
    return scan;
  }
  scan.rest = std::string(bytes);
  return scan;
}

std::optional<DisplayKind> DisplayKindFromEnvironment(const std::vector<std::string>& environment) {
  bool usable = false;
  for (const std::string& entry : environment) {
    if (entry.rfind("TERM=", 0) == 0) usable = entry.size() > 5 && entry != "TERM=dumb";
  }
  if (!usable) return std::nullopt;

  const TermInfoPtr info = DetectTermInfo(environment);
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    return DisplayKind::Kitty;
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
    return DisplayKind::Iterm2;
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_SIXELS)) return DisplayKind::Sixel;
  return DisplayKind::Cells;
}

namespace {

bool TerminalAnswersSixel() {
  if (!InputIsTerminal() || !OutputIsTerminal()) return false;
  if (!WriteOutput(seq::DeviceAttributesQuery)) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(AttributesReplyMs);
  std::string received;
  AttributesScan scan;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const std::string bytes = ReadInputWithin(static_cast<int>(left));
    if (bytes.empty()) break;
    received += bytes;
    scan = ScanAttributesReply(received);
    if (scan.complete) break;
  }
  scan = ScanAttributesReply(received);
  // Keys typed ahead stay for the reads that come; a reply cut off by the timeout is dropped.
  if (!scan.rest.empty()) PushBackInput(scan.rest);
  return scan.complete && scan.sixel;
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

std::optional<DetectedDisplay> DetectDisplay() {
  if (!OutputIsTerminal()) return std::nullopt;
  const std::optional<DisplayKind> kind = DisplayKindFromEnvironment(ProcessEnvironment());
  if (!kind) return std::nullopt;
  DetectedDisplay display;
  display.kind = *kind;
  if (display.kind == DisplayKind::Cells && TerminalAnswersSixel())
    display.kind = DisplayKind::Sixel;
  display.window = GetWindowSize();
  return display;
}

}  // namespace platform
