#include "runtime/run_error.h"

#include <cstdio>
#include <cstdlib>

#include "term/console.h"
#include "term/terminal.h"

namespace runtime {

std::string RunErrorMessage(int code, ErrorPlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code,
                unsigned{place.routine}, unsigned{place.step});
  return text;
}

void RunError(int code, ErrorPlace place) {
  // Open graphics are shown for good before the message is written at the cursor below them.
  const std::string message = RunErrorMessage(code, place);
  term::BeforeTerminalIo(term::TerminalIo::LastWords, message);
  term::WriteOutput(message + (term::OutputIsTerminal() ? "\r\n" : "\n"));
  Halt(code);
}

// The terminal module restores the tty's modes from its exit handler.
void Halt(int exitCode) { std::exit(exitCode); }

}  // namespace runtime
