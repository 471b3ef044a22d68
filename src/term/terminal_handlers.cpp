// The terminal's signal handlers and their installation: the hand-back to the shell (for a stop,
// for good), the taking back after a stop, the break and window marks, and the ending handlers
// that restore the terminal before the program ends. Every owner change here runs with the
// signals that could race blocked; what a handler calls is async-signal-safe.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "term/kernel_signals.h"
#include "term/key_decoder.h"
#include "term/sequences.h"
#include "term/terminal.h"
#include "term/terminal_state.h"

namespace term::internal {
namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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
// be caught, and those with handlers of their own (see InstallSignalHandlers). The crash signals
// are left to the sanitizers in their builds.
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

}  // namespace

// Every handler above, and the exit path's hand-back: installed once, from InitTerminal, before the
// modes change.
void InstallSignalHandlers() {
  std::atexit(RestoreAtExit);
  Install(SIGTERM, OnTerminate, true);
  Install(SIGHUP, OnTerminate, true);
  InstallEndingHandlers();
  for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU}) Install(signalNumber, OnStop, true);
  Install(SIGCONT, OnContinue, true);
  Install(SIGINT, OnInterrupt, false);
  Install(SIGWINCH, OnWindowChange, false);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace term::internal
