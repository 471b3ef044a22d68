// What the terminal can show, and the window it shows it in.
//
// Recognition goes by libchafa's terminal database (chafa 1.12) on the environment. What it
// announces, as tried with that version:
//   kitty image protocol:  TERM=xterm-kitty (also inside tmux). KITTY_WINDOW_ID alone is not used.
//   iTerm2 inline images:  TERM_PROGRAM=iTerm.app or LC_TERMINAL=iTerm2 (with any TERM).
//   sixel:                 TERM=mlterm, TERM=foot (foot-extra, foot-direct), TERM=yaft-256color,
//                          TERM_PROGRAM=WezTerm, and KONSOLE_VERSION from 220370 on (Konsole
//                          22.04 and later) with any TERM.
//   character cells only:  anything else, e.g. xterm, xterm-256color, screen, tmux-256color, linux,
//                          vt100, st-256color, alacritty, an older Konsole; VTE_VERSION (GNOME
//                          Terminal and the other VTE terminals) or WT_SESSION change nothing. An
//                          unknown TERM gets chafa's fallback (256 colours).
// Colour depth of the cells, from the same database: truecolor for xterm-256color, xterm-direct,
// st-256color and the iTerm2/WezTerm/kitty entries; 256 for xterm, screen, tmux and unknown names;
// 16 for linux.
// Where the environment names no pixel protocol and both standard input and output are terminals,
// the terminal is asked for its device attributes; a 4 among them means sixel (xterm with sixel
// support, for one). Where the tty then also tells no pixel size (VTE terminals leave it 0 x 0;
// xterm, mlterm, kitty and Konsole fill it in), the same round trip asks for the text area's and
// a cell's size in pixels; the cell size also gives the window's pixels after a resize.
//
// What goes to the terminal is named in term/sequences.h; libsixel writes the sixel images
// (its data from the "q" on) and libchafa the character cells (SGR colours and block symbols).
#include "display/display.h"
#include "display/term_info.h"
#include "term/sequences.h"

#include <chafa.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace display {
namespace {

// How long the device-attributes reply may take. Terminals answer at once, so only a silent one
// waits it out; it is long enough for a terminal across a slow remote link. A reply that comes
// later is lost for detection, though no key: the key decoder passes over it.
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

constexpr SixelLimit XtermSixelLimit = {1000, 1000};

// How the numbers of a successful sixel geometry reply begin (item 2, status 0).
constexpr std::string_view SixelGeometryReply = "2;0;";

// Where the run of digits and semicolons from start ends.
std::size_t NumbersEnd(std::string_view bytes, std::size_t start) {
  std::size_t end = start;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
    ++end;
  return end;
}

// "a;b" as two numbers, each at most `most`; zeros when it is not two positive numbers of at most
// five digits.
std::pair<int, int> TwoNumbers(std::string_view text, int most) {
  const std::size_t semicolon = text.find(';');
  const std::string_view first = text.substr(0, semicolon);
  const std::string_view second =
      semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  const auto number = [](std::string_view digits) {
    if (digits.empty() || digits.size() > 5 || digits.find(';') != std::string_view::npos) return 0;
    int value = 0;
    for (const char digit : digits) value = value * 10 + (digit - '0');
    return value;
  };
  const int a = number(first);
  const int b = number(second);
  return a > 0 && b > 0 ? std::pair{std::min(a, most), std::min(b, most)} : std::pair{0, 0};
}

}  // namespace

AttributesScan ScanAttributesReply(std::string_view bytes) {
  AttributesScan scan;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view from = bytes.substr(at);
    const bool attributes = from.starts_with(term::seq::DeviceAttributesReply);
    const bool area = from.starts_with(term::seq::TextAreaPixelsReply);
    const bool cell = from.starts_with(term::seq::CellPixelsReply);
    if (!scan.complete && (attributes || area || cell)) {
      const std::size_t start = at + (attributes ? term::seq::DeviceAttributesReply.size()
                                                 : term::seq::CellPixelsReply.size());
      const std::size_t end = NumbersEnd(bytes, start);
      if (end == bytes.size()) {
        scan.partial = true;  // the rest may still come; a reply cut off there is dropped
        return scan;
      }
      const std::string_view numbers = bytes.substr(start, end - start);
      if (attributes && bytes[end] == 'c') {
        scan.complete = true;
        scan.sixel = AttributesShowSixel(numbers);
        at = end + 1;
        continue;
      }
      if (attributes && bytes[end] == 'S') {  // a graphics attributes reply, successful or not
        if (numbers.starts_with(SixelGeometryReply)) {
          const auto [width, height] =
              TwoNumbers(numbers.substr(SixelGeometryReply.size()), term::MaxWindowExtent);
          scan.sixelLimit = {width, height};
        }
        at = end + 1;
        continue;
      }
      if (!attributes && bytes[end] == 't') {
        const auto [height, width] =
            TwoNumbers(numbers, area ? term::MaxWindowExtent : MaxCellPixels);
        (area ? scan.areaWidth : scan.cellWidth) = width;
        (area ? scan.areaHeight : scan.cellHeight) = height;
        at = end + 1;
        continue;
      }
    }
    scan.rest += bytes[at++];
  }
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

// Asks the terminal for its device attributes and the largest sixel picture it shows, and with
// sizeToo for the size of its text area and of a cell in pixels, in one round trip: a terminal
// answers in order, so the attributes reply comes last and ends the wait. Keys typed ahead stay for
// the reads that come; a stop is held until the wait ends.
AttributesScan AskTerminal(bool sizeToo) {
  // A stop meanwhile would give the reply to the shell: it is carried out once the wait is over.
  const term::StopsHeld stopsHeld;
  const std::string query = term::seq::Join(
      {sizeToo ? term::seq::TextAreaPixelsQuery : "", sizeToo ? term::seq::CellPixelsQuery : "",
       term::seq::SixelGeometryQuery, term::seq::DeviceAttributesQuery});
  if (!term::WriteOutput(query)) return {};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(AttributesReplyMs);
  std::string received;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const std::string bytes = term::ReadInputWithin(static_cast<int>(left));
    if (bytes.empty()) break;
    received += bytes;
    if (ScanAttributesReply(received).complete) break;
  }
  AttributesScan scan = ScanAttributesReply(received);
  if (!scan.rest.empty()) term::PushBackInput(scan.rest);
  return scan;
}

// The cell size that the replies tell: the cell report itself, or else the text area divided by
// the window's cells.
CellPixels ReportedCell(const AttributesScan& scan, const term::WindowSize& window) {
  if (scan.cellWidth > 0 && scan.cellHeight > 0) return {scan.cellWidth, scan.cellHeight};
  if (scan.areaWidth > 0 && scan.areaHeight > 0 && window.columns > 0 && window.rows > 0)
    return {scan.areaWidth / window.columns, scan.areaHeight / window.rows};
  return {};
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

term::WindowSize WithPixelSize(term::WindowSize window, CellPixels reportedCell) {
  if (window.pixelWidth > 0 && window.pixelHeight > 0) return window;
  if (reportedCell.width <= 0 || reportedCell.height <= 0) return window;
  window.pixelWidth = window.columns * reportedCell.width;
  window.pixelHeight = window.rows * reportedCell.height;
  return window;
}

std::optional<DetectedDisplay> DetectDisplay() {
  if (!term::OutputIsTerminal()) return std::nullopt;
  const std::optional<DisplayKind> kind = DisplayKindFromEnvironment(ProcessEnvironment());
  if (!kind) return std::nullopt;
  DetectedDisplay display;
  display.kind = *kind;
  display.window = term::GetWindowSize();
  if (display.kind == DisplayKind::Cells && term::InputIsTerminal()) {
    const AttributesScan scan =
        AskTerminal(display.window.pixelWidth <= 0 || display.window.pixelHeight <= 0);
    if (scan.complete && scan.sixel) display.kind = DisplayKind::Sixel;
    display.reportedCell = ReportedCell(scan, display.window);
    display.sixelLimit = scan.sixelLimit;
    // xterm, the usual terminal found this way, shows nothing of a sixel picture larger than its
    // maxGraphicSize (1000 x 1000 by default) and leaves the query for it unanswered by default.
    if (display.kind == DisplayKind::Sixel && display.sixelLimit.width == 0)
      display.sixelLimit = XtermSixelLimit;
    display.window = WithPixelSize(display.window, display.reportedCell);
  }
  return display;
}

}  // namespace display
