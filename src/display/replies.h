// What detection may ask the terminal and what its answers mean, apart from when it asks (that is
// detect.cpp's): the questions, the bytes that ask them, and the scan of the bytes that come back.
// Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/replies.h is internal to the display module"
#endif

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/picture.h"

namespace display {

// What the terminal is to tell. Whatever is asked, the device attributes are asked last: a
// terminal answers in order, so their reply ends the wait.
struct Questions {
  bool attributes = false;     // its device attributes (DA1): the features it announces
  bool sixelGeometry = false;  // the largest sixel picture it shows (XTSMGRAPHICS)
  bool background = false;     // its background colour (OSC 11)
  bool windowPixels = false;   // the text area's and a cell's size in pixels (XTWINOPS 14, 16)

  bool Any() const { return attributes || sixelGeometry || background || windowPixels; }
  Questions& operator|=(const Questions& other) {
    attributes = attributes || other.attributes;
    sixelGeometry = sixelGeometry || other.sixelGeometry;
    background = background || other.background;
    windowPixels = windowPixels || other.windowPixels;
    return *this;
  }
  friend bool operator==(const Questions&, const Questions&) = default;
};

// The bytes that ask them, the device attributes last; empty when nothing is asked.
std::string QueryFor(const Questions& questions);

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

  // Whether the attributes announce the feature (none do before the reply is complete).
  bool Announces(int feature) const;
};
AttributesScan ScanAttributesReply(std::string_view bytes);

}  // namespace display
