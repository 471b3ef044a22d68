// The terminal's general control sequences, named once: modes, the cursor, clearing, attributes,
// the queries and their replies, and the resets written on every way out. Each display protocol's
// own sequences live with its backend in display/; the key decoder reads what keys send. Fixed
// sequences are constants; sequences with numbers are built.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace term::seq {

// C0 controls.
inline constexpr std::string_view Cancel =
    "\x18";  // CAN: abandons a sequence or string in progress

// Screen and cursor.
inline constexpr std::string_view CursorHome = "\x1b[H";     // cursor to the top-left cell
inline constexpr std::string_view EraseScreen = "\x1b[2J";   // whole screen, in the current colours
inline constexpr std::string_view EraseBelow = "\x1b[J";     // from the cursor to the end of screen
inline constexpr std::string_view EraseRow = "\x1b[2K";      // the cursor's whole row
inline constexpr std::string_view HideCursor = "\x1b[?25l";  // cursor invisible
inline constexpr std::string_view ShowCursor = "\x1b[?25h";  // cursor visible
// DECAWM: whether text written past the last column wraps onto the next row (and at the bottom
// scrolls the screen) or stays in the last column.
inline constexpr std::string_view AutoWrapOff = "\x1b[?7l";
inline constexpr std::string_view AutoWrapOn = "\x1b[?7h";

// The alternate screen (DECSET 1049): graphics are shown there, so that nothing of them reaches the
// scrollback, and leaving it brings back the text screen with its cursor.
inline constexpr std::string_view AlternateScreenOn = "\x1b[?1049h";
inline constexpr std::string_view AlternateScreenOff = "\x1b[?1049l";

// Attributes.
inline constexpr std::string_view ResetAttributes = "\x1b[0m";  // SGR 0: the terminal's defaults

// Queries and their replies.
inline constexpr std::string_view DeviceAttributesQuery = "\x1b[c";  // DA1: "what can you do?"
inline constexpr std::string_view DeviceAttributesReply = "\x1b[?";  // how the DA1 reply begins
// XTSMGRAPHICS: the largest sixel picture the terminal shows; reply ESC [ ? 2 ; 0 ; width ; height
// S.
inline constexpr std::string_view SixelGeometryQuery = "\x1b[?2;1S";
// XTWINOPS 14: the text area's size in pixels; the reply begins TextAreaPixelsReply.
inline constexpr std::string_view TextAreaPixelsQuery = "\x1b[14t";
inline constexpr std::string_view TextAreaPixelsReply = "\x1b[4;";  // then height ; width t
// XTWINOPS 16: one character cell's size in pixels; the reply begins CellPixelsReply.
inline constexpr std::string_view CellPixelsQuery = "\x1b[16t";
inline constexpr std::string_view CellPixelsReply = "\x1b[6;";  // then height ; width t

// OSC 11: the terminal's background colour; the reply begins BackgroundColorReply, then
// rgb:RRRR/GGGG/BBBB (1 to 4 hex digits a channel) and BEL or ST.
inline constexpr std::string_view BackgroundColorQuery = "\x1b]11;?\x1b\\";
inline constexpr std::string_view BackgroundColorReply = "\x1b]11;";

// ST: ends a string (DCS, OSC, APC), such as a picture's.
inline constexpr std::string_view StringEnd = "\x1b\\";

// Fixed sequences one after the other, joined at compile time: Joined<A, B>::value.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr std::array<char, (Parts.size() + ... + 0)> bytes = [] {
    std::array<char, (Parts.size() + ... + 0)> out{};
    std::size_t at = 0;
    ((std::copy(Parts.begin(), Parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)),
      at += Parts.size()),
     ...);
    return out;
  }();
  static constexpr std::string_view value{bytes.data(), bytes.size()};
};

// What every way out (and a stop) writes, prepared so that a signal handler can write it as it is:
// attributes off, cursor shown. A display showing graphics adds its own part (term/terminal.h).
// A plain terminal (TERM dumb, unset or empty) gets neither reset.
inline constexpr std::string_view TerminalReset = Joined<ResetAttributes, ShowCursor>::value;
// What a signal handler that came in the middle of a write sends first: CAN abandons a control
// sequence that the signal cut short, so that the reset is not taken as part of it. A picture
// string cut short is ended by its display's own part (term/terminal.h, DisplayReset).
inline constexpr std::string_view InterruptedReset = Cancel;
static_assert(TerminalReset == "\x1b[0m\x1b[?25h");

// A control sequence introducer, the numbers joined by ";", and the final byte.
inline std::string Csi(std::span<const int> numbers, char final) {
  std::string sequence = "\x1b[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) sequence += ';';
    sequence += std::to_string(numbers[i]);
  }
  sequence += final;
  return sequence;
}

// Cursor movements by n cells (n > 0), and to a row and column (1-based).
inline std::string CursorUp(int n) { return Csi(std::array{n}, 'A'); }
inline std::string CursorDown(int n) { return Csi(std::array{n}, 'B'); }
inline std::string CursorRight(int n) { return Csi(std::array{n}, 'C'); }
inline std::string CursorTo(int row, int column) { return Csi(std::array{row, column}, 'H'); }

// SGR: attributes off, then the given parameters (colour numbers such as 31 or 44).
inline std::string ResetAndSetAttributes(std::span<const int> parameters) {
  std::string sgr = "\x1b[0";
  for (const int parameter : parameters) {
    sgr += ';';
    sgr += std::to_string(parameter);
  }
  sgr += 'm';
  return sgr;
}

// At most this many line feeds scroll a screen into the history: no window is taller, and what an
// absurd size that the tty may claim costs stays small.
inline constexpr int MostHistoryRows = 1000;

// Scrolls every row above the cursor's into the terminal's history, in a window of `rows` rows: the
// line feeds take the cursor down to the bottom row, then scroll the rows above it up. Line feeds
// from the bottom row are what every terminal keeps in its history; other ways of scrolling, and
// erasing the whole screen, are not kept by all, or add blank rows. The cursor's own row, blank
// where a line has just ended, stays out. The tty may turn each LF into CR LF, which scrolls alike.
inline std::string ScrollIntoHistory(int rows) {
  return std::string(static_cast<std::size_t>(std::clamp(rows, 1, MostHistoryRows) - 1), '\n');
}

// Several sequences (or texts) one after the other.
inline std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined += part;
  return joined;
}

}  // namespace term::seq
