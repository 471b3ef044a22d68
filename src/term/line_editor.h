// The console's line editor: a pure state machine from keystroke bytes to the line being typed and
// the bytes that echo it on the terminal. It knows no file descriptors; the console feeds it.
//
// Keys (decoded by key_decoder.h): characters are typed into the line; Backspace (0x7F, 0x08) and
// Ctrl-S delete the last character; a lone Esc and Ctrl-A the whole line; Ctrl-D copies the
// character at the same character position of the line typed before, Ctrl-F all the rest of it;
// Enter ends the line. Every other control key, every ignored sequence and every terminal reply
// does nothing to the line; the replies are handed on (EditResult::replies).
// A line holds at most MaxLineBytes bytes; a character that does not fit whole is left out.
//
// Echo: printable text only. A stray byte 0x80-0xFF, invalid UTF-8, an encoded C1 control
// (U+0080-U+009F) or a character that reorders or hides text unseen (term/utf8.h, ShownCodePoint)
// is stored raw but echoed as U+FFFD. Each character takes the columns that terminals give it
// (CodePointColumns: none for a combining mark or U+2060, two for a wide one). Deleting echoes, by
// the echo's style:
// - CursorMoves: cursor movements and erasing that work across the line's wraps on a terminal of
//   the given width;
// - Plain, for a terminal that takes no control sequences: backspace, blank, backspace for each
//   column rubbed out on the cursor's row; a deletion that reaches back into an earlier row (or
//   starts from a full row's last column, where backspaces differ between terminals) writes what
//   is kept of the line again on a new row instead.
#pragma once
#ifndef PRICECHART_TERM_INTERNALS
#error "term/line_editor.h is internal to the term module"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/key_decoder.h"

namespace term {

inline constexpr std::size_t MaxLineBytes = 126;

// A place on the terminal relative to the line's first row. column runs 0..width; column == width
// means the row is full and the terminal holds the cursor in the last column until the next
// character wraps it.
struct EchoPosition {
  int row = 0;
  int column = 0;
  friend bool operator==(const EchoPosition&, const EchoPosition&) = default;
};

// A line of characters: the bytes and the length of each character (stray bytes are characters of
// their own, so the boundaries are kept, not worked out again).
struct EditedLine {
  std::string bytes;
  std::vector<std::uint8_t> lengths;
};

enum class EchoStyle { CursorMoves, Plain };

struct LineEditor {
  KeyDecoder decoder;   // its own keys: a half-typed key is part of the editor's state
  EditedLine line;      // the line being typed
  EditedLine previous;  // the line typed before (for Ctrl-D and Ctrl-F)

  EchoStyle style = EchoStyle::CursorMoves;
  int width = 80;  // terminal columns
  int startColumn = 0;
  EchoPosition cursor;
};

struct EditResult {
  std::string echo;
  bool lineDone = false;
  std::string replies;  // the terminal's replies among the keys, in order, for KeepReply
};

// Starts a new line at startColumn on a terminal of the given width (kept to at least 2), echoed
// in the given style.
void BeginLine(LineEditor& editor, int width, int startColumn, EchoStyle style);
EditResult FeedByte(LineEditor& editor, std::uint8_t byte);
// No byte arrived within EscapeTimeoutMs, or the input has ended: a pending Esc clears the line,
// an unfinished sequence or character ends.
EditResult FeedPause(LineEditor& editor);
// The echo that writes the line typed so far again, from its start column on the cursor's row
// (after a stop, when the shell has written over the screen).
std::string RedrawLine(LineEditor& editor);
// The finished (or, at end of input, unfinished) line; it becomes the line typed before.
std::string TakeLine(LineEditor& editor);

// The bytes a stored character is echoed as: itself when printable, else U+FFFD.
std::string EchoOf(std::string_view character);
// The columns a stored character takes on the terminal: 0 (combining), 1 or 2 (wide).
int ColumnsOf(std::string_view character);

}  // namespace term
