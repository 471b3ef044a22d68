#include "term/line_editor.h"

#include <algorithm>
#include <utility>

#include "term/sequences.h"
#include "term/utf8.h"

namespace term {
namespace {

constexpr std::uint8_t CtrlA = 0x01;
constexpr std::uint8_t CtrlD = 0x04;
constexpr std::uint8_t CtrlF = 0x06;
constexpr std::uint8_t CtrlH = 0x08;
constexpr std::uint8_t CtrlS = 0x13;
constexpr std::uint8_t Delete = 0x7F;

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

// Rubs out the text between target and the cursor without cursor movements: with backspaces on
// the cursor's row; otherwise the line goes on at the start of a new row, where everything from
// the line's start is written again. Returns the first character to write again.
std::size_t ErasePlainly(LineEditor& editor, EchoPosition target, std::size_t redrawFrom,
                         std::string& echo) {
  if (target.column >= editor.width) target = {target.row + 1, 0};
  const EchoPosition cursor = editor.cursor;
  if (target.row == cursor.row && cursor.column < editor.width) {
    const auto columns = static_cast<std::size_t>(cursor.column - target.column);
    echo.append(columns, '\b');
    echo.append(columns, ' ');
    echo.append(columns, '\b');
    editor.cursor = target;
    return redrawFrom;
  }
  echo += "\r\n";
  editor.startColumn = 0;
  editor.cursor = {0, 0};
  return 0;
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

  const EchoPosition target = PositionAfter(editor, redrawFrom);
  if (editor.style == EchoStyle::Plain) {
    redrawFrom = ErasePlainly(editor, target, redrawFrom, result.echo);
  } else {
    MoveCursor(editor, target, result.echo);
    result.echo += seq::EraseBelow;
  }
  offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view character = CharacterAt(line, i, offset);
    if (i >= redrawFrom) Echo(editor, character, result.echo);
  }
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

void ControlKey(LineEditor& editor, std::uint8_t byte, EditResult& result) {
  switch (byte) {
    case Delete:
    case CtrlH:
    case CtrlS:
      if (!editor.line.lengths.empty()) Truncate(editor, editor.line.lengths.size() - 1, result);
      return;
    case CtrlA: Truncate(editor, 0, result); return;
    case CtrlD: CopyFromPrevious(editor, false, result); return;
    case CtrlF: CopyFromPrevious(editor, true, result); return;
    default: return;  // every other control key does nothing
  }
}

EditResult Apply(LineEditor& editor, const Keys& keys) {
  EditResult result;
  for (const Key& key : keys) {
    switch (key.kind) {
      case KeyKind::Character: Append(editor, key.bytes, result); break;
      case KeyKind::Enter:
        result.echo += "\r\n";
        result.lineDone = true;
        break;
      case KeyKind::Control:
        ControlKey(editor, static_cast<std::uint8_t>(key.bytes[0]), result);
        break;
      case KeyKind::LoneEsc: Truncate(editor, 0, result); break;
      case KeyKind::Ignored: break;
      case KeyKind::Reply: result.replies += key.bytes; break;
    }
  }
  return result;
}

}  // namespace

namespace {

// The code point a stored character is shown as: invalid UTF-8 and stray bytes as U+FFFD too.
std::uint32_t ShownAs(std::string_view character) {
  const long cp = CodePoint(character);
  return cp < 0 ? ReplacementCharacter : ShownCodePoint(static_cast<std::uint32_t>(cp));
}

}  // namespace

std::string EchoOf(std::string_view character) {
  const long cp = CodePoint(character);
  const std::uint32_t shown = ShownAs(character);
  return cp >= 0 && shown == static_cast<std::uint32_t>(cp) ? std::string(character)
                                                            : EncodeUtf8(shown);
}

int ColumnsOf(std::string_view character) { return CodePointColumns(ShownAs(character)); }

void BeginLine(LineEditor& editor, int width, int startColumn, EchoStyle style) {
  editor.line = {};
  editor.style = style;
  editor.width = std::max(width, 2);
  editor.startColumn = std::clamp(startColumn, 0, editor.width - 1);
  editor.cursor = {0, editor.startColumn};
}

EditResult FeedByte(LineEditor& editor, std::uint8_t byte) {
  return Apply(editor, DecodeByte(editor.decoder, byte));
}

EditResult FeedPause(LineEditor& editor) { return Apply(editor, DecodePause(editor.decoder)); }

std::string RedrawLine(LineEditor& editor) {
  std::string echo = "\r";
  if (editor.style == EchoStyle::Plain)
    echo.append(static_cast<std::size_t>(editor.startColumn), ' ');
  else if (editor.startColumn > 0)
    echo += seq::CursorRight(editor.startColumn);
  editor.cursor = {0, editor.startColumn};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < editor.line.lengths.size(); ++i)
    Echo(editor, CharacterAt(editor.line, i, offset), echo);
  return echo;
}

std::string TakeLine(LineEditor& editor) {
  editor.previous = std::exchange(editor.line, {});
  return editor.previous.bytes;
}

}  // namespace term
