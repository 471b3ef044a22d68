// The terminal: its modes, its signals and its raw byte streams. Nothing else calls tcsetattr.
// What it sends to the terminal is named in sequences.h.
#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "term/sequences.h"

namespace platform {
namespace {

constexpr std::size_t ChunkBytes = 256;

// Everything the terminal code keeps, in one place. The signal handlers read only the fields that
// are fixed before the handlers are installed, and set only the two marks.
struct TerminalState {
  bool initialised = false;
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  bool modesChanged = false;
  termios savedModes{};
  int wakeRead = -1;  // self-pipe: a signal handler writes a byte so that a blocked poll wakes
  int wakeWrite = -1;
  volatile std::sig_atomic_t breakMark = 0;
  volatile std::sig_atomic_t resizeMark = 0;

  std::string input;  // bytes read (or pushed back) but not yet taken
  std::size_t inputPosition = 0;
  bool inputEnded = false;
};

TerminalState State;

void WriteAllRaw(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: only tcsetattr and write.
void RestoreTerminal(int when) {
  if (State.modesChanged) tcsetattr(STDIN_FILENO, when, &State.savedModes);
  // When only standard input is the terminal, the echo (with its colours) went there.
  if (State.outputIsTerminal)
    WriteAllRaw(STDOUT_FILENO, seq::TerminalReset.data(), seq::TerminalReset.size());
  else if (State.inputIsTerminal)
    WriteAllRaw(STDIN_FILENO, seq::TerminalReset.data(), seq::TerminalReset.size());
}

void RestoreAtExit() { RestoreTerminal(TCSADRAIN); }

extern "C" void OnTerminate(int) {
  RestoreTerminal(TCSANOW);
  _exit(255);
}

void Wake() {
  const int savedErrno = errno;
  const char byte = 0;
  if (State.wakeWrite >= 0 && write(State.wakeWrite, &byte, 1) < 0) {
    // A full pipe already wakes the reader.
  }
  errno = savedErrno;
}

extern "C" void OnInterrupt(int) {
  State.breakMark = 1;
  Wake();
}

extern "C" void OnWindowChange(int) {
  State.resizeMark = 1;
  Wake();
}

void Install(int signalNumber, void (*handler)(int), bool blockOthers) {
  struct sigaction action {};
  action.sa_handler = handler;
  if (blockOthers)
    sigfillset(&action.sa_mask);
  else
    sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns and the marks are looked at
  sigaction(signalNumber, &action, nullptr);
}

void SetProgramModes() {
  termios modes = State.savedModes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  // The interrupt key stays a signal; NOFLSH keeps the kernel from dropping output still on its
  // way when it is pressed (typed-ahead input is dropped by the break handling itself).
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) State.modesChanged = true;
}

// A closed standard stream leaves its number free, and pipe2 would take it: standard input would
// then be the wake pipe (a read that never ends). The pipe's ends are kept at 3 and above instead.
int AboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

void DrainWake() {
  char bytes[64];
  while (read(State.wakeRead, bytes, sizeof bytes) > 0) {
  }
}

enum class ChunkResult { Read, Timeout, Ended, Woken };

// Waits up to timeoutMs (negative: without limit) and reads one chunk of standard input.
ChunkResult ReadChunk(int timeoutMs) {
  if (State.inputEnded) return ChunkResult::Ended;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {State.wakeRead, POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return ChunkResult::Woken;
    State.inputEnded = true;
    return ChunkResult::Ended;
  }
  if (fds[1].revents != 0) DrainWake();
  if (ready == 0) return ChunkResult::Timeout;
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
    return ChunkResult::Read;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ChunkResult::Woken;
  State.inputEnded = true;  // end of file, or a terminal that hung up (EIO)
  return ChunkResult::Ended;
}

std::string TakeBuffered() {
  std::string bytes = State.input.substr(State.inputPosition);
  State.input.clear();
  State.inputPosition = 0;
  return bytes;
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

void InitTerminal() {
  if (State.initialised) return;
  State.initialised = true;
  State.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  State.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    State.wakeRead = AboveStandardStreams(wake[0]);
    State.wakeWrite = AboveStandardStreams(wake[1]);
  }
  if (State.inputIsTerminal && tcgetattr(STDIN_FILENO, &State.savedModes) == 0) SetProgramModes();
  std::atexit(RestoreAtExit);
  Install(SIGTERM, OnTerminate, true);
  Install(SIGHUP, OnTerminate, true);
  Install(SIGINT, OnInterrupt, false);
  Install(SIGWINCH, OnWindowChange, false);
  std::signal(SIGPIPE, SIG_IGN);
}

bool WriteOutput(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
      continue;
    }
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

WindowSize GetWindowSize() {
  WindowSize size;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0) size.columns = ws.ws_col;
    if (ws.ws_row > 0) size.rows = ws.ws_row;
    size.pixelWidth = ws.ws_xpixel;
    size.pixelHeight = ws.ws_ypixel;
  }
  return size;
}

InputEvent NextInputEvent(int timeoutMs) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (State.breakMark != 0) return {InputEventKind::Break};
    if (State.resizeMark != 0) {
      State.resizeMark = 0;
      return {InputEventKind::Resize};
    }
    if (State.inputPosition < State.input.size()) {
      const auto byte = static_cast<unsigned char>(State.input[State.inputPosition++]);
      return {InputEventKind::Byte, byte};
    }
    switch (ReadChunk(timeoutMs < 0 ? -1 : RemainingMs(deadline))) {
      case ChunkResult::Read:
      case ChunkResult::Woken: break;
      case ChunkResult::Timeout: return {InputEventKind::Timeout};
      case ChunkResult::Ended: return {InputEventKind::End};
    }
  }
}

std::string ReadInputWithin(int timeoutMs) {
  std::string bytes = TakeBuffered();
  if (bytes.empty()) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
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

bool BreakPending() { return State.breakMark != 0; }

void DiscardTypedAhead() {
  if (State.inputIsTerminal) tcflush(STDIN_FILENO, TCIFLUSH);
  State.input.clear();
  State.inputPosition = 0;
}

}  // namespace platform
