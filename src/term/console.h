// The text console on a terminal: clearing, text colour, writing lines, line input with echo and
// reading one key. Standard input and output may also be pipes or files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace term {

// Puts the terminal into the program's modes (restored on every way out), installs the break and
// signal handling and takes the start-up colours. Called once, at start-up.
void InitConsole();

// Every character cell becomes a blank in the current text colours; the cursor goes top-left. On a
// terminal that takes control sequences, the rows down to the cursor's first go into its history.
void ClrScr();

// Sets the foreground colour (0..15 of the 16-colour palette); blinking is switched off.
void TextColor(int color);

// Writes the text and a line end in the current text colours. Returns false when the write failed.
bool ConsoleWriteLine(std::string_view text);

// The line input: the user types a line (echoed on a terminal) ended by Enter. Returns it without
// its line end, or nullopt when the input has ended with nothing more typed.
std::optional<std::string> ConsoleReadLine();

// Waits for one key press without echo and returns its first byte; the rest of a multi-byte key is
// dropped, and a terminal's reply is no key press. Returns -1 when the input has ended.
int ReadKey();

// What the terminal is about to do, for the function below: ordinary input or output, or the last
// words of a program that then ends (^C, a run-time error), after which nothing is shown again:
// their text (ASCII) and a line end, written at the cursor.
enum class TerminalIo { Ordinary, LastWords };
// The one place where data flows back from the console to the layers above it: a plain function
// that runs just before the terminal blocks for input or takes text output (every console write
// and read, each window change or return from a stop while a read waits, and the last words). The
// display installs it while graphics are open, so that the chart is on the screen before a key is
// awaited or a message written, and removes it (nullptr) when they close. It is not run again from
// within itself.
void SetBeforeTerminalIo(void (*function)(TerminalIo io, std::string_view lastWords));
// Runs it now, when one is installed (the run-time error stop, before its message).
void BeforeTerminalIo(TerminalIo io = TerminalIo::Ordinary, std::string_view lastWords = {});

// The SGR sequence that sets these text colours: foreground 0..15 and background 0..7 of the
// 16-colour palette, -1 for the terminal's own default colour.
std::string TextColorSgr(int foreground, int background);

}  // namespace term
