// The terminal's public calls: its set-up, the state of the moment, the input (keys, the wake-up,
// what is pushed back) and the question to the terminal. With its rooms, the writes
// (terminal_writes.cpp), the signal handlers (terminal_handlers.cpp) and the kernel's signal calls
// (kernel_signals.cpp), sharing the owner state of terminal_state.h, it is the terminal: its
// modes, its signals and its raw byte streams. Nothing else calls tcsetattr.
// What it sends to the terminal is named in sequences.h.
#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "term/kernel_signals.h"
#include "term/key_decoder.h"
#include "term/terminal_state.h"

namespace term {
namespace internal {

TerminalState State;

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace internal

using namespace internal;  // the state, and the rooms' calls to each other

namespace {

constexpr std::size_t ChunkBytes = 256;

void ComputeProgramModes(bool echoWritable) {
  termios& modes = State.programModes;
  modes = State.savedModes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | IEXTEN);
  // The line editor echoes the keys itself; when it has nowhere to write, the terminal's own echo
  // stays on.
  if (echoWritable) modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  // The interrupt key stays a signal; NOFLSH keeps the kernel from dropping output still on its
  // way when it is pressed (typed-ahead input is dropped by the break handling itself).
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
}

// A closed standard stream leaves its number free, and pipe2 would take it: standard input would
// then be the wake pipe (a read that never ends). The pipe's ends are kept at 3 and above instead.
int AboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// The descriptor for the terminal's own bytes (see TerminalState::terminalOut). Standard input
// opened read-only (`< /dev/tty`) cannot take the echo; /dev/tty is opened for it then, when it is
// the same terminal.
int FindTerminalOut() {
  if (State.outputIsTerminal) return STDOUT_FILENO;
  if (!State.inputIsTerminal) return -1;
  if ((fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE) != O_RDONLY) return STDIN_FILENO;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return -1;
  struct stat input {};
  struct stat opened {};
  if (fstat(STDIN_FILENO, &input) == 0 && fstat(tty, &opened) == 0 &&
      input.st_rdev == opened.st_rdev)
    return AboveStandardStreams(tty);
  close(tty);
  return -1;
}

enum class ChunkResult { Read, Timeout, Ended, Woken };

// The reply is no longer due: a stop held meanwhile is carried out.
void EndReplyDue() {
  if (State.replyDue == 0) return;
  State.replyDue = 0;
  ReleaseStops();
}

// How much longer the reply is due; once its time is over, that ends it.
int DueMs() {
  if (State.replyDue == 0) return 0;
  const long left = State.replyDeadline - MonotonicMs();
  if (left > 0) return static_cast<int>(std::min<long>(left, std::numeric_limits<int>::max()));
  EndReplyDue();
  return 0;
}

// Bytes just read, while the reply is due: the attributes' reply among them ends it.
void WatchForReply(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && State.replyDue != 0; ++i) {
    if (WatchAttributesReply(State.replyWatch, static_cast<std::uint8_t>(bytes[i]))) EndReplyDue();
  }
}

// Before each wait for input from the terminal: in the background the program stops there as at
// a read, and in the foreground again it takes the terminal, however it got there (a shell's `fg`
// of a job that is running sends no SIGCONT).
void ClaimTerminal() {
  if (!State.inputIsTerminal || State.owner == NotTaken || State.owner == ShellForGood) return;
  const SignalsBlocked blocked;
  CheckOwner();
}

// Waits up to timeoutMs (negative: without limit) and reads one chunk of standard input. While the
// terminal's reply is due, the wait ends with its time too (Woken), so that a stop held meanwhile
// is carried out then.
ChunkResult ReadChunk(int timeoutMs) {
  if (State.inputEnded) return ChunkResult::Ended;
  ClaimTerminal();
  const int due = DueMs();
  const bool untilDue = due > 0 && (timeoutMs < 0 || due < timeoutMs);
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {State.wakeRead, POLLIN, 0}};
  const int ready = poll(fds, 2, untilDue ? due : timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return ChunkResult::Woken;
    State.inputEnded = true;
    return ChunkResult::Ended;
  }
  if (fds[1].revents != 0) DrainWake();
  if (ready == 0) return untilDue ? ChunkResult::Woken : ChunkResult::Timeout;
  if ((fds[0].revents & POLLNVAL) != 0) {
    State.inputEnded = true;
    return ChunkResult::Ended;
  }
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return ChunkResult::Woken;
  char bytes[ChunkBytes];
  const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count > 0) {
    if (State.inputPosition == State.input.size()) {
      State.input.clear();
      State.inputPosition = 0;
    }
    State.input.append(bytes, static_cast<std::size_t>(count));
    WatchForReply(bytes, static_cast<std::size_t>(count));
    return ChunkResult::Read;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ChunkResult::Woken;
  State.inputEnded = true;  // end of file, or a terminal that hung up (EIO)
  return ChunkResult::Ended;
}

// Whether reading would find something at once: a byte, or the end of the input.
bool InputReady() {
  if (State.inputEnded) return true;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  return poll(&in, 1, 0) != 0;
}

// Before a wait: the work for the time the user has not typed yet, when nothing is there to read.
// Bytes that come meanwhile are read as soon as it is done, whatever the wait's time.
void RunWhileWaiting() {
  if (State.whileWaiting == nullptr || State.inWhileWaiting || InputReady()) return;
  State.inWhileWaiting = true;
  State.whileWaiting();
  State.inWhileWaiting = false;
}

std::string TakeBuffered() {
  std::string bytes = State.input.substr(State.inputPosition);
  State.input.clear();
  State.inputPosition = 0;
  return bytes;
}

bool TermNamesAPlainTerminal() {
  const char* name = std::getenv("TERM");
  return name == nullptr || *name == '\0' || std::string_view(name) == "dumb";
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool InputIsTerminal() { return State.initialised ? State.inputIsTerminal : isatty(STDIN_FILENO); }
bool OutputIsTerminal() {
  return State.initialised ? State.outputIsTerminal : isatty(STDOUT_FILENO);
}
bool PlainTerminal() { return State.initialised ? State.plainTerminal : TermNamesAPlainTerminal(); }

void InitTerminal() {
  if (State.initialised) return;
  State.initialised = true;
  State.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  State.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  // Decided once, before the handlers that write the reset are installed.
  State.plainTerminal = TermNamesAPlainTerminal();
  State.terminalOut = FindTerminalOut();
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    State.wakeRead = AboveStandardStreams(wake[0]);
    State.wakeWrite = AboveStandardStreams(wake[1]);
  }
  const bool modesFound = State.inputIsTerminal && tcgetattr(STDIN_FILENO, &State.savedModes) == 0;
  if (modesFound) ComputeProgramModes(State.terminalOut >= 0);
  // Every handler is in place before the modes change, so that no signal finds them changed
  // without a handler to restore them.
  InstallSignalHandlers();
  // SIGWINCH comes for the controlling terminal only; another terminal's size is asked every time.
  const int sizeFrom = State.outputIsTerminal  ? STDOUT_FILENO
                       : State.inputIsTerminal ? STDIN_FILENO
                                               : -1;
  State.windowCacheable = sizeFrom < 0 || tcgetsid(sizeFrom) == getsid(0);
  // Taken with every signal blocked, so that no handler finds the modes half changed. Started in
  // the background, the program is stopped by the change until it is in the foreground (see
  // SetProgramModes); it has shown nothing yet that it would have to show again.
  const SignalsBlocked blocked;
  State.modesChanged = modesFound && SetProgramModes() ? 1 : 0;
  State.owner = Program;
}

void SetDisplayReset(const DisplayReset* reset) { State.displayReset.store(reset); }

unsigned ResumeCount() { return static_cast<unsigned>(State.resumes); }

static_assert(std::numeric_limits<decltype(winsize::ws_col)>::max() <= MaxWindowExtent &&
              std::numeric_limits<decltype(winsize::ws_xpixel)>::max() <= MaxWindowExtent);

WindowSize GetWindowSize() {
  const std::sig_atomic_t changes = State.windowChanges;
  if (State.windowCacheable && State.windowKnown && State.windowSeen == changes)
    return State.window;
  WindowSize size;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0) size.columns = ws.ws_col;
    if (ws.ws_row > 0) size.rows = ws.ws_row;
    size.pixelWidth = ws.ws_xpixel;
    size.pixelHeight = ws.ws_ypixel;
  }
  State.window = size;
  State.windowSeen = changes;
  State.windowKnown = true;
  return size;
}

InputEvent NextInputEvent(int timeoutMs) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (State.breakMark != 0) return {InputEventKind::Break};
    if (State.resumeMark != 0) {
      State.resumeMark = 0;
      return {InputEventKind::Resume};
    }
    if (State.resizeMark != 0) {
      State.resizeMark = 0;
      return {InputEventKind::Resize};
    }
    if (State.inputPosition < State.input.size()) {
      const auto byte = static_cast<unsigned char>(State.input[State.inputPosition++]);
      return {InputEventKind::Byte, byte};
    }
    if (timeoutMs != 0) RunWhileWaiting();
    switch (ReadChunk(timeoutMs < 0 ? -1 : RemainingMs(deadline))) {
      case ChunkResult::Read:
      case ChunkResult::Woken: break;
      case ChunkResult::Timeout: return {InputEventKind::Timeout};
      case ChunkResult::Ended: return {InputEventKind::End};
    }
  }
}

bool InputWaiting() { return State.inputPosition < State.input.size() || InputReady(); }

std::string ReadInputWithin(int timeoutMs) {
  std::string bytes = TakeBuffered();
  if (bytes.empty()) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (State.breakMark != 0) return {};
      const ChunkResult result = ReadChunk(RemainingMs(deadline));
      if (result == ChunkResult::Read) break;
      if (result != ChunkResult::Woken || State.breakMark != 0) return {};
    }
  }
  // Whatever is there already, without waiting any longer (bounded: a file could be long).
  for (int chunk = 0; chunk < 16 && ReadChunk(0) == ChunkResult::Read; ++chunk) {
  }
  bytes += TakeBuffered();
  return bytes;
}

void PushBackInput(std::string_view bytes) {
  std::string rest = TakeBuffered();
  State.input.assign(bytes);
  State.input += rest;
}

bool AskTerminal(std::string_view question, int boundMs) {
  if (State.asked) return false;
  State.asked = true;
  State.replyWatch = {};
  State.replyDeadline = MonotonicMs() + std::max(boundMs, 0);
  // Held and due before the question goes out: its reply may come at once.
  HoldStops();
  State.replyDue = 1;
  if (WriteOutput(question)) return true;
  EndReplyDue();
  return false;
}

bool TerminalAsked() { return State.asked; }

int ReplyDueMs() {
  if (State.replyDue == 0) return 0;
  const long left = State.replyDeadline - MonotonicMs();
  return left > 0 ? static_cast<int>(std::min<long>(left, std::numeric_limits<int>::max())) : 0;
}

void KeepReply(std::string_view reply) {
  if (State.asked && State.keptReplies.size() + reply.size() <= MaxKeptReplyBytes)
    State.keptReplies += reply;
}

std::string_view KeptReplies() { return State.keptReplies; }

void SetWhileWaiting(void (*function)()) { State.whileWaiting = function; }

void HoldStops() { State.stopsHeld = 1; }

void ReleaseStops() {
  sigset_t stopSignals;
  sigset_t before;
  sigemptyset(&stopSignals);
  for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&stopSignals, signalNumber);
  sigprocmask(SIG_BLOCK, &stopSignals, &before);
  State.stopsHeld = 0;
  const int held = State.heldStop;
  State.heldStop = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (held != 0) raise(held);  // the stop, carried out now
}

bool BreakPending() { return State.breakMark != 0; }

void DiscardTypedAhead() {
  if (State.inputIsTerminal) {
    // Read rather than flushed while the terminal's reply is due, so that the reply is seen if it
    // came among them and the way out does not wait for it.
    for (int chunk = 0; chunk < 64 && State.replyDue != 0 && ReadChunk(0) == ChunkResult::Read;
         ++chunk) {
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
  State.input.clear();
  State.inputPosition = 0;
}

}  // namespace term
