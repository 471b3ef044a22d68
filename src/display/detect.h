// Detection's parts, for the presenter and the tests: the table of protocols, the environment's
// announcement, and the scan of the terminal's replies. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/detect.h is internal to the display module"
#endif

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/backend.h"
#include "display/display.h"

namespace display {

// The protocol that chafa's terminal database announces for the environment ("NAME=value"
// entries): the first of the table's that it announces, or cells. nullptr when there is no usable
// terminal (TERM unset, empty or dumb).
const Protocol* ProtocolForEnvironment(const std::vector<std::string>& environment);
// The protocol of that name, or nullptr.
const Protocol* FindProtocol(std::string_view name);
// What the backends learn of the terminal that detection found.
TerminalTraits TraitsOf(const DetectedDisplay& display);

// The process's environment as "NAME=value" entries.
std::vector<std::string> ProcessEnvironment();

// A device-attributes reply ("ESC [ ? class ; feature ... c") looked for in bytes read from the
// terminal, with the reports that come before it: pixel sizes ("ESC [ 4 ; height ; width t" for
// the text area, "ESC [ 6 ; height ; width t" for a cell) and the largest sixel picture
// ("ESC [ ? 2 ; 0 ; width ; height S") and the background colour ("ESC ] 11 ; rgb:R/G/B" and BEL
// or ST). complete: the whole attributes reply was there; partial: a reply starts but has not ended
// yet. rest: every byte that is no part of a reply (keys typed ahead), in order. Numbers of more
// than five digits, or 0, count as not told; whatever the terminal says, the text area and the
// sixel limit are at most term::MaxWindowExtent and a cell at most MaxCellPixels on each side.
inline constexpr int MaxCellPixels = 1000;
struct AttributesScan {
  bool complete = false;
  bool partial = false;
  std::vector<int> features;          // the attributes after the terminal's class
  int areaWidth = 0, areaHeight = 0;  // zeros without a text area report
  int cellWidth = 0, cellHeight = 0;  // zeros without a cell report
  int sixelLimitWidth = 0, sixelLimitHeight = 0;
  std::optional<Rgb> background;
  std::string rest;
};
AttributesScan ScanAttributesReply(std::string_view bytes);

}  // namespace display
