// Which way the terminal shows pictures, and the window it shows them in.
//
// Each protocol's record (backend.h) has one rule that answers No, Yes or AskFirst on the evidence:
// the environment, libchafa's terminal database on it (chafa 1.12), and the terminal's replies once
// it was asked. Detection takes the highest-ranked Yes; where a protocol ranked above it says
// AskFirst, or its own Yes wants something told (Konsole's background), and both standard input
// and output are terminals, the terminal is asked once, everything at once, and the rules answer
// again with the replies. Inside a multiplexer (tmux, GNU screen) no protocol whose frames are the
// terminal's own pixel sequences is taken, whatever the environment or the replies announce: the
// chart is drawn in cells. What the database announces, as tried with that version:
//   kitty image protocol:  TERM=xterm-kitty. KITTY_WINDOW_ID alone is not used.
//   iTerm2 inline images:  TERM_PROGRAM=iTerm.app or LC_TERMINAL=iTerm2 (with any TERM).
//   sixel:                 TERM=mlterm, TERM=foot (foot-extra, foot-direct), TERM=yaft-256color,
//                          TERM_PROGRAM=WezTerm, and KONSOLE_VERSION from 220370 on (Konsole
//                          22.04 and later) with any TERM.
//   character cells only:  anything else, e.g. xterm, xterm-256color, linux, vt100, st-256color,
//                          alacritty, an older Konsole; VTE_VERSION (GNOME Terminal and the other
//                          VTE terminals) or WT_SESSION change nothing.
// Where nothing in the environment announces a picture protocol, the terminal is asked for its
// device attributes; sixel is taken where they list feature 4 (xterm with sixel support, for one).
// Where the tty then also tells no pixel size (VTE terminals leave it 0 x 0; xterm, mlterm, kitty
// and Konsole fill it in), the same round trip asks for the text area's and a cell's size in
// pixels; the cell size also gives the window's pixels after a resize.
#include "display/detect.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

#include "display/fit.h"
#include "display/term_info.h"
#include "term/environment.h"

namespace display {

extern const Protocol KittyProtocol, Iterm2Protocol, SixelProtocol, CellsProtocol;

namespace {

// Every protocol, each defined in its own file. A new protocol is a new file and its line here.
constexpr const Protocol* Table[] = {&KittyProtocol, &Iterm2Protocol, &SixelProtocol,
                                     &CellsProtocol};

// How long the device-attributes reply may take. Terminals answer at once, so only a silent one
// waits it out; it is long enough for a terminal across a slow remote link. A reply that comes
// later is lost for detection, though no key: the key decoder passes over it.
constexpr int AttributesReplyMs = 1000;

bool Usable(std::span<const std::string> environment) {
  const std::optional<std::string_view> name = term::EnvironmentValue(environment, "TERM");
  return name && !name->empty() && *name != "dumb";
}

bool Set(std::span<const std::string> environment, std::string_view name) {
  const std::optional<std::string_view> value = term::EnvironmentValue(environment, name);
  return value && !value->empty();
}

}  // namespace

std::span<const Protocol* const> Protocols() { return Table; }

const Protocol* FindProtocol(std::string_view name) {
  for (const Protocol* protocol : Table) {
    if (protocol->name == name) return protocol;
  }
  return nullptr;
}

bool InsideMultiplexer(std::span<const std::string> environment) {
  if (Set(environment, "TMUX") || Set(environment, "STY")) return true;
  const std::string_view name = term::EnvironmentValue(environment, "TERM").value_or("");
  return name.starts_with("screen") || name.starts_with("tmux");
}

Ruling RulingOf(const Protocol& protocol, const Evidence& evidence) {
  if (!protocol.passesMultiplexers && InsideMultiplexer(evidence.environment)) return {};
  return protocol.rule(evidence);
}

Decision Decide(const Evidence& evidence) {
  std::array<Ruling, std::size(Table)> rulings;
  Decision decision;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < std::size(Table); ++i) {
    rulings[i] = RulingOf(*Table[i], evidence);
    if (rulings[i].verdict == Verdict::Yes &&
        (decision.protocol == nullptr || Table[i]->rank > decision.protocol->rank)) {
      decision.protocol = Table[i];
      taken = i;
    }
  }
  if (decision.protocol == nullptr || evidence.replies != nullptr) return decision;
  decision.questions = rulings[taken].questions;
  for (std::size_t i = 0; i < std::size(Table); ++i) {
    if (rulings[i].verdict == Verdict::AskFirst && Table[i]->rank > decision.protocol->rank)
      decision.questions |= rulings[i].questions;
  }
  return decision;
}

Decision DecideForEnvironment(std::span<const std::string> environment,
                              const AttributesScan* replies) {
  if (!Usable(environment)) return {};
  const TermInfoPtr info = DetectTermInfo(environment);
  return Decide({environment, info.get(), replies});
}

TerminalTraits TraitsOf(const DetectedDisplay& display) {
  return {ProcessTermInfo(), display.sixelLimitWidth, display.sixelLimitHeight,
          display.fromAttributes, display.background};
}

namespace {

// Asks the terminal the questions in one round trip: a terminal answers in order, so the attributes
// reply comes last and ends the wait. Keys typed ahead stay for the reads that come; a stop is held
// until the wait ends.
AttributesScan AskTerminal(const Questions& questions) {
  // A stop meanwhile would give the reply to the shell: it is carried out once the wait is over.
  const term::StopsHeld stopsHeld;
  if (!term::WriteOutput(QueryFor(questions))) return {};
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

std::optional<DetectedDisplay> DetectDisplay() {
  if (!term::OutputIsTerminal()) return std::nullopt;
  const std::vector<std::string> environment = term::ProcessEnvironment();
  if (!Usable(environment)) return std::nullopt;
  DetectedDisplay display;
  display.window = term::GetWindowSize();
  // The process's own description, which the cell backend's colour sequences take too.
  const Evidence before{environment, ProcessTermInfo(), nullptr};
  const Decision first = Decide(before);
  display.protocol = first.protocol;
  Questions questions = first.questions;
  // The tty's own pixel size is believed; the terminal is asked only where the tty tells none.
  questions.windowPixels =
      questions.windowPixels && (display.window.pixelWidth <= 0 || display.window.pixelHeight <= 0);
  if (questions.Any() && term::InputIsTerminal()) {
    const AttributesScan replies = AskTerminal(questions);
    display.protocol = Decide({environment, before.termInfo, &replies}).protocol;
    display.fromAttributes = display.protocol != first.protocol;
    display.reportedCell = ReportedCell(replies, display.window);
    display.sixelLimitWidth = replies.sixelLimitWidth;
    display.sixelLimitHeight = replies.sixelLimitHeight;
    display.background = replies.background;
  }
  display.window = TextArea(display.window, display.reportedCell);
  return display;
}

}  // namespace display
