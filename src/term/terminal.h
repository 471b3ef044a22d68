// The terminal: the one owner of the tty's modes, the break mark and the raw byte streams.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

bool InputIsTerminal();
bool OutputIsTerminal();
// The terminal takes no control sequences: TERM is unset, empty or "dumb". The console then writes
// plain text and no way out writes the reset; the tty's modes are the program's all the same.
bool PlainTerminal();

// Writes all the bytes to standard output, retrying interrupted writes. False when writing failed.
bool WriteOutput(std::string_view bytes);
// Writes a picture's frame to standard output as WriteOutput does, but gives up as soon as the
// break mark is set or the program was stopped during the write, and writes nothing while the
// terminal is the shell's after a stop: a frame cut short is never resumed, the next one goes out
// whole. Given up at the break, it ends what it cut short itself (CAN, then DisplayReset::cut), so
// that "^C" and the reset follow a closed string; at a stop, the stop's handler has done so.
// `sent`, where given, gets how many of the bytes went out.
enum class WriteResult { Written, Failed, Abandoned };
WriteResult WritePicture(std::string_view bytes, std::size_t* sent = nullptr);
// The picture shown for good as the program ends (^C, a run-time error): as WritePicture, but not
// given up at the break, which it answers.
WriteResult WriteLastPicture(std::string_view bytes, std::size_t* sent = nullptr);
// Writes the echo of typed keys to the terminal they come from: standard output when that is the
// terminal, else standard input's terminal (through /dev/tty when standard input is read-only).
// Nothing when standard input is no terminal, or when no descriptor can write to it (its own echo
// is then left on).
bool WriteEcho(std::string_view bytes);

// The largest number in a WindowSize as GetWindowSize gives it: the tty keeps each in 16 bits. The
// sizes a terminal's replies tell are bounded too (display/detect.h).
inline constexpr int MaxWindowExtent = 65535;
struct WindowSize {
  int columns = 80;    // 1 .. MaxWindowExtent
  int rows = 24;       // 1 .. MaxWindowExtent
  int pixelWidth = 0;  // 0 .. MaxWindowExtent; 0 when the terminal does not say
  int pixelHeight = 0;
};
// The window's size, from the tty (80 x 24 when it tells none). Asked once per window change
// (SIGWINCH, a return from a stop) after InitTerminal, every time before.
WindowSize GetWindowSize();

// Reads what arrives on standard input within timeoutMs (for a terminal's reply to a query); bytes
// that are no part of the reply go back with PushBackInput, so that typed-ahead keys are kept.
// Waits up to timeoutMs for the first byte, then returns every byte that is there at once (bytes
// pushed back or read earlier first); empty when nothing came in time or the input has ended.
std::string ReadInputWithin(int timeoutMs);
// The bytes are the next ones that reading sees, before any others.
void PushBackInput(std::string_view bytes);

// What the display that shows graphics adds to the reset (sequences.h) on every way out and stop:
// `cut` right after the CAN when a write was cut short (the end of its picture string), then
// `leave` (what ends its mode: no more picture shown, the text screen back). A signal handler
// writes them as they are, so they must stay in place, unchanged, while set.
struct DisplayReset {
  std::string_view cut;
  std::string_view leave;
};
// Sets the display's part of the reset (nullptr: none, graphics are not shown).
void SetDisplayReset(const DisplayReset* reset);

// Takes over the terminal once (later calls do nothing): when standard input is a terminal,
// non-canonical mode without echo, XON/XOFF and CR-to-LF off, only the interrupt key left as a
// signal; in the background the program is stopped until it is in the foreground. Every way out
// leaves the terminal's modes as found and writes the reset (sequences.h; nothing on a plain
// terminal, which was sent nothing to undo), once, for good:
// - the exit handler, which keeps every signal blocked to the end;
// - SIGTERM and SIGHUP, which end the program with exit code 255;
// - every other signal whose default action ends a program (SIGQUIT, SIGUSR1, SIGALRM, SIGSYS,
//   the real-time signals, the two that glibc keeps while it leaves them at their default, ...,
//   and the crash signals except in the sanitizer and fuzz builds), which then ends it by the same
//   signal;
// - SIGTSTP, SIGTTIN and SIGTTOU stop the program after the terminal is handed back; once it goes
//   on in the foreground (SIGCONT, also after a SIGSTOP, or found at a read) it takes the terminal
//   again and reports Resume; in the background it is stopped again, as a read there would be.
// SIGINT sets the break mark, SIGWINCH the resize mark; SIGPIPE is ignored so that a failed write
// shows as one. Every handler is installed before the modes change.
void InitTerminal();

// One thing that reading standard input found. Break, Resume and Resize come before any byte.
// Resume: the program was stopped and goes on; the shell had the screen meanwhile, so what was on
// it (the line being typed, the chart) must be sent again.
enum class InputEventKind { Byte, Timeout, End, Break, Resize, Resume };
struct InputEvent {
  InputEventKind kind = InputEventKind::End;
  unsigned char byte = 0;
};
// Waits up to timeoutMs (negative: without limit) for the next byte. Break is reported for as long
// as the break mark is set; Resize once per window change, Resume once per continuation.
InputEvent NextInputEvent(int timeoutMs);
// Whether NextInputEvent would return without waiting: a byte is read already or is there to read
// (or the input has ended).
bool InputWaiting();
// How many times the program took the terminal again after a stop. A presenter that showed a
// picture at an earlier count sends all of it again: the shell may have written over it.
unsigned ResumeCount();

// The one question to the terminal in a run: the display's, which ends with the device-attributes
// query, so that the attributes' reply ends its answer. Written once, as early as the program
// knows it; its reply is then taken whenever it comes: among the keys (the console hands each reply
// the key decoder finds to KeepReply) or read at the graphics start. From the question until the
// attributes' reply has been read, or boundMs have passed, the reply is due, and meanwhile:
// - stops are held (HoldStops) and carried out once it is in or its time is over, so that it is
//   read by the program and never by the shell;
// - the way out (the exit, an ending signal) first waits for the rest of it, for at most what is
//   left of boundMs, and drops it with any key typed before it, so that no reply reaches the shell.
// False, writing nothing, when a question was asked already; false too when the write failed.
bool AskTerminal(std::string_view question, int boundMs);
bool TerminalAsked();
// How much longer the reply is due, in milliseconds: 0 once it is in, or its time is over, or
// nothing was asked.
int ReplyDueMs();
// The terminal's replies that the key decoder found among the keys since the question, in order
// (at most MaxKeptReplyBytes of them; replies before the question are not kept).
inline constexpr std::size_t MaxKeptReplyBytes = 4096;
void KeepReply(std::string_view reply);
std::string_view KeptReplies();

// Runs the function each time reading standard input is about to wait (NextInputEvent, with a
// timeout other than 0) and nothing is there to read: work for the time the user has not typed yet
// (the graphics interface gets its start ready during the dialogue). Bytes that come meanwhile are
// read once it returns. nullptr: none. Not run from within itself.
void SetWhileWaiting(void (*function)());

// Holds stops (SIGTSTP, SIGTTIN, SIGTTOU) while the terminal's reply is due (AskTerminal), so that
// the reply is read by the program and never goes to the shell: a stop that comes meanwhile is
// carried out by ReleaseStops (the terminal handed back, the program stopped; Resume once it goes
// on). Not nested. StopsHeld holds them for its lifetime.
void HoldStops();
void ReleaseStops();
struct StopsHeld {
  StopsHeld() { HoldStops(); }
  ~StopsHeld() { ReleaseStops(); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;
};

// The interrupt key was pressed (SIGINT).
bool BreakPending();
// Drops every key typed ahead: the terminal's input queue and the bytes read but not yet used.
void DiscardTypedAhead();

}  // namespace term
