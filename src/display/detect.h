// Detection's parts, for the presenter, the tests, the fuzzers and the list of protocols the
// end-to-end tests read: the table of protocols, the walk that decides on the evidence, and the
// multiplexer rule. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/detect.h is internal to the display module"
#endif

#include <span>
#include <string>
#include <string_view>

#include "display/backend.h"
#include "display/display.h"
#include "display/replies.h"

namespace display {

// Every protocol, each defined in its own file; their ranks order them, not their place.
std::span<const Protocol* const> Protocols();
// The protocol of that name, or nullptr.
const Protocol* FindProtocol(std::string_view name);

// The environment is a multiplexer's (tmux, GNU screen): TMUX or STY is set, or TERM is one of
// theirs (screen..., tmux...).
bool InsideMultiplexer(std::span<const std::string> environment);
// The protocol's rule on the evidence, where the protocol may be taken at all: inside a
// multiplexer No for one whose frames do not pass it. The only place that chooses by multiplexers
// (the cells ask InsideMultiplexer again for their colours only).
Ruling RulingOf(const Protocol& protocol, const Evidence& evidence);

// What the table decides on the evidence: of the protocols that say Yes, the one of the highest
// rank (cells says Yes to every terminal), and, before the terminal's replies are in, what it is to
// be asked before the decision stands: what its own Yes wants told and what the protocols ranked
// above it that say AskFirst ask. Nothing to ask once the replies are in.
struct Decision {
  const Protocol* protocol = nullptr;
  Questions questions;
};
Decision Decide(const Evidence& evidence);

// Decide on the environment ("NAME=value" entries), chafa's description of it, and the terminal's
// replies where it was asked (nullptr: before). No protocol when there is no usable terminal (TERM
// unset, empty or dumb).
Decision DecideForEnvironment(std::span<const std::string> environment,
                              const AttributesScan* replies = nullptr);

// What the backends learn of the terminal that detection found.
TerminalTraits TraitsOf(const DetectedDisplay& display);

}  // namespace display
