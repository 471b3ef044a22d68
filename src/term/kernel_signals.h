// The kernel's own signal calls, made directly: its signal mask and its signal actions, and the
// mask that keeps every signal out while the program changes the terminal's owner. Internal to the
// term module.
#pragma once
#ifndef PRICECHART_TERM_INTERNALS
#error "term/kernel_signals.h is internal to the term module"
#endif

#include <array>
#include <csignal>

namespace term::internal {

// The kernel's own signal mask and actions, for what the C library's calls refuse: glibc keeps the
// two real-time signals below SIGRTMIN for itself, so its sigprocmask leaves them unblocked, its
// sigaction refuses them and its sigfillset leaves them out of a handler's mask.
struct KernelSignalSet {
  std::array<unsigned long, (_NSIG - 1) / (8 * sizeof(unsigned long))> bits{};
};
inline constexpr KernelSignalSet EverySignal = [] {
  KernelSignalSet all;
  for (unsigned long& word : all.bits) word = ~0UL;
  return all;
}();

void SetKernelMask(int how, const KernelSignalSet* set, KernelSignalSet* before);

KernelSignalSet OnlySignal(int signalNumber);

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

bool KernelSigaction(int signalNumber, const KernelAction* action, KernelAction* before);
#endif

}  // namespace term::internal
