// Feeds arbitrary keystrokes and timeouts to the line editor and checks what must hold whatever is
// typed: the line's size and contents, the echo's bytes and the editor's idea of the cursor.
//
// Input: the first byte gives the terminal width, the second the start column (low 7 bits) and the
// echo's style (high bit: plain); then each byte is a key, except that 0x00 escapes the next byte:
// 00 00 is the key 0x00, 00 01 a timeout, 00 02 starts a new line (as after a line written by the
// console), 00 03 the end of input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "term/line_editor.h"

using namespace term;

namespace {

using term::EchoPosition;
using term::LineEditor;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void CheckLine(const term::EditedLine& line) {
  Require(line.bytes.size() <= term::MaxLineBytes, "a line holds at most 126 bytes");
  std::size_t total = 0;
  for (const std::uint8_t length : line.lengths) {
    Require(length >= 1 && length <= 4, "a character is 1 to 4 bytes");
    total += length;
  }
  Require(total == line.bytes.size(), "the character lengths cover the line");
  for (const char c : line.bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    Require(byte >= 0x20 && byte != 0x7F, "no control byte in a line");
  }
}

// The echo holds printable ASCII, whole UTF-8 characters other than C1 controls, CR LF, and the
// editor's own sequences ESC [ digits A/B/C and ESC [ J, or in the plain style backspaces instead
// of any sequence. Nothing else.
void CheckEcho(std::string_view echo, term::EchoStyle style) {
  const bool plain = style == term::EchoStyle::Plain;
  std::size_t i = 0;
  while (i < echo.size()) {
    const auto byte = static_cast<std::uint8_t>(echo[i]);
    if (byte == '\b') {
      Require(plain, "backspaces only in the plain style");
      ++i;
    } else if (byte == 0x1B) {
      Require(!plain, "no escape byte in the plain style");
      Require(i + 1 < echo.size() && echo[i + 1] == '[', "ESC only starts a CSI");
      std::size_t j = i + 2;
      while (j < echo.size() && echo[j] >= '0' && echo[j] <= '9') ++j;
      Require(j < echo.size(), "a CSI is complete");
      const char final = echo[j];
      Require(final == 'A' || final == 'B' || final == 'C' || (final == 'J' && j == i + 2),
              "only cursor moves and erase-below are sent");
      i = j + 1;
    } else if (byte == '\r') {
      ++i;  // a CR alone goes to the start of the row
    } else if (byte == '\n') {
      Require(i > 0 && echo[i - 1] == '\r', "LF only after CR");
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      ++i;
    } else {
      Require(byte >= 0xC2 && byte <= 0xF4, "no raw C1, control or stray byte");
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      Require(i + length <= echo.size(), "a UTF-8 character is whole");
      const std::string_view character = echo.substr(i, length);
      Require(term::EchoOf(character) == character, "a character is valid and printable");
      i += length;
    }
  }
}

// Where the line's characters end on the terminal; the editor's cursor is there, or at the start of
// the next row when the text fills its last row exactly.
void CheckCursor(const LineEditor& editor) {
  EchoPosition p{0, editor.startColumn};
  std::size_t offset = 0;
  for (const std::uint8_t length : editor.line.lengths) {
    const int columns = term::ColumnsOf(std::string_view(editor.line.bytes).substr(offset, length));
    offset += length;
    if (columns == 0) continue;
    p = p.column + columns > editor.width ? EchoPosition{p.row + 1, columns}
                                          : EchoPosition{p.row, p.column + columns};
  }
  const bool there = editor.cursor == p;
  const bool nextRow = p.column == editor.width && editor.cursor == EchoPosition{p.row + 1, 0};
  Require(there || nextRow, "the cursor stands where the echoed text ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = 2 + data[0] % 200;
  const term::EchoStyle style =
      (data[1] & 0x80) != 0 ? term::EchoStyle::Plain : term::EchoStyle::CursorMoves;
  LineEditor editor;
  term::BeginLine(editor, width, (data[1] & 0x7F) % width, style);
  for (std::size_t i = 2; i < size; ++i) {
    term::EditResult result;
    std::uint8_t key = data[i];
    if (key == 0 && i + 1 < size) {
      const std::uint8_t command = data[++i];
      if (command == 1) {
        result = term::FeedPause(editor);
      } else if (command == 2) {
        term::TakeLine(editor);
        term::BeginLine(editor, width, 0, style);
      } else if (command == 3) {
        result = term::FeedPause(editor);
        Require(!term::KeyPending(editor.decoder), "the end of input leaves nothing pending");
      } else {
        result = term::FeedByte(editor, command);
      }
    } else {
      result = term::FeedByte(editor, key);
    }
    CheckEcho(result.echo, style);
    CheckLine(editor.line);
    CheckLine(editor.previous);
    Require(editor.decoder.partial.size() <= 3, "an unfinished character holds at most 3 bytes");
    if (result.lineDone) {
      Require(result.echo.size() >= 2 && result.echo.substr(result.echo.size() - 2) == "\r\n",
              "Enter echoes CR LF last");
      term::TakeLine(editor);
      term::BeginLine(editor, width, 0, style);
    } else {
      CheckCursor(editor);
    }
  }
  return 0;
}
