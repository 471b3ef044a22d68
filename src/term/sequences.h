// Every control sequence the program sends to a terminal, named once. Code sends sequences only
// through these names; the key decoder is the one other place that knows escape bytes (to read
// what keys send). Fixed sequences are constants; sequences with numbers are built.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace term::seq {

// C0 controls.
inline constexpr char Escape = '\x1b';
inline constexpr char Bell = '\x07';  // ends an OSC string (iTerm2 images)
inline constexpr char Cancel =
    '\x18';  // CAN: abandons a control sequence or DCS string in progress

// Screen and cursor.
inline constexpr std::string_view CursorHome = "\x1b[H";     // cursor to the top-left cell
inline constexpr std::string_view EraseScreen = "\x1b[2J";   // whole screen, in the current colours
inline constexpr std::string_view EraseBelow = "\x1b[J";     // from the cursor to the end of screen
inline constexpr std::string_view EraseRow = "\x1b[2K";      // the cursor's whole row
inline constexpr std::string_view HideCursor = "\x1b[?25l";  // cursor invisible
inline constexpr std::string_view ShowCursor = "\x1b[?25h";  // cursor visible

// Attributes.
inline constexpr std::string_view ResetAttributes = "\x1b[0m";  // SGR 0: the terminal's defaults

// Sixel display mode (DECSDM): on, an image goes to the top-left corner and never scrolls.
inline constexpr std::string_view SixelDisplayModeOn = "\x1b[?80h";
inline constexpr std::string_view SixelDisplayModeOff = "\x1b[?80l";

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

// Strings that carry pictures: a string is opened by its introducer and closed by StringEnd.
inline constexpr std::string_view StringEnd = "\x1b\\";  // ST
// DCS with P2 = 1 (the picture's data adds the "q"): pixels left unpainted keep what is beneath.
inline constexpr std::string_view SixelTransparentStart = "\x1bP0;1";
inline constexpr std::string_view KittyCommand = "\x1b_G";         // APC G: kitty graphics command
inline constexpr std::string_view Iterm2File = "\x1b]1337;File=";  // OSC 1337: iTerm2 inline file

// What every way out (and a stop) writes, prepared so that a signal handler can write it as it is:
// sixel display mode off (SixelDisplayModeOff), attributes off (ResetAttributes), cursor shown
// (ShowCursor). A plain terminal (TERM dumb, unset or empty) gets neither reset.
inline constexpr std::string_view TerminalReset = "\x1b[?80l\x1b[0m\x1b[?25h";
// What a signal handler that came in the middle of a write sends instead: TerminalReset after CAN
// and ST, which end any string or sequence that the signal cut short (a sixel DCS, a kitty APC), so
// that the reset is not taken as part of it.
inline constexpr std::string_view InterruptedReset = "\x18\x1b\\\x1b[?80l\x1b[0m\x1b[?25h";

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

// Several sequences (or texts) one after the other.
inline std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined += part;
  return joined;
}

// A kitty graphics command: APC G, its keys ("a=T,f=100,..."), then ";" and the payload if any, ST.
inline std::string KittyGraphics(std::string_view keys, std::string_view payload = {}) {
  std::string command(KittyCommand);
  command += keys;
  if (!payload.empty()) {
    command += ';';
    command += payload;
  }
  command += StringEnd;
  return command;
}

// An iTerm2 inline file: OSC 1337 ; File= arguments ("inline=1;size=..."), ":", the base64 data,
// BEL.
inline std::string Iterm2InlineFile(std::string_view arguments, std::string_view base64) {
  std::string command(Iterm2File);
  command += arguments;
  command += ':';
  command += base64;
  command += Bell;
  return command;
}

}  // namespace term::seq
