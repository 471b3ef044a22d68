// The terminal's writes: the program's own (retried, waited out while the terminal takes no
// bytes, given up at a stop or the break) and a signal handler's (async-signal-safe, bounded in
// time), and the reset that ends what a write cut short.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "term/sequences.h"
#include "term/terminal.h"
#include "term/terminal_state.h"

namespace term {
namespace internal {
namespace {

// How long a signal handler's reset may wait, in all, for a terminal that takes no more bytes.
constexpr long HandlerWriteMs = 2000;

// Writes from a signal handler. Each write waits first until the terminal takes bytes, so that a
// non-blocking descriptor's EAGAIN is waited out and a blocking one does not block for ever; after
// HandlerWriteMs in all, the rest is dropped. Async-signal-safe: clock_gettime, poll and write.
void WriteAllRaw(int fd, const char* bytes, std::size_t size) {
  const long deadline = MonotonicMs() + HandlerWriteMs;
  while (size > 0) {
    const long left = deadline - MonotonicMs();
    if (left <= 0) return;
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (out.revents & POLLOUT) == 0) return;
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void WriteRaw(std::string_view bytes) {
  WriteAllRaw(State.terminalOut, bytes.data(), bytes.size());
}

void DrainWake() {
  char bytes[64];
  while (read(State.wakeRead, bytes, sizeof bytes) > 0) {
  }
}

namespace {

// Waits until the descriptor takes bytes again, or a signal handler wakes the program.
void WaitWritable(int fd) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {State.wakeRead, POLLIN, 0}};
  if (poll(fds, State.wakeRead >= 0 ? 2 : 1, -1) > 0 && fds[1].revents != 0) DrainWake();
}

// When a write is given up: never, at a stop and while the terminal is the shell's, or also at the
// break.
enum class GiveUp { Never, AtStop, AtStopOrBreak };

// Writes all the bytes from the program itself (not from a handler), retrying interrupted writes
// and waiting while a non-blocking descriptor is full (a program before may have left the
// terminal's open file so). While it writes, the writing mark tells a signal handler that a
// sequence may be cut short. A picture is given up (see WritePicture).
WriteResult WriteAll(int fd, std::string_view bytes, GiveUp giveUp = GiveUp::Never,
                     std::size_t* sent = nullptr) {
  const std::sig_atomic_t stopsBefore = State.stops;
  const auto givenUp = [&] {
    if (giveUp == GiveUp::Never) return false;
    const bool shells = State.owner == ShellForAStop || State.owner == ShellForGood;
    return shells || State.stops != stopsBefore ||
           (giveUp == GiveUp::AtStopOrBreak && State.breakMark != 0);
  };
  State.writing = 1;
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  WriteResult result = WriteResult::Written;
  while (size > 0) {
    if (givenUp()) {
      result = WriteResult::Abandoned;
      break;
    }
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitWritable(fd);
    } else if (!(written < 0 && errno == EINTR)) {
      result = WriteResult::Failed;
      break;
    }
  }
  if (sent != nullptr) *sent = bytes.size() - size;
  // Cut short by the break: the sequence or string is ended here, before "^C" is written. A stop's
  // handler has ended it already.
  if (result == WriteResult::Abandoned && size < bytes.size() && State.stops == stopsBefore) {
    const DisplayReset* display = State.displayReset.load();
    WriteAll(fd, seq::InterruptedReset);
    if (display != nullptr) WriteAll(fd, display->cut);
  }
  State.writing = 0;
  return result;
}

}  // namespace

static_assert(std::atomic<const DisplayReset*>::is_always_lock_free);

// The reset that ends what a write cut short (CAN, then the display's cut).
void WriteCut() {
  const DisplayReset* display = State.displayReset.load();
  WriteRaw(seq::InterruptedReset);
  if (display != nullptr) WriteRaw(display->cut);
}

}  // namespace internal

using namespace internal;  // the state and the writes above

bool WriteOutput(std::string_view bytes) {
  return WriteAll(STDOUT_FILENO, bytes) == WriteResult::Written;
}

WriteResult WritePicture(std::string_view bytes, std::size_t* sent) {
  return WriteAll(STDOUT_FILENO, bytes, GiveUp::AtStopOrBreak, sent);
}

WriteResult WriteLastPicture(std::string_view bytes, std::size_t* sent) {
  return WriteAll(STDOUT_FILENO, bytes, GiveUp::AtStop, sent);
}

bool WriteEcho(std::string_view bytes) {
  if (!State.inputIsTerminal || State.terminalOut < 0) return false;
  return WriteAll(State.terminalOut, bytes) == WriteResult::Written;
}

}  // namespace term
