// The console over the terminal: colours, lines written, the line input and the key wait.
#include "term/console.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "term/colours.h"
#include "term/key_decoder.h"
#include "term/line_editor.h"
#include "term/sequences.h"
#include "term/terminal.h"

namespace {

// PC colour numbers 0..7 to the ANSI colour numbers: blue and red, cyan and brown swap places.
constexpr std::array<int, 8> AnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int DefaultColour = -1;

// Everything the console keeps, in one place.
struct ConsoleState {
  bool initialised = false;
  int foreground = DefaultColour;  // the terminal's own colours until TextColor
  int background = DefaultColour;
  int column = 0;        // the cursor's column; every console write ends at the start of a line
  std::string lastLine;  // the last line written, written again after a stop
  platform::LineEditor editor;
  std::function<void()> showHook;
  bool inShowHook = false;
};

ConsoleState Console;

bool Styled() { return platform::OutputIsTerminal(); }

// The console's normal attribute, light grey on black, is the normal text of the PC console; on a
// terminal the user's own default colours are that, so they read on dark and light themes alike.
std::string CurrentSgr() {
  const bool normal = Console.foreground == Colour::LightGray &&
                      (Console.background == DefaultColour || Console.background == Colour::Black);
  if (normal) return TextColourSgr(DefaultColour, DefaultColour);
  return TextColourSgr(Console.foreground, Console.background);
}

// The break key: typed-ahead keys go, "^C" and a line end appear at the cursor, exit code 255.
[[noreturn]] void Break() {
  platform::DiscardTypedAhead();
  platform::WriteOutput(Styled() ? CurrentSgr() + "^C\r\n" : std::string("^C\n"));
  std::exit(255);
}

// What every console operation does first.
void Prepare() {
  InitConsole();
  RunConsoleShowHook();
  if (platform::BreakPending()) Break();
}

void WriteEcho(std::string_view bytes) {
  if (!bytes.empty()) platform::WriteEcho(bytes);
}

// Back from a stop: the shell has written over the screen, so the last line written (the question
// being answered) and the line typed so far are written again, from the start of the cursor's row.
void RedrawAfterStop() {
  RunConsoleShowHook();
  if (Styled())
    platform::WriteOutput(platform::seq::Join(
        {"\r", platform::seq::EraseBelow, CurrentSgr(), Console.lastLine, "\r\n"}));
  WriteEcho(CurrentSgr() + platform::RedrawLine(Console.editor));
}

// The next event for the key decoder: while a key is half typed and timed is set, a pause of
// EscapeTimeoutMs ends it.
platform::InputEvent NextKeyEvent(const platform::KeyDecoder& decoder, bool timed) {
  return platform::NextInputEvent(timed && platform::KeyPending(decoder) ? platform::EscapeTimeoutMs
                                                                         : -1);
}

}  // namespace

std::string TextColourSgr(int foreground, int background) {
  std::array<int, 2> parameters{};
  std::size_t count = 0;
  if (foreground >= 0) {
    const int c = foreground & 15;
    parameters[count++] = (c < 8 ? 30 : 90) + AnsiOfPc[static_cast<std::size_t>(c & 7)];
  }
  if (background >= 0)
    parameters[count++] = 40 + AnsiOfPc[static_cast<std::size_t>(background & 7)];
  return platform::seq::ResetAndSetAttributes(std::span(parameters).first(count));
}

void InitConsole() {
  if (Console.initialised) return;
  Console.initialised = true;
  platform::InitTerminal();
}

void ClrScr() {
  Prepare();
  if (Styled())
    platform::WriteOutput(CurrentSgr() + std::string(platform::seq::CursorHome) +
                          std::string(platform::seq::EraseScreen));
  Console.column = 0;
}

void TextColor(int colour) { Console.foreground = colour & 15; }

bool ConsoleWriteLine(std::string_view text) {
  Prepare();
  std::string bytes = Styled() ? CurrentSgr() : std::string();
  bytes += text;
  bytes += Styled() ? "\r\n" : "\n";
  Console.column = 0;
  Console.lastLine = text;
  return platform::WriteOutput(bytes);
}

std::optional<std::string> ConsoleReadLine() {
  Prepare();
  platform::LineEditor& editor = Console.editor;
  platform::BeginLine(editor, platform::GetWindowSize().columns, Console.column);
  WriteEcho(CurrentSgr());
  // On a terminal an ESC waits briefly for the rest of its sequence; piped bytes come all at once,
  // so there the next byte (or the end of input) decides.
  const bool timed = platform::InputIsTerminal();
  for (;;) {
    const platform::InputEvent event = NextKeyEvent(editor, timed);
    platform::EditResult result;
    switch (event.kind) {
      case platform::InputEventKind::Break: Break();
      case platform::InputEventKind::Resize: RunConsoleShowHook(); continue;
      case platform::InputEventKind::Resume: RedrawAfterStop(); continue;
      case platform::InputEventKind::Timeout: result = platform::FeedTimeout(editor); break;
      case platform::InputEventKind::Byte: result = platform::FeedByte(editor, event.byte); break;
      case platform::InputEventKind::End: {
        WriteEcho(platform::FeedEnd(editor).echo);
        std::string line = platform::TakeLine(editor);
        if (line.empty()) return std::nullopt;
        return line;
      }
    }
    WriteEcho(result.echo);
    if (result.lineDone) {
      Console.column = 0;
      return platform::TakeLine(editor);
    }
  }
}

int ReadKey() {
  Prepare();
  // The line editor's own decoder, so that the LF of a CR LF that ended the last line is no key.
  platform::KeyDecoder& decoder = Console.editor;
  for (;;) {
    const platform::InputEvent event = NextKeyEvent(decoder, true);
    platform::Keys keys;
    switch (event.kind) {
      case platform::InputEventKind::Break: Break();
      case platform::InputEventKind::Resize:
      case platform::InputEventKind::Resume: RunConsoleShowHook(); continue;
      case platform::InputEventKind::Timeout: keys = platform::DecodePause(decoder); break;
      case platform::InputEventKind::Byte: keys = platform::DecodeByte(decoder, event.byte); break;
      case platform::InputEventKind::End:
        keys = platform::DecodePause(decoder);
        if (keys.empty()) return -1;
        break;
    }
    if (keys.empty()) continue;
    // The key is taken whole. Keys after it (a byte that cut a sequence short) go back to the
    // input as the bytes they came from, for whatever reads next.
    std::string rest;
    for (std::size_t i = 1; i < keys.count; ++i) rest += keys.keys[i].bytes;
    platform::PushBackInput(rest);
    return static_cast<unsigned char>(keys.begin()->bytes[0]);
  }
}

void SetConsoleShowHook(std::function<void()> hook) { Console.showHook = std::move(hook); }

void RunConsoleShowHook() {
  if (!Console.showHook || Console.inShowHook) return;
  Console.inShowHook = true;
  Console.showHook();
  Console.inShowHook = false;
}
