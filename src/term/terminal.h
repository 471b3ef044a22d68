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
  int pixelWidth = 0;  // 0 when the terminal does not say
  int pixelHeight = 0;
};
WindowSize GetWindowSize();

// Reads what arrives on standard input within timeoutMs (for a terminal's reply to a query); bytes
// that are no part of the reply go back with PushBackInput, so that typed-ahead keys are kept.
// Waits up to timeoutMs for the first byte, then returns every byte that is there at once (bytes
// pushed back or read earlier first); empty when nothing came in time or the input has ended.
std::string ReadInputWithin(int timeoutMs);
// The bytes are the next ones that reading sees, before any others.
void PushBackInput(std::string_view bytes);

// Takes over the terminal once (later calls do nothing): when standard input is a terminal,
// non-canonical mode without echo, XON/XOFF and CR-to-LF off, only the interrupt key left as a
// signal; the modes are restored on every way out (exit handler, SIGTERM and SIGHUP, which end the
// process with exit code 255). SIGINT sets the break mark, SIGWINCH the resize mark; SIGPIPE is
// ignored so that a failed write shows as one.
void InitTerminal();

// One thing that reading standard input found. Break and Resize come before any byte.
enum class InputEventKind { Byte, Timeout, End, Break, Resize };
struct InputEvent {
  InputEventKind kind = InputEventKind::End;
  unsigned char byte = 0;
};
// Waits up to timeoutMs (negative: without limit) for the next byte. Break is reported for as long
// as the break mark is set; Resize once per window change.
InputEvent NextInputEvent(int timeoutMs);

// The interrupt key was pressed (SIGINT).
bool BreakPending();
// Drops every key typed ahead: the terminal's input queue and the bytes read but not yet used.
void DiscardTypedAhead();

}  // namespace platform
