// The run-time error stop: "Runtime error NNN at XXXX:XXXX." and the error number as exit code.
#pragma once

#include <cstdint>
#include <string>

namespace runtime {

// Where a run-time error happened: the routine and the step within it (listed in the README).
struct ErrorPlace {
  std::uint16_t routine = 0;
  std::uint16_t step = 0;
};

// The message text without its line end, e.g. "Runtime error 106 at 0002:0006.".
std::string RunErrorMessage(int code, ErrorPlace place);

// Shows what the screen holds (open graphics), writes the message at the cursor, and ends the
// process with the error number as its exit code. The terminal's own modes are restored on the way
// out; nothing else is cleaned up.
[[noreturn]] void RunError(int code, ErrorPlace place);

// Ends the process with the given exit code, terminal modes restored.
[[noreturn]] void Halt(int exitCode);

}  // namespace runtime
