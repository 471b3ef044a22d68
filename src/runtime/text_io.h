// Checked text input and output over the console's current line. Every statement is followed by
// CheckIo, which stops the program with a run-time error when the statement failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/real48.h"
#include "runtime/run_error.h"

namespace runtime {

// A malformed or out-of-range number read leaves InvalidNumericFormat pending, a failed write
// WriteFault (runtime/errors.h).

// The reads' state: the current input line (with its line end), the position in it and the
// pending error. Lines come from nextLine: a line without its end, or nullopt at end of input.
struct TextInput {
  std::function<std::optional<std::string>()> nextLine;
  std::string line;
  std::size_t position = 0;
  bool atEnd = false;
  int error = 0;
};

// Up to maxLength bytes up to the line end (a UTF-8 character is never split). Never fails.
std::string ReadText(TextInput& input, std::size_t maxLength);
// A whole number: sign, decimal digits or "$" and hexadecimal digits, 32-bit range. On failure the
// error 106 is left pending and the result is 0.
std::int32_t ReadInteger(TextInput& input);
// A real number in the 48-bit real's syntax and range. On failure 106 is pending and the result 0.
Real48 ReadReal(TextInput& input);
// Skips to just past the next line end. Does nothing while an error is pending.
void DropRestOfLine(TextInput& input);
// The pending error, which reading resets to 0.
int TakeError(TextInput& input);
// Leaves the error pending unless an earlier one still is.
void SetPendingError(TextInput& input, int code);

// The same reads on the console's input, and the console's pending error.
std::string ReadText(std::size_t maxLength);
std::int32_t ReadInteger();
Real48 ReadReal();
void DropRestOfLine();
// Writes a line on the console; a failed write leaves the error 101 pending.
void WriteLine(std::string_view text);
// Stops the program with a run-time error when the last statement left an error pending.
void CheckIo(ErrorPlace place);

}  // namespace runtime
