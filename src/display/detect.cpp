// Which way the terminal shows pictures, and the window it shows them in.
//
// Recognition goes by libchafa's terminal database (chafa 1.12) on the environment: the first
// protocol in Protocols that the database announces for the terminal. What it announces, as tried
// with that version:
//   kitty image protocol:  TERM=xterm-kitty (also inside tmux). KITTY_WINDOW_ID alone is not used.
//   iTerm2 inline images:  TERM_PROGRAM=iTerm.app or LC_TERMINAL=iTerm2 (with any TERM).
//   sixel:                 TERM=mlterm, TERM=foot (foot-extra, foot-direct), TERM=yaft-256color,
//                          TERM_PROGRAM=WezTerm, and KONSOLE_VERSION from 220370 on (Konsole
//                          22.04 and later) with any TERM.
//   character cells only:  anything else, e.g. xterm, xterm-256color, screen, tmux-256color, linux,
//                          vt100, st-256color, alacritty, an older Konsole; VTE_VERSION (GNOME
//                          Terminal and the other VTE terminals) or WT_SESSION change nothing.
// Where the environment announces no picture protocol and both standard input and output are
// terminals, the terminal is asked for its device attributes; a protocol whose feature is among
// them is used (4, sixel: xterm with sixel support, for one). Where the tty then also tells no
// pixel size (VTE terminals leave it 0 x 0; xterm, mlterm, kitty and Konsole fill it in), the same
// round trip asks for the text area's and a cell's size in pixels; the cell size also gives the
// window's pixels after a resize.
#include "display/detect.h"

#include <unistd.h>  // environ

#include <algorithm>
#include <chrono>
#include <utility>

#include "display/fit.h"
#include "display/term_info.h"
#include "term/sequences.h"

namespace display {

// Every protocol, each defined in its own file, most preferred first; cells, announced by nothing,
// is the fallback. A new protocol is a new file and its line here.
extern const Protocol KittyProtocol, Iterm2Protocol, SixelProtocol, CellsProtocol;
namespace {
constexpr const Protocol* Protocols[] = {&KittyProtocol, &Iterm2Protocol, &SixelProtocol,
                                         &CellsProtocol};

// How long the device-attributes reply may take. Terminals answer at once, so only a silent one
// waits it out; it is long enough for a terminal across a slow remote link. A reply that comes
// later is lost for detection, though no key: the key decoder passes over it.
constexpr int AttributesReplyMs = 1000;

// How the numbers of a successful sixel geometry reply begin (item 2, status 0).
constexpr std::string_view SixelGeometryReply = "2;0;";
// The largest number a reply may give; more digits count as not told.
constexpr std::size_t MostDigits = 5;

// Where the run of digits and semicolons from start ends.
std::size_t NumbersEnd(std::string_view bytes, std::size_t start) {
  std::size_t end = start;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
    ++end;
  return end;
}

// The numbers of "a;b;c", each 0 when empty or longer than MostDigits.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view digits = text.substr(start, end - start);
    int value = 0;
    if (digits.size() <= MostDigits) {
      for (const char digit : digits) value = value * 10 + (digit - '0');
    }
    numbers.push_back(value);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

// A colour channel of 1 to 4 hex digits, scaled to 8 bits; -1 when it is no such channel.
int HexChannel(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return -1;
  unsigned value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  const unsigned largest = (1u << (4 * digits.size())) - 1;
  return static_cast<int>((value * 255 + largest / 2) / largest);
}

// "rgb:R/G/B" as a colour, or nullopt.
std::optional<Rgb> RgbColor(std::string_view text) {
  if (!text.starts_with("rgb:")) return std::nullopt;
  text.remove_prefix(4);
  int channels[3] = {};
  for (int& channel : channels) {
    const std::size_t end = std::min(text.find('/'), text.size());
    channel = HexChannel(text.substr(0, end));
    if (channel < 0) return std::nullopt;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return Rgb{static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
             static_cast<std::uint8_t>(channels[2])};
}

// "a;b" as two positive numbers, each at most `most`; zeros when it is not.
std::pair<int, int> TwoNumbers(std::string_view text, int most) {
  const std::vector<int> n = Numbers(text);
  return n.size() == 2 && n[0] > 0 && n[1] > 0
             ? std::pair{std::min(n[0], most), std::min(n[1], most)}
             : std::pair{0, 0};
}

}  // namespace

AttributesScan ScanAttributesReply(std::string_view bytes) {
  AttributesScan scan;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view from = bytes.substr(at);
    if (!scan.complete && from.starts_with(term::seq::BackgroundColorReply)) {
      // An OSC string of printable characters ended by BEL or ST. Any other byte ends it as the key
      // decoder ends a string (an ESC that starts another sequence, a control character), and so
      // does a length beyond any colour's: then it is no reply of ours, and its bytes are the
      // rest's.
      constexpr std::size_t Longest = 64;
      const std::size_t start = term::seq::BackgroundColorReply.size();
      std::size_t end = start;
      while (end < from.size() && end - start < Longest && from[end] >= ' ' && from[end] <= '~')
        ++end;
      const bool bell = end < from.size() && from[end] == '\x07';
      const bool st = from.substr(end).starts_with(term::seq::StringEnd);
      if (end - start < Longest &&
          (end == from.size() || (end + 1 == from.size() && from[end] == '\x1b'))) {
        scan.partial = true;  // the rest may still come
        return scan;
      }
      if (bell || st) {
        scan.background = RgbColor(from.substr(start, end - start));
        at += end + (bell ? 1 : term::seq::StringEnd.size());
        continue;
      }
    }
    const std::string_view prefix =
        from.starts_with(term::seq::DeviceAttributesReply) ? term::seq::DeviceAttributesReply
        : from.starts_with(term::seq::TextAreaPixelsReply) ? term::seq::TextAreaPixelsReply
        : from.starts_with(term::seq::CellPixelsReply)     ? term::seq::CellPixelsReply
                                                           : std::string_view();
    if (!scan.complete && !prefix.empty()) {
      const std::size_t start = at + prefix.size();
      const std::size_t end = NumbersEnd(bytes, start);
      if (end == bytes.size()) {
        scan.partial = true;  // the rest may still come; a reply cut off there is dropped
        return scan;
      }
      const std::string_view numbers = bytes.substr(start, end - start);
      const bool attributes = prefix == term::seq::DeviceAttributesReply;
      if (attributes && bytes[end] == 'c') {
        scan.complete = true;
        const std::vector<int> n = Numbers(numbers);
        scan.features.assign(n.begin() + 1, n.end());  // after the terminal's class
        at = end + 1;
        continue;
      }
      if (attributes && bytes[end] == 'S') {  // a graphics attributes reply, successful or not
        if (numbers.starts_with(SixelGeometryReply)) {
          std::tie(scan.sixelLimitWidth, scan.sixelLimitHeight) =
              TwoNumbers(numbers.substr(SixelGeometryReply.size()), term::MaxWindowExtent);
        }
        at = end + 1;
        continue;
      }
      if (!attributes && bytes[end] == 't') {
        const bool area = prefix == term::seq::TextAreaPixelsReply;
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

namespace {

bool Usable(const std::vector<std::string>& environment) {
  bool usable = false;
  for (const std::string& entry : environment) {
    if (entry.starts_with("TERM=")) usable = entry.size() > 5 && entry != "TERM=dumb";
  }
  return usable;
}

// The first protocol in the table that the terminal's description announces, or cells.
const Protocol* ProtocolAnnounced(const ChafaTermInfo* info) {
  for (const Protocol* protocol : Protocols) {
    if (protocol->announced != nullptr && protocol->announced(info)) return protocol;
  }
  return &CellsProtocol;
}

}  // namespace

const Protocol* ProtocolForEnvironment(const std::vector<std::string>& environment) {
  if (!Usable(environment)) return nullptr;
  return ProtocolAnnounced(DetectTermInfo(environment).get());
}

const Protocol* FindProtocol(std::string_view name) {
  for (const Protocol* protocol : Protocols) {
    if (protocol->name == name) return protocol;
  }
  return nullptr;
}

TerminalTraits TraitsOf(const DetectedDisplay& display) {
  return {ProcessTermInfo(), display.sixelLimitWidth, display.sixelLimitHeight,
          display.fromAttributes, display.background};
}

namespace {

// Asks the terminal for its device attributes and the largest sixel picture it shows, with sizeToo
// for the size of its text area and of a cell in pixels, and with background for its background
// colour, in one round trip: a terminal answers in order, so the attributes reply comes last and
// ends the wait. Keys typed ahead stay for the reads that come; a stop is held until the wait ends.
// The background is asked only of a terminal known to show pictures: the Linux console prints an
// OSC it does not know as text.
AttributesScan AskTerminal(bool sizeToo, bool background) {
  // A stop meanwhile would give the reply to the shell: it is carried out once the wait is over.
  const term::StopsHeld stopsHeld;
  const std::string query = term::seq::Join(
      {sizeToo ? term::seq::TextAreaPixelsQuery : "", sizeToo ? term::seq::CellPixelsQuery : "",
       term::seq::SixelGeometryQuery, background ? term::seq::BackgroundColorQuery : "",
       term::seq::DeviceAttributesQuery});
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

// The protocol that a device-attributes reply announces, or nullptr.
const Protocol* ProtocolOfAttributes(const AttributesScan& scan) {
  for (const Protocol* protocol : Protocols) {
    if (protocol->attributesFeature != 0 &&
        std::find(scan.features.begin(), scan.features.end(), protocol->attributesFeature) !=
            scan.features.end())
      return protocol;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

std::optional<DetectedDisplay> DetectDisplay() {
  if (!term::OutputIsTerminal()) return std::nullopt;
  DetectedDisplay display;
  const std::vector<std::string> environment = ProcessEnvironment();
  if (!Usable(environment)) return std::nullopt;
  // The process's own description, which the cell backend's colour sequences take too.
  display.protocol = ProtocolAnnounced(ProcessTermInfo());
  display.window = term::GetWindowSize();
  // Asked where the environment announces no picture protocol (the terminal may still show one),
  // or announces one whose frames need what only the terminal can tell.
  const bool background = display.protocol->wantsBackground != nullptr &&
                          display.protocol->wantsBackground(environment);
  if ((display.protocol == &CellsProtocol || background) && term::InputIsTerminal()) {
    const AttributesScan scan =
        AskTerminal(display.window.pixelWidth <= 0 || display.window.pixelHeight <= 0, background);
    const Protocol* announced = scan.complete ? ProtocolOfAttributes(scan) : nullptr;
    if (display.protocol == &CellsProtocol && announced != nullptr) {
      display.protocol = announced;
      display.fromAttributes = true;
    }
    display.reportedCell = ReportedCell(scan, display.window);
    display.sixelLimitWidth = scan.sixelLimitWidth;
    display.sixelLimitHeight = scan.sixelLimitHeight;
    display.background = scan.background;
  }
  display.window = TextArea(display.window, display.reportedCell);
  return display;
}

}  // namespace display
