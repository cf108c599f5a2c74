#include <atomic>

#include "platform/interruption.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

// The first request to stop, as the number of the signal a POSIX system would send, or 0.
std::atomic<int> first_request{0};

constexpr int kShellSignalBase = 128;
constexpr int kInterrupt = 2;   // SIGINT: Ctrl+C
constexpr int kHangUp = 1;      // SIGHUP: the console window closed
constexpr int kTerminate = 15;  // SIGTERM: logoff or shutdown
constexpr int kBreak = 21;      // SIGBREAK: Ctrl+Break

BOOL WINAPI RecordRequest(DWORD event) {
  int number = event == CTRL_C_EVENT       ? kInterrupt
               : event == CTRL_BREAK_EVENT ? kBreak
               : event == CTRL_CLOSE_EVENT ? kHangUp
                                           : kTerminate;
  int none = 0;
  first_request.compare_exchange_strong(none, number);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The system ends the process once this handler returns: wait here, so that the program's
  // loops see the flag and tidy up (the process ends when they are done, or at the system's
  // deadline).
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void InstallInterruptionFlag() { SetConsoleCtrlHandler(RecordRequest, TRUE); }

bool InterruptionRequested() { return first_request.load() != 0; }

int InterruptedExitStatus() {
  int number = first_request.load();
  return number == 0 ? 0 : kShellSignalBase + number;
}

}  // namespace orvane::platform
