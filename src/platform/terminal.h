// The terminal: the one owner of the tty's modes, the break mark and the raw byte streams.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool InputIsTerminal();
bool OutputIsTerminal();

// Writes all the bytes to standard output, retrying interrupted writes. False when writing failed.
bool WriteOutput(std::string_view bytes);

struct WindowSize {
  int columns = 80;
  int rows = 24;
  int pixelWidth = 0;   // 0 when the terminal does not say
  int pixelHeight = 0;
};
WindowSize GetWindowSize();

// Reads what arrives on standard input within timeoutMs (for a terminal's reply to a query); bytes
// that are no part of the reply go back with PushBackInput, so that typed-ahead keys are kept.
std::string ReadInputWithin(int timeoutMs);
void PushBackInput(std::string_view bytes);

}  // namespace platform
