// The terminal: its modes, its signals and its raw byte streams. Nothing else calls tcsetattr.
// What it sends to the terminal is named in sequences.h.
#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "term/key_decoder.h"
#include "term/sequences.h"

namespace term {
namespace {

constexpr std::size_t ChunkBytes = 256;

// Who has the terminal, its modes and its screen: the one owner that every signal handler and the
// exit path go through. Each change is made with the signals that could race blocked (in a handler,
// each installed with every signal blocked, or in the program within SignalsBlocked):
//   NotTaken      --InitTerminal, in the foreground-->               Program
//   Program       --a stop (caught, or SIGSTOP found out later)-->   ShellForAStop
//   ShellForAStop --back in the foreground-->                        Program
//   any           --the exit path, an ending signal-->               ShellForGood
// Handing back from Program restores the modes found and writes the reset; from ShellForGood
// nothing takes the terminal again, so a resume during the exit's last bytes changes nothing.
enum Owner : int { NotTaken, Program, ShellForAStop, ShellForGood };

// Everything the terminal code keeps, in one place. The signal handlers read only the fields that
// are fixed before the handlers are installed and the sig_atomic_t ones, and set only the latter.
struct TerminalState {
  bool initialised = false;
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  bool plainTerminal = false;  // TERM dumb, unset or empty: no sequence is sent, nor the reset
  // savedModes and programModes hold the modes found and the program's; set: the program set its.
  volatile std::sig_atomic_t modesChanged = 0;
  termios savedModes{};
  termios programModes{};
  // Where the terminal's own bytes go (echo, reset): standard output when that is the terminal,
  // else a descriptor that writes to the terminal standard input reads; -1 when there is none.
  int terminalOut = -1;
  int wakeRead = -1;  // self-pipe: a signal handler writes a byte so that a blocked poll wakes
  int wakeWrite = -1;
  volatile std::sig_atomic_t owner = NotTaken;
  volatile std::sig_atomic_t writing = 0;  // the program is in the middle of a write
  // A stop that could not be caught cut a write short: its string is ended when the terminal is
  // taken again, before anything else is written.
  volatile std::sig_atomic_t cutPending = 0;
  volatile std::sig_atomic_t breakMark = 0;
  volatile std::sig_atomic_t resizeMark = 0;
  volatile std::sig_atomic_t resumeMark = 0;
  volatile std::sig_atomic_t resumes = 0;
  // The window's size as last asked, and the count of window changes (SIGWINCH, a return from a
  // stop) then; asked again after the next change. Only where SIGWINCH tells every change: once
  // the handler is in place, and for the controlling terminal (or no terminal at all).
  volatile std::sig_atomic_t windowChanges = 0;
  bool windowCacheable = false;
  bool windowKnown = false;
  std::sig_atomic_t windowSeen = 0;
  WindowSize window;
  volatile std::sig_atomic_t stops = 0;  // how many times the terminal went to the shell for a stop
  volatile std::sig_atomic_t stopsHeld = 0;  // see HoldStops
  volatile std::sig_atomic_t heldStop = 0;   // the stop signal that came while held, or 0
  std::atomic<const DisplayReset*> displayReset{nullptr};  // lock-free: read by the handlers

  std::string input;  // bytes read (or pushed back) but not yet taken
  std::size_t inputPosition = 0;
  bool inputEnded = false;

  // The question to the terminal (AskTerminal), asked once. Its reply is due while replyDue is set:
  // until replyWatch, fed every byte read meanwhile, sees the attributes' reply end, or until
  // replyDeadline (MonotonicMs; set before replyDue, and not changed while it is set).
  bool asked = false;
  volatile std::sig_atomic_t replyDue = 0;
  long replyDeadline = 0;
  AttributesReplyWatch replyWatch;
  std::string keptReplies;  // the replies the console found among the keys since the question
  void (*whileWaiting)() = nullptr;
  bool inWhileWaiting = false;
};

TerminalState State;

// How long a signal handler's reset may wait, in all, for a terminal that takes no more bytes.
constexpr long HandlerWriteMs = 2000;

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The kernel's own signal mask and actions, for what the C library's calls refuse: glibc keeps the
// two real-time signals below SIGRTMIN for itself, so its sigprocmask leaves them unblocked, its
// sigaction refuses them and its sigfillset leaves them out of a handler's mask.
struct KernelSignalSet {
  std::array<unsigned long, (_NSIG - 1) / (8 * sizeof(unsigned long))> bits{};
};
constexpr KernelSignalSet EverySignal = [] {
  KernelSignalSet all;
  for (unsigned long& word : all.bits) word = ~0UL;
  return all;
}();

void SetKernelMask(int how, const KernelSignalSet* set, KernelSignalSet* before) {
  syscall(SYS_rt_sigprocmask, how, set, before, sizeof(KernelSignalSet));
}

KernelSignalSet OnlySignal(int signalNumber) {
  constexpr int Bits = 8 * sizeof(unsigned long);
  KernelSignalSet only;
  only.bits.at(static_cast<std::size_t>((signalNumber - 1) / Bits)) =
      1UL << static_cast<unsigned>((signalNumber - 1) % Bits);
  return only;
}

// Every signal blocked (SIGKILL and SIGSTOP cannot be) for its lifetime: a change of owner made by
// the program itself, which no handler may interrupt.
class SignalsBlocked {
 public:
  SignalsBlocked() { SetKernelMask(SIG_BLOCK, &EverySignal, &before_); }
  ~SignalsBlocked() { SetKernelMask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  KernelSignalSet before_;
};

#if defined(__x86_64__) || defined(__aarch64__) || defined(__i386__)
// The kernel's struct sigaction on these machines.
#define PRICECHART_KERNEL_SIGACTION 1
struct KernelAction {
  void (*handler)(int) = nullptr;
  unsigned long flags = 0;
  void (*restorer)() = nullptr;
  KernelSignalSet mask;
};

bool KernelSigaction(int signalNumber, const KernelAction* action, KernelAction* before) {
  return syscall(SYS_rt_sigaction, signalNumber, action, before, sizeof(KernelSignalSet)) == 0;
}
#endif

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

void WriteRaw(std::string_view bytes) {
  WriteAllRaw(State.terminalOut, bytes.data(), bytes.size());
}

void DrainWake() {
  char bytes[64];
  while (read(State.wakeRead, bytes, sizeof bytes) > 0) {
  }
}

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

static_assert(std::atomic<const DisplayReset*>::is_always_lock_free);

// The reset that ends what a write cut short (CAN, then the display's cut).
void WriteCut() {
  const DisplayReset* display = State.displayReset.load();
  WriteRaw(seq::InterruptedReset);
  if (display != nullptr) WriteRaw(display->cut);
}

// For good while the terminal's reply is due: the rest of it is waited for, at most until its time
// is over, while the program's modes still keep it from being echoed, and dropped with whatever
// came before it. A byte at a time, so that keys typed after it stay for the shell. Signals are
// blocked. Async-signal-safe: clock_gettime, poll and read.
void AwaitDueReply() {
  if (State.replyDue == 0) return;
  State.replyDue = 0;
  if (!State.inputIsTerminal) return;
  for (;;) {
    const long left = State.replyDeadline - MonotonicMs();
    if (left <= 0) return;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & POLLIN) == 0) return;
    std::uint8_t byte = 0;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0 || WatchAttributesReply(State.replyWatch, byte)) return;
  }
}

// Hands the terminal back: to the shell for a stop, or for good. From the program it goes as it was
// found: its modes, and the reset that ends what a write cut short (cut), what the display shows,
// and restores what the program changed. A terminal that is the shell's already is left alone.
// For good, a reply of the terminal's still due is taken first (AwaitDueReply). Called with signals
// blocked. Async-signal-safe: tcsetattr, write of bytes prepared in advance, and AwaitDueReply's
// calls.
void HandBack(Owner to, bool cut) {
  const std::sig_atomic_t from = State.owner;
  if (from == ShellForGood) return;
  State.owner = to;
  if (from != Program) return;
  if (to == ShellForGood) AwaitDueReply();
  if (State.modesChanged != 0) tcsetattr(STDIN_FILENO, TCSANOW, &State.savedModes);
  // A plain terminal gets no reset: it was sent no sequence to undo.
  if (State.terminalOut < 0 || State.plainTerminal) return;
  if (cut) WriteCut();
  const DisplayReset* display = State.displayReset.load();
  if (display != nullptr) WriteRaw(display->leave);
  WriteRaw(seq::TerminalReset);
}

// The exit path: every signal stays blocked to the end, so that no handler runs during or after
// the hand-back (a resume would take the terminal again; an ending signal would cut its reset).
void RestoreAtExit() {
  SetKernelMask(SIG_BLOCK, &EverySignal, nullptr);
  HandBack(ShellForGood, false);
}

extern "C" void OnTerminate(int) {
  HandBack(ShellForGood, State.writing != 0);
  _exit(255);
}

// For signals that end the program by their default action: installed with SA_RESETHAND, so that
// the signal, sent again and let through once the terminal is handed back, ends the program as it
// would have ended, with the same status for the shell (and a core dump where the signal makes
// one). Until then it stays blocked: a second one (a flood) cannot end the program half restored.
// tgkill, not raise: glibc refuses to raise the two signals it keeps.
extern "C" void OnFatal(int signalNumber) {
  HandBack(ShellForGood, State.writing != 0);
  tgkill(getpid(), gettid(), signalNumber);
  const KernelSignalSet only = OnlySignal(signalNumber);
  SetKernelMask(SIG_UNBLOCK, &only, nullptr);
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
  State.windowChanges = State.windowChanges + 1;
  State.resizeMark = 1;
  Wake();
}

bool IsForeground() {
  const int tty = State.inputIsTerminal ? STDIN_FILENO : State.terminalOut;
  const pid_t group = tcgetpgrp(tty);
  return group < 0 || group == getpgrp();
}

// The signal's default action for a moment, with only it unblocked, around the call: the call may
// stop the program by it. Signals are blocked.
template <typename Call>
auto WithDefaultAction(int signalNumber, Call call) {
  struct sigaction byDefault {};
  struct sigaction handler {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signalNumber, &byDefault, &handler);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  const auto result = call();
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signalNumber, &handler, nullptr);
  return result;
}

// Sets the program's modes as any program sets a terminal's: in the background the kernel stops it
// (SIGTTOU, at its default action for the moment) until it is brought to the foreground, so that a
// program that wants the terminal never runs in the background and every `fg` continues it. False
// when they cannot be set (an orphaned group in the background gets EIO).
bool SetProgramModes() {
  return WithDefaultAction(SIGTTOU, [] {
    int result = 0;
    do {
      result = tcsetattr(STDIN_FILENO, TCSANOW, &State.programModes);
    } while (result != 0 && errno == EINTR);
    return result == 0;
  });
}

// After a stop: the program takes the terminal again once it is in the foreground, since the shell
// had it meanwhile, and reports Resume so that what it showed is shown again. With modes to set it
// waits stopped in the background (SetProgramModes); without, it leaves the terminal to the shell
// until it finds itself in the foreground. The modes it found at the start stay the ones it
// restores. Signals are blocked.
void TakeBack() {
  if (State.owner != ShellForAStop) return;
  if (State.modesChanged != 0 ? !SetProgramModes() : !IsForeground()) return;
  State.owner = Program;
  if (State.cutPending != 0 && State.terminalOut >= 0 && !State.plainTerminal) WriteCut();
  State.cutPending = 0;
  State.windowChanges = State.windowChanges + 1;  // a resize meanwhile went to the shell
  State.resumes = State.resumes + 1;
  State.resumeMark = 1;
  Wake();
}

// Whether the terminal's modes differ from the program's in what the program sets: a shell that
// took the terminal back after a stop has set its own (canonical input and echo, for one).
bool ModesAreOthers() {
  termios now{};
  if (State.modesChanged == 0 || tcgetattr(STDIN_FILENO, &now) != 0) return false;
  const termios& mine = State.programModes;
  constexpr tcflag_t Input = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP;
  constexpr tcflag_t Local = ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHONL | ISIG | NOFLSH;
  return ((now.c_iflag ^ mine.c_iflag) & Input) != 0 ||
         ((now.c_lflag ^ mine.c_lflag) & Local) != 0 || now.c_cc[VMIN] != mine.c_cc[VMIN] ||
         now.c_cc[VTIME] != mine.c_cc[VTIME];
}

// What the program finds when it goes on (SIGCONT) or before it reads: after a stop it takes the
// terminal again. A stop that could not be caught (SIGSTOP) left the terminal in the program's
// modes; it shows when the shell has set its own modes meanwhile (bash and zsh do when they take
// the terminal back) or when the program is in the background. The terminal then counts as handed
// back for that stop (with the modes found and the reset where the shell left the program's modes
// on), and a picture string that the stop cut short, which took the shell's text, is ended once the
// program has the terminal again, before anything else. Signals are blocked.
void CheckOwner() {
  if (State.owner == ShellForAStop) {
    TakeBack();
  } else if (State.owner == Program) {
    const bool others = ModesAreOthers();
    if (!others && IsForeground()) return;
    State.stops = State.stops + 1;
    if (others) {
      State.cutPending = State.writing;
      State.owner = ShellForAStop;
    } else {
      HandBack(ShellForAStop, State.writing != 0);
    }
    TakeBack();
  }
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal goes back as found, then the program stops by the same
// signal's default action, and takes the terminal again once it goes on in the foreground. Signals
// are blocked while the handler runs, so SIGCONT's handler runs once this one is done. While stops
// are held (HoldStops) a stop in the foreground is only remembered; in the background the program
// stops at once, since it can read nothing there.
extern "C" void OnStop(int signalNumber) {
  const int savedErrno = errno;
  if (State.stopsHeld != 0 && IsForeground()) {
    State.heldStop = signalNumber;
    errno = savedErrno;
    return;
  }
  if (State.owner == Program) {
    State.stops = State.stops + 1;
    HandBack(ShellForAStop, State.writing != 0);
  }
  // Stopped here until SIGCONT (the kernel does not stop an orphaned group).
  WithDefaultAction(signalNumber, [signalNumber] { return raise(signalNumber); });
  TakeBack();
  errno = savedErrno;
}

// SIGCONT: after a stop the terminal is taken again; a SIGCONT without a stop changes nothing, nor
// does one after the terminal was handed back for good.
extern "C" void OnContinue(int) {
  const int savedErrno = errno;
  CheckOwner();
  errno = savedErrno;
}

// flags: SA_RESETHAND for the handlers that send their signal again. False when the signal cannot
// be caught (or is one that the C library keeps for itself). With blockOthers every signal is
// blocked while the handler runs, those the C library keeps too.
bool Install(int signalNumber, void (*handler)(int), bool blockOthers, int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  if (blockOthers)
    sigfillset(&action.sa_mask);
  else
    sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocked call returns and the marks are looked at
  if (sigaction(signalNumber, &action, nullptr) != 0) return false;
#ifdef PRICECHART_KERNEL_SIGACTION
  KernelAction installed;
  if (blockOthers && KernelSigaction(signalNumber, nullptr, &installed)) {
    installed.mask = EverySignal;
    KernelSigaction(signalNumber, &installed, nullptr);
  }
#endif
  return true;
}

// Whether a signal's default action ends the program and the terminal is to be restored first by
// OnFatal. Not: the signals ignored or continuing by default, the stop signals, those that cannot
// be caught, and those with handlers of their own (see InitTerminal). The crash signals are left
// to the sanitizers in their builds.
bool EndsTheProgram(int signalNumber) {
  switch (signalNumber) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:  // ignored or continuing by default
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:  // stopping
    case SIGKILL:  // never caught
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGPIPE: return false;  // handled by the program itself
#ifdef PRICECHART_NO_CRASH_HANDLERS
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT: return false;
#endif
    default: return true;
  }
}

#ifndef PRICECHART_NO_CRASH_HANDLERS
// A stack that overflowed has no room for a handler; the ending handlers run on this one.
alignas(16) char CrashStack[64 * 1024];
#endif

// The two real-time signals that glibc keeps for itself (its pthread_cancel, and its set*id calls
// across threads) end the program by their default action, and glibc's sigaction refuses them.
// This program makes neither call; glibc installs its own handler before it first needs one (the
// set*id one when a first thread starts, as the chart in character cells may), replacing this.
// So each gets OnFatal through the kernel's sigaction, as the last ending signal installed got it,
// while its action is the default. Elsewhere they are left to their default.
void InstallReservedSignals([[maybe_unused]] int installedLike) {
#ifdef PRICECHART_KERNEL_SIGACTION
  KernelAction like;
  if (installedLike <= 0 || !KernelSigaction(installedLike, nullptr, &like)) return;
  for (int signalNumber = __SIGRTMIN; signalNumber < SIGRTMIN; ++signalNumber) {
    KernelAction now;
    if (!KernelSigaction(signalNumber, nullptr, &now) || now.handler != SIG_DFL) continue;
    KernelSigaction(signalNumber, &like, nullptr);
  }
#endif
}

// Every signal from 1 to SIGRTMAX that ends the program by default (SIGQUIT, SIGUSR1, SIGALRM,
// SIGSYS, SIGIO, every real-time signal, ..., and the two that glibc keeps while it leaves them).
void InstallEndingHandlers() {
  int flags = SA_RESETHAND;
#ifndef PRICECHART_NO_CRASH_HANDLERS
  stack_t stack{};
  stack.ss_sp = CrashStack;
  stack.ss_size = sizeof CrashStack;
  if (sigaltstack(&stack, nullptr) == 0) flags |= SA_ONSTACK;
#endif
  int installed = 0;
  for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    if (EndsTheProgram(signalNumber) && Install(signalNumber, OnFatal, true, flags))
      installed = signalNumber;
  }
  InstallReservedSignals(installed);
}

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
  std::atexit(RestoreAtExit);
  Install(SIGTERM, OnTerminate, true);
  Install(SIGHUP, OnTerminate, true);
  InstallEndingHandlers();
  for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU}) Install(signalNumber, OnStop, true);
  Install(SIGCONT, OnContinue, true);
  Install(SIGINT, OnInterrupt, false);
  Install(SIGWINCH, OnWindowChange, false);
  std::signal(SIGPIPE, SIG_IGN);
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
