// What the terminal's rooms share: its one owner and everything it keeps (TerminalState), and the
// calls the rooms make to each other. The rooms: the public calls and the input (terminal.cpp),
// the writes (terminal_writes.cpp), the signal handlers (terminal_handlers.cpp) and the kernel's
// signal calls (kernel_signals.h). Internal to the term module.
#pragma once
#ifndef PRICECHART_TERM_INTERNALS
#error "term/terminal_state.h is internal to the term module"
#endif

#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "term/key_decoder.h"
#include "term/terminal.h"

namespace term::internal {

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

extern TerminalState State;  // defined in terminal.cpp

// CLOCK_MONOTONIC in milliseconds. Async-signal-safe.
long MonotonicMs();

// The writes (terminal_writes.cpp), for the handlers and the input.
void WriteRaw(std::string_view bytes);
void WriteCut();
void DrainWake();

// The signal handlers (terminal_handlers.cpp), for InitTerminal and the input.
void InstallSignalHandlers();
bool SetProgramModes();
void CheckOwner();

}  // namespace term::internal
