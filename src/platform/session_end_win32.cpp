#include <thread>

#include "platform/session_end.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

constexpr wchar_t kWindowClass[] = L"OrvaneSessionEnd";
constexpr wchar_t kBlockReason[] =
    L"Orvane is packing an application back into its package. Its changes are kept.";

// Windows ends the process once the handler returns: waiting here lets the main thread go on
// until the system's deadline.
BOOL WINAPI WaitAtSessionEnd(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return FALSE;  // for others to decide
  Sleep(INFINITE);
  return TRUE;
}

LRESULT CALLBACK SessionEndProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the session may end; the applications get their own say
    case WM_ENDSESSION:
      if (wparam) {
        // The process would be ended as soon as this returns.
        ShutdownBlockReasonCreate(window, kBlockReason);
        Sleep(INFINITE);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// A top-level window (message-only windows hear nothing of the session) that is never shown,
// and its message loop.
void RunSessionEndWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = SessionEndProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (window == nullptr) return;  // no desktop to end a session of
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

void KeepWorkingWhenTheSessionEnds() {
  SetConsoleCtrlHandler(WaitAtSessionEnd, TRUE);
  std::thread(RunSessionEndWindow).detach();
}

}  // namespace orvane::platform
