#include "term/line_editor.h"

#include <algorithm>
#include <utility>

#include "term/sequences.h"
#include "term/utf8.h"

namespace platform {
namespace {

constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t CtrlA = 0x01;
constexpr std::uint8_t CtrlD = 0x04;
constexpr std::uint8_t CtrlF = 0x06;
constexpr std::uint8_t CtrlH = 0x08;
constexpr std::uint8_t CtrlS = 0x13;
constexpr std::uint8_t Delete = 0x7F;
constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Whether the byte may follow the bytes of an unfinished character: the second byte's range
// excludes overlong forms, surrogates and code points above U+10FFFF.
bool Continues(std::string_view partial, std::uint8_t byte) {
  if (partial.size() == 1) {
    switch (static_cast<std::uint8_t>(partial[0])) {
      case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
      case 0xED: return byte >= 0x80 && byte <= 0x9F;
      case 0xF0: return byte >= 0x90 && byte <= 0xBF;
      case 0xF4: return byte >= 0x80 && byte <= 0x8F;
      default: break;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

// The code point of a character, or -1 when it is no complete, valid UTF-8 sequence.
long CodePoint(std::string_view character) {
  if (character.empty()) return -1;
  std::size_t pos = 0;
  const std::uint32_t cp = NextCodePoint(character, pos);
  return cp == InvalidCodePoint || pos != character.size() ? -1 : static_cast<long>(cp);
}

std::string_view CharacterAt(const EditedLine& line, std::size_t index, std::size_t& offset) {
  const std::size_t length = line.lengths[index];
  const std::string_view character = std::string_view(line.bytes).substr(offset, length);
  offset += length;
  return character;
}

// Where the cursor stands after a character of the given columns is written at p.
EchoPosition Advance(EchoPosition p, int columns, int width) {
  if (columns == 0) return p;
  if (p.column + columns > width) return {p.row + 1, columns};  // the terminal wraps first
  return {p.row, p.column + columns};
}

// Where the cursor stands after the first count characters of the line.
EchoPosition PositionAfter(const LineEditor& editor, std::size_t count) {
  EchoPosition p{0, editor.startColumn};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    p = Advance(p, ColumnsOf(CharacterAt(editor.line, i, offset)), editor.width);
  }
  return p;
}

void MoveCursor(LineEditor& editor, EchoPosition target, std::string& echo) {
  if (target.column >= editor.width) target = {target.row + 1, 0};
  const int up = editor.cursor.row - target.row;
  if (up > 0) echo += seq::CursorUp(up);
  if (up < 0) echo += seq::CursorDown(-up);
  echo += '\r';
  if (target.column > 0) echo += seq::CursorRight(target.column);
  editor.cursor = target;
}

void Echo(LineEditor& editor, std::string_view character, std::string& echo) {
  echo += EchoOf(character);
  editor.cursor = Advance(editor.cursor, ColumnsOf(character), editor.width);
}

// Adds a whole character when it fits in the line; otherwise leaves it out.
void Append(LineEditor& editor, std::string_view character, EditResult& result) {
  if (editor.line.bytes.size() + character.size() > MaxLineBytes) return;
  editor.line.bytes += character;
  editor.line.lengths.push_back(static_cast<std::uint8_t>(character.size()));
  Echo(editor, character, result.echo);
}

// Keeps the first count characters and erases the others from the terminal. When a deleted
// character is a combining mark, its base character is written again so that the mark goes.
void Truncate(LineEditor& editor, std::size_t count, EditResult& result) {
  EditedLine& line = editor.line;
  if (count >= line.lengths.size()) return;
  std::size_t offset = 0;
  std::size_t redrawFrom = count;
  bool markDeleted = false;
  std::size_t lastBase = 0;
  for (std::size_t i = 0; i < line.lengths.size(); ++i) {
    const int columns = ColumnsOf(CharacterAt(line, i, offset));
    if (i < count && columns > 0) lastBase = i;
    if (i >= count && columns == 0) markDeleted = true;
  }
  if (markDeleted) redrawFrom = lastBase;

  std::size_t keptBytes = 0;
  for (std::size_t i = 0; i < count; ++i) keptBytes += line.lengths[i];
  line.bytes.resize(keptBytes);
  line.lengths.resize(count);

  MoveCursor(editor, PositionAfter(editor, redrawFrom), result.echo);
  result.echo += seq::EraseBelow;
  offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view character = CharacterAt(line, i, offset);
    if (i >= redrawFrom) Echo(editor, character, result.echo);
  }
}

void FlushPartial(LineEditor& editor, EditResult& result) {
  const std::string partial = std::exchange(editor.partial, {});
  editor.partialExpected = 0;
  for (const char byte : partial) Append(editor, std::string_view(&byte, 1), result);
}

void CopyFromPrevious(LineEditor& editor, bool wholeRest, EditResult& result) {
  const EditedLine& previous = editor.previous;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < previous.lengths.size(); ++i) {
    const std::string_view character = CharacterAt(previous, i, offset);
    if (i < editor.line.lengths.size()) continue;
    if (editor.line.bytes.size() + character.size() > MaxLineBytes) return;
    Append(editor, character, result);
    if (!wholeRest) return;
  }
}

void TextByte(LineEditor& editor, std::uint8_t byte, EditResult& result) {
  switch (byte) {
    case '\r':
    case '\n':
      editor.afterCr = byte == '\r';
      result.echo += "\r\n";
      result.lineDone = true;
      return;
    case Esc: editor.mode = LineEditor::Mode::Escape; return;
    case Delete:
    case CtrlH:
    case CtrlS:
      if (!editor.line.lengths.empty()) Truncate(editor, editor.line.lengths.size() - 1, result);
      return;
    case CtrlA: Truncate(editor, 0, result); return;
    case CtrlD: CopyFromPrevious(editor, false, result); return;
    case CtrlF: CopyFromPrevious(editor, true, result); return;
    default: break;
  }
  if (byte < 0x20) return;  // every other control key does nothing
  if (const std::size_t expected = Utf8SequenceLength(byte); expected > 0) {
    editor.partial.assign(1, static_cast<char>(byte));
    editor.partialExpected = expected;
    return;
  }
  const char character = static_cast<char>(byte);
  Append(editor, std::string_view(&character, 1), result);
}

// Ends whatever an ESC started without a byte to go on with.
void EndPending(LineEditor& editor, EditResult& result) {
  editor.afterCr = false;
  if (editor.mode == LineEditor::Mode::Escape) Truncate(editor, 0, result);  // a lone Esc
  editor.mode = LineEditor::Mode::Text;
  FlushPartial(editor, result);
}

}  // namespace

std::string EchoOf(std::string_view character) {
  const long cp = CodePoint(character);
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return std::string(Replacement);
  return std::string(character);
}

int ColumnsOf(std::string_view character) {
  const long cp = CodePoint(character);
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return 1;  // shown as U+FFFD
  return CodePointColumns(static_cast<std::uint32_t>(cp));
}

void BeginLine(LineEditor& editor, int width, int startColumn) {
  editor.line = {};
  editor.width = std::max(width, 2);
  editor.startColumn = std::clamp(startColumn, 0, editor.width - 1);
  editor.cursor = {0, editor.startColumn};
}

EditResult FeedByte(LineEditor& editor, std::uint8_t byte) {
  EditResult result;
  const bool droppedLf = editor.afterCr && byte == '\n';
  editor.afterCr = false;
  if (droppedLf) return result;

  if (!editor.partial.empty()) {
    if (Continues(editor.partial, byte)) {
      editor.partial += static_cast<char>(byte);
      if (editor.partial.size() == editor.partialExpected) {
        Append(editor, editor.partial, result);
        editor.partial.clear();
        editor.partialExpected = 0;
      }
      return result;
    }
    FlushPartial(editor, result);
  }

  switch (editor.mode) {
    case LineEditor::Mode::Text: break;
    case LineEditor::Mode::Escape:
      if (byte == '[') {
        editor.mode = LineEditor::Mode::CsiStart;
        return result;
      }
      if (byte == 'O') {
        editor.mode = LineEditor::Mode::Ss3;
        return result;
      }
      if (byte >= 0x20 && byte <= 0x7E) {  // Alt and a key
        editor.mode = LineEditor::Mode::Text;
        return result;
      }
      Truncate(editor, 0, result);  // a lone Esc; the byte after it is a key of its own
      editor.mode = LineEditor::Mode::Text;
      break;
    case LineEditor::Mode::CsiStart:
      if (byte == '[') {  // the Linux console's F1-F5: ESC [ [ and one letter
        editor.mode = LineEditor::Mode::Ss3;
        return result;
      }
      [[fallthrough]];
    case LineEditor::Mode::Csi:
      editor.mode = LineEditor::Mode::Csi;
      if (byte >= 0x20 && byte <= 0x3F) return result;  // parameters and intermediates
      editor.mode = LineEditor::Mode::Text;
      if (byte >= 0x40 && byte <= 0x7E) return result;  // the final byte
      break;
    case LineEditor::Mode::Ss3:
      editor.mode = LineEditor::Mode::Text;
      if (byte >= 0x20 && byte <= 0x7E) return result;
      break;
  }
  TextByte(editor, byte, result);
  return result;
}

EditResult FeedTimeout(LineEditor& editor) {
  EditResult result;
  EndPending(editor, result);
  return result;
}

EditResult FeedEnd(LineEditor& editor) {
  EditResult result;
  EndPending(editor, result);
  return result;
}

bool WantsTimeout(const LineEditor& editor) {
  return editor.mode != LineEditor::Mode::Text || !editor.partial.empty();
}

std::string TakeLine(LineEditor& editor) {
  editor.previous = std::exchange(editor.line, {});
  return editor.previous.bytes;
}

}  // namespace platform
