// The checked reads and writes on the console itself: its one TextInput and the line output. Kept
// apart from the pure reads so that code using only those links without the console.
#include <string>

#include "runtime/run_error.h"
#include "runtime/text_io.h"
#include "term/console.h"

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
