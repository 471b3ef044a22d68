// The console over the terminal: colours, lines written, the line input and the key wait.
#include "platform/console.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/line_editor.h"
#include "platform/terminal.h"
#include "platform/utf8.h"

namespace {

// PC colour numbers 0..7 to the ANSI colour numbers: blue and red, cyan and brown swap places.
constexpr std::array<int, 8> AnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int DefaultColour = -1;

// Everything the console keeps, in one place.
struct ConsoleState {
  bool initialised = false;
  int foreground = DefaultColour;  // the terminal's own colours until TextColor
  int background = DefaultColour;
  int column = 0;  // the cursor's column; every console write ends at the start of a line
  platform::LineEditor editor;
  std::function<void()> showHook;
  bool inShowHook = false;
};

ConsoleState Console;

bool Styled() { return platform::OutputIsTerminal(); }

std::string CurrentSgr() { return TextColourSgr(Console.foreground, Console.background); }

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

// Echo goes to the terminal the keys come from: standard output when that is the terminal,
// standard input itself when only that is one.
void WriteEcho(std::string_view bytes) {
  if (bytes.empty() || !platform::InputIsTerminal()) return;
  if (platform::OutputIsTerminal()) {
    platform::WriteOutput(bytes);
  } else {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t written = write(0, bytes.data() + done, bytes.size() - done);
      if (written <= 0) return;
      done += static_cast<std::size_t>(written);
    }
  }
}

// Reads the rest of a key whose first byte is given (an escape sequence or a UTF-8 character), so
// that none of it is left for the shell. A byte that belongs to no such key is put back.
void ConsumeRestOfKey(unsigned char first) {
  auto next = []() -> int {
    const platform::InputEvent event = platform::NextInputEvent(platform::EscapeTimeoutMs);
    if (event.kind == platform::InputEventKind::Break) Break();
    return event.kind == platform::InputEventKind::Byte ? event.byte : -1;
  };
  auto putBack = [](int byte) {
    if (byte < 0) return;
    const char c = static_cast<char>(byte);
    platform::PushBackInput(std::string_view(&c, 1));
  };
  if (first == 0x1B) {
    const int second = next();
    if (second == '[') {
      for (int i = 0; i < 32; ++i) {  // parameters, then the final byte
        const int byte = next();
        if (i == 0 && byte == '[') {  // the Linux console's F1-F5: ESC [ [ and one letter
          const int letter = next();
          if (letter < 0x20 || letter > 0x7E) putBack(letter);
          return;
        }
        if (byte < 0x20 || byte > 0x7E) return putBack(byte);
        if (byte >= 0x40) return;
      }
    } else if (second == 'O') {
      const int byte = next();
      if (byte < 0x20 || byte > 0x7E) putBack(byte);
    } else if (second < 0x20 || second > 0x7E) {
      putBack(second);
    }
    return;
  }
  const std::size_t length = platform::Utf8SequenceLength(first);
  for (std::size_t i = 1; i < length; ++i) {
    const int byte = next();
    if (byte < 0x80 || byte > 0xBF) return putBack(byte);
  }
}

}  // namespace

std::string TextColourSgr(int foreground, int background) {
  std::string sgr = "\x1B[0";
  if (foreground >= 0) {
    const int c = foreground & 15;
    sgr += ';';
    sgr += std::to_string((c < 8 ? 30 : 90) + AnsiOfPc[static_cast<std::size_t>(c & 7)]);
  }
  if (background >= 0) {
    sgr += ';';
    sgr += std::to_string(40 + AnsiOfPc[static_cast<std::size_t>(background & 7)]);
  }
  sgr += 'm';
  return sgr;
}

void InitConsole() {
  if (Console.initialised) return;
  Console.initialised = true;
  platform::InitTerminal();
}

void ClrScr() {
  Prepare();
  if (Styled()) platform::WriteOutput(CurrentSgr() + "\x1B[H\x1B[2J");
  Console.column = 0;
}

void TextColor(int colour) { Console.foreground = colour & 15; }

bool ConsoleWriteLine(std::string_view text) {
  Prepare();
  std::string bytes = Styled() ? CurrentSgr() : std::string();
  bytes += text;
  bytes += Styled() ? "\r\n" : "\n";
  Console.column = 0;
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
    const int timeout = timed && platform::WantsTimeout(editor) ? platform::EscapeTimeoutMs : -1;
    const platform::InputEvent event = platform::NextInputEvent(timeout);
    platform::EditResult result;
    switch (event.kind) {
      case platform::InputEventKind::Break: Break();
      case platform::InputEventKind::Resize: RunConsoleShowHook(); continue;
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
  for (;;) {
    const platform::InputEvent event = platform::NextInputEvent(-1);
    switch (event.kind) {
      case platform::InputEventKind::Break: Break();
      case platform::InputEventKind::Resize: RunConsoleShowHook(); continue;
      case platform::InputEventKind::Timeout: continue;
      case platform::InputEventKind::End: return -1;
      case platform::InputEventKind::Byte: break;
    }
    // The LF of a CR LF that ended the last line is no key.
    if (std::exchange(Console.editor.afterCr, false) && event.byte == '\n') continue;
    ConsumeRestOfKey(event.byte);
    return event.byte;
  }
}

void SetConsoleShowHook(std::function<void()> hook) { Console.showHook = std::move(hook); }

void RunConsoleShowHook() {
  if (!Console.showHook || Console.inShowHook) return;
  Console.inShowHook = true;
  Console.showHook();
  Console.inShowHook = false;
}
