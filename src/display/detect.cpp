// Which way the terminal shows pictures, and the window it shows them in.
//
// Each protocol's record (backend.h) has one rule that answers No, Yes or AskFirst on the evidence:
// the environment, libchafa's terminal database on it (chafa 1.12), and the terminal's replies once
// it was asked. Detection takes the highest-ranked Yes; where a protocol ranked above it says
// AskFirst, or its own Yes wants something told (Konsole's background), and both standard input
// and output are terminals, the terminal is asked once, everything at once and at the start of the
// run (its reply is taken whenever it comes, among the keys or at the graphics start), and the
// rules answer again with the replies. Inside a multiplexer (tmux, GNU screen) no protocol whose
// frames are the terminal's own pixel sequences is taken, whatever the environment or the replies
// announce: the chart is drawn in cells. What the database announces, as tried with that version:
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
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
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

// How long the device-attributes reply may take, from the question. Terminals answer at once, so
// only a silent one waits it out, and only where the graphics start comes sooner; it is long enough
// for a terminal across a slow remote link. A reply that comes later is still taken when it comes
// during the dialogue, and is lost for detection once the graphics start has gone on without it,
// though no key: the key decoder passes over it.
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

// The process's environment, read once: it does not change while the process runs, and detection
// reads it whenever it decides.
const std::vector<std::string>& Environment() {
  static const std::vector<std::string> environment = term::ProcessEnvironment();
  return environment;
}

// What the replies told, once the graphics start has taken them: the terminal is asked once a run.
struct SettledReplies {
  bool settled = false;
  AttributesScan replies;
};
SettledReplies Settled;

// The terminal's replies so far: those the console found among the keys. With settle (the graphics
// start) also the bytes read and not yet taken, and while the reply is due what comes, until the
// attributes' reply is complete; every byte that is no part of a reply (keys typed ahead) is kept
// for the reads that come. Stops are held while it is due (term::AskTerminal).
AttributesScan Replies(bool settle) {
  if (Settled.settled) return Settled.replies;
  std::string received(term::KeptReplies());
  AttributesScan scan = ScanAttributesReply(received);
  if (!settle) return scan;
  // The replies kept among the keys that are none of detection's were no keys: they stay out.
  const std::string keptRest = scan.rest;
  for (bool first = true; !scan.complete; first = false) {
    const int left = term::ReplyDueMs();
    if (!first && left <= 0) break;
    const std::string bytes = term::ReadInputWithin(left);
    if (bytes.empty()) break;
    received += bytes;
    scan = ScanAttributesReply(received);
  }
  const std::string_view rest = std::string_view(scan.rest).starts_with(keptRest)
                                    ? std::string_view(scan.rest).substr(keptRest.size())
                                    : std::string_view(scan.rest);
  if (!rest.empty()) term::PushBackInput(rest);
  Settled = {true, scan};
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

std::optional<DetectedDisplay> Detect(bool settle) {
  if (!term::OutputIsTerminal()) return std::nullopt;
  const std::vector<std::string>& environment = Environment();
  if (!Usable(environment)) return std::nullopt;
  if (settle) AskTerminal();
  DetectedDisplay display;
  display.window = term::GetWindowSize();
  // The process's own description, which the cell backend's colour sequences take too.
  const Evidence before{environment, ProcessTermInfo(), nullptr};
  const Decision first = Decide(before);
  display.protocol = first.protocol;
  if (term::TerminalAsked()) {
    const AttributesScan replies = Replies(settle);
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

}  // namespace

// Decided once: at the start, or at the graphics start where the program asked nothing before. The
// questions go out in one round trip: a terminal answers in order, so the attributes reply comes
// last and ends the answer.
void AskTerminal() {
  static bool decided = false;
  if (std::exchange(decided, true) || !term::OutputIsTerminal() || !term::InputIsTerminal()) return;
  const std::vector<std::string>& environment = Environment();
  if (!Usable(environment)) return;
  Questions questions = Decide({environment, ProcessTermInfo(), nullptr}).questions;
  // The tty's own pixel size is believed; the terminal is asked only where the tty tells none.
  const term::WindowSize window = term::GetWindowSize();
  questions.windowPixels =
      questions.windowPixels && (window.pixelWidth <= 0 || window.pixelHeight <= 0);
  if (questions.Any()) term::AskTerminal(QueryFor(questions), AttributesReplyMs);
}

std::optional<DetectedDisplay> DetectDisplay() { return Detect(true); }

std::optional<DetectedDisplay> DetectDisplayAhead() { return Detect(false); }

}  // namespace display
