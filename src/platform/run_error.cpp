#include "platform/run_error.h"

#include <cstdio>
#include <cstdlib>

std::string RunErrorMessage(int code, ErrorPlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, unsigned{place.routine},
                unsigned{place.step});
  return text;
}

// The terminal module restores the tty's modes from its exit handler.
void Halt(int exitCode) { std::exit(exitCode); }
