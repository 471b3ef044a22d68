// Everything that reads from or writes to the console itself: its one TextInput, the checked line
// output and the run-time error stop. Kept apart from the pure reads so that code using only those
// links without the console.
#include <string>

#include "platform/console.h"
#include "platform/run_error.h"
#include "platform/terminal.h"
#include "platform/text_io.h"

namespace {

TextInput& ConsoleInput() {
  static TextInput input = [] {
    TextInput console;
    console.nextLine = ConsoleReadLine;
    return console;
  }();
  return input;
}

}  // namespace

std::string ReadText(std::size_t maxLength) { return ReadText(ConsoleInput(), maxLength); }
std::int32_t ReadInteger() { return ReadInteger(ConsoleInput()); }
Real48 ReadReal() { return ReadReal(ConsoleInput()); }
void DropRestOfLine() { DropRestOfLine(ConsoleInput()); }

void WriteLine(std::string_view text) {
  if (!ConsoleWriteLine(text)) SetPendingError(ConsoleInput(), WriteFault);
}

void CheckIo(ErrorPlace place) {
  const int code = TakeError(ConsoleInput());
  if (code != 0) RunError(code, place);
}

void RunError(int code, ErrorPlace place) {
  RunConsoleShowHook();  // open graphics are shown before the message is written over them
  std::string message = RunErrorMessage(code, place);
  message += platform::OutputIsTerminal() ? "\r\n" : "\n";
  platform::WriteOutput(message);
  Halt(code);
}
