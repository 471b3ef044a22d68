// The console over the terminal: colours, lines written, the line input and the key wait.
#include "term/console.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "term/colors.h"
#include "term/key_decoder.h"
#include "term/line_editor.h"
#include "term/sequences.h"
#include "term/terminal.h"

namespace term {

namespace {

// Colour numbers 0..7 to the ANSI colour numbers: blue and red, cyan and brown swap places.
constexpr std::array<int, 8> AnsiOfColor = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int DefaultColor = -1;

// Everything the console keeps, in one place.
struct ConsoleState {
  bool initialised = false;
  int foreground = DefaultColor;  // the terminal's own colours until TextColor
  int background = DefaultColor;
  int column = 0;        // the cursor's column; every console write ends at the start of a line
  std::string lastLine;  // the last line written, written again after a stop
  LineEditor editor;
  void (*beforeTerminalIo)(TerminalIo, std::string_view) = nullptr;
  bool inBeforeTerminalIo = false;
};

ConsoleState Console;

// Colours and clearing go to standard output only when it is a terminal that takes control
// sequences; a plain terminal, a file or a pipe gets plain lines.
bool Styled() { return OutputIsTerminal() && !PlainTerminal(); }

// A line ends in CR LF on a terminal, whatever the tty's output modes do with LF; in a file or pipe
// in LF.
std::string_view LineEnd() { return OutputIsTerminal() ? "\r\n" : "\n"; }

// The console's normal attribute, light grey on black, is its plain text; on a terminal the user's
// own default colours are that, so they read on dark and light themes alike.
std::string CurrentSgr() {
  const bool normal = Console.foreground == Color::LightGray &&
                      (Console.background == DefaultColor || Console.background == Color::Black);
  if (normal) return TextColorSgr(DefaultColor, DefaultColor);
  return TextColorSgr(Console.foreground, Console.background);
}

// The break key: typed-ahead keys go, "^C" and a line end appear at the cursor, exit code 255.
[[noreturn]] void Break() {
  constexpr std::string_view Text = "^C";
  BeforeTerminalIo(TerminalIo::LastWords, Text);
  DiscardTypedAhead();
  WriteOutput(seq::Join({Styled() ? CurrentSgr() : "", Text, LineEnd()}));
  std::exit(255);
}

// What every console operation does first.
void Prepare() {
  InitConsole();
  BeforeTerminalIo();
  if (BreakPending()) Break();
}

void EchoTyped(std::string_view bytes) {
  if (!bytes.empty()) WriteEcho(bytes);
}

// The echo goes to the terminal the keys come from, which may be another than standard output:
// it is in the text colours unless that terminal is plain.
std::string EchoSgr() { return PlainTerminal() ? std::string() : CurrentSgr(); }

// Back from a stop: the shell has written over the screen, so the last line written (the question
// being answered) and the line typed so far are written again, from the start of the cursor's row.
void RedrawAfterStop() {
  BeforeTerminalIo();
  if (Styled())
    WriteOutput(seq::Join({"\r", seq::EraseBelow, CurrentSgr(), Console.lastLine, "\r\n"}));
  else if (OutputIsTerminal())
    WriteOutput(seq::Join({"\r", Console.lastLine, "\r\n"}));
  EchoTyped(EchoSgr() + RedrawLine(Console.editor));
}

// The next event for the key decoder: while a pause would change what the next byte means (a key
// half typed, the LF of an Enter's CR LF) and timed is set, a pause of EscapeTimeoutMs decides.
InputEvent NextKeyEvent(const KeyDecoder& decoder, bool timed) {
  return NextInputEvent(timed && PauseMatters(decoder) ? EscapeTimeoutMs : -1);
}

}  // namespace

std::string TextColorSgr(int foreground, int background) {
  std::array<int, 2> parameters{};
  std::size_t count = 0;
  if (foreground >= 0) {
    const int c = ColorNumber(static_cast<unsigned>(foreground));
    parameters[count++] = (c < 8 ? 30 : 90) + AnsiOfColor[static_cast<std::size_t>(c & 7)];
  }
  if (background >= 0)
    parameters[count++] = 40 + AnsiOfColor[static_cast<std::size_t>(background & 7)];
  return seq::ResetAndSetAttributes(std::span(parameters).first(count));
}

void InitConsole() {
  if (Console.initialised) return;
  Console.initialised = true;
  InitTerminal();
}

void ClrScr() {
  Prepare();
  // What is on the screen goes to the terminal's history first, so that the user can scroll back
  // to it.
  if (Styled())
    WriteOutput(seq::Join({CurrentSgr(), seq::ScrollIntoHistory(GetWindowSize().rows),
                           seq::CursorHome, seq::EraseBelow}));
  Console.column = 0;
}

void TextColor(int color) { Console.foreground = ColorNumber(static_cast<unsigned>(color)); }

bool ConsoleWriteLine(std::string_view text) {
  Prepare();
  std::string bytes = Styled() ? CurrentSgr() : std::string();
  bytes += text;
  bytes += LineEnd();
  Console.column = 0;
  Console.lastLine = text;
  return WriteOutput(bytes);
}

std::optional<std::string> ConsoleReadLine() {
  Prepare();
  LineEditor& editor = Console.editor;
  BeginLine(editor, GetWindowSize().columns, Console.column,
            PlainTerminal() ? EchoStyle::Plain : EchoStyle::CursorMoves);
  // On a terminal an ESC waits briefly for the rest of its sequence; piped bytes come all at once,
  // so there the next byte (or the end of input) decides.
  const bool timed = InputIsTerminal();
  // The echo of keys that come together (typed ahead, pasted) goes out in one write: it is held
  // while the next byte is there to read, and written before the program waits, writes anything
  // else or returns the line. It begins with the text colours.
  std::string echo = EchoSgr();
  const auto flushEcho = [&echo] {
    EchoTyped(echo);
    echo.clear();
  };
  for (;;) {
    if (!echo.empty() && !InputWaiting()) flushEcho();
    const InputEvent event = NextKeyEvent(editor.decoder, timed);
    if (event.kind != InputEventKind::Byte) flushEcho();
    EditResult result;
    switch (event.kind) {
      case InputEventKind::Break: Break();
      case InputEventKind::Resize: BeforeTerminalIo(); continue;
      case InputEventKind::Resume: RedrawAfterStop(); continue;
      case InputEventKind::Timeout: result = FeedPause(editor); break;
      case InputEventKind::Byte: result = FeedByte(editor, event.byte); break;
      case InputEventKind::End: {
        const EditResult last = FeedPause(editor);
        EchoTyped(last.echo);
        if (!last.replies.empty()) KeepReply(last.replies);
        std::string line = TakeLine(editor);
        if (line.empty()) return std::nullopt;
        return line;
      }
    }
    echo += result.echo;
    if (!result.replies.empty()) KeepReply(result.replies);
    if (result.lineDone) {
      flushEcho();
      Console.column = 0;
      return TakeLine(editor);
    }
  }
}

int ReadKey() {
  Prepare();
  // The line editor's own decoder, so that the LF of a CR LF that ended the last line is no key.
  KeyDecoder& decoder = Console.editor.decoder;
  for (;;) {
    const InputEvent event = NextKeyEvent(decoder, true);
    Keys keys;
    switch (event.kind) {
      case InputEventKind::Break: Break();
      case InputEventKind::Resize:
      case InputEventKind::Resume: BeforeTerminalIo(); continue;
      case InputEventKind::Timeout: keys = DecodePause(decoder); break;
      case InputEventKind::Byte: keys = DecodeByte(decoder, event.byte); break;
      case InputEventKind::End:
        keys = DecodePause(decoder);
        if (keys.empty()) return -1;
        break;
    }
    // A terminal's reply (one that came late, or that detection did not know) is no key press.
    const auto pressed = std::find_if(keys.begin(), keys.end(),
                                      [](const Key& key) { return key.kind != KeyKind::Reply; });
    for (auto reply = keys.begin(); reply != pressed; ++reply) KeepReply(reply->bytes);
    if (pressed == keys.end()) continue;
    // The key is taken whole. Keys after it (a byte that cut a sequence short) go back to the
    // input as the bytes they came from, for whatever reads next.
    std::string rest;
    for (auto key = pressed + 1; key != keys.end(); ++key) rest += key->bytes;
    PushBackInput(rest);
    return static_cast<unsigned char>(pressed->bytes[0]);
  }
}

void SetBeforeTerminalIo(void (*function)(TerminalIo, std::string_view)) {
  Console.beforeTerminalIo = function;
}

void BeforeTerminalIo(TerminalIo io, std::string_view lastWords) {
  if (Console.beforeTerminalIo == nullptr || Console.inBeforeTerminalIo) return;
  Console.inBeforeTerminalIo = true;
  Console.beforeTerminalIo(io, lastWords);
  Console.inBeforeTerminalIo = false;
}

}  // namespace term
