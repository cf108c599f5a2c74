#include <signal.h>

#include <atomic>

#include "platform/interruption.h"

namespace orvane::platform {
namespace {

// The first signal that asked to stop, or 0. Lock-free, so the handler may set it.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kShellSignalBase = 128;

void RecordSignal(int number) {
  int none = 0;
  first_signal.compare_exchange_strong(none, number);
}

}  // namespace

void InstallInterruptionFlag() {
  for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the program's system calls go on; its loops look at the flag
    sigaction(number, &action, nullptr);
  }
}

bool InterruptionRequested() { return first_signal.load() != 0; }

int InterruptedExitStatus() {
  int number = first_signal.load();
  return number == 0 ? 0 : kShellSignalBase + number;
}

}  // namespace orvane::platform
