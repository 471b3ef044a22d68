// The checked reads and writes on the console itself. Kept apart from the pure reads so that code
// using only those links without the console.
#include <string>
#include <utility>

#include "runtime/run_error.h"
#include "runtime/text_io.h"
#include "term/console.h"

namespace runtime {

namespace {

// The console's checked text I/O, in one place: the reader over the lines typed on the console,
// and the one error that a failed read or write left pending for the next CheckIo. The reader's
// own error is moved here after each read, so that a failed write is no part of the reader.
struct ConsoleText {
  TextInput input;
  int pendingError = 0;

  ConsoleText() { input.nextLine = term::ConsoleReadLine; }
};

ConsoleText CheckedConsole;

// Keeps the error pending unless an earlier one still is.
void Keep(int code) {
  if (CheckedConsole.pendingError == 0) CheckedConsole.pendingError = code;
}

template <typename Read>
auto Checked(Read read) {
  auto value = read(CheckedConsole.input);
  Keep(TakeError(CheckedConsole.input));
  return value;
}

}  // namespace

std::string ReadText(std::size_t maxLength) {
  return Checked([maxLength](TextInput& input) { return ReadText(input, maxLength); });
}
std::int32_t ReadInteger() {
  return Checked([](TextInput& input) { return ReadInteger(input); });
}
Real48 ReadReal() {
  return Checked([](TextInput& input) { return ReadReal(input); });
}

// Like the reader's own, it does nothing while an error is pending.
void DropRestOfLine() {
  if (CheckedConsole.pendingError == 0) DropRestOfLine(CheckedConsole.input);
}

void WriteLine(std::string_view text) {
  if (!term::ConsoleWriteLine(text)) Keep(WriteFault);
}

void CheckIo(ErrorPlace place) {
  const int code = std::exchange(CheckedConsole.pendingError, 0);
  if (code != 0) RunError(code, place);
}

}  // namespace runtime
