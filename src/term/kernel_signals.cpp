// The kernel's signal calls: rt_sigprocmask and rt_sigaction through syscall, past the C library.
// Each is one system call, so the signal handlers may make them.
#include "term/kernel_signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace term::internal {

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

#ifdef PRICECHART_KERNEL_SIGACTION
bool KernelSigaction(int signalNumber, const KernelAction* action, KernelAction* before) {
  return syscall(SYS_rt_sigaction, signalNumber, action, before, sizeof(KernelSignalSet)) == 0;
}
#endif

}  // namespace term::internal
