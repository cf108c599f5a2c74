#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "platform/terminal.h"
#include "platform/win32_text.h"
#include "ui/display_text.h"
#include "ui/message_box.h"
#include "ui/message_box_win32.h"

namespace orvane::ui {
namespace {

UINT StyleFor(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return MB_OK | MB_ICONINFORMATION;
    case MessageIcon::kError:
      return MB_OK | MB_ICONERROR;
    case MessageIcon::kNone:
      break;
  }
  return MB_OK;
}

// True when this process's window station shows windows to a user (not a service's).
bool DesktopVisible() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  return station != nullptr &&
         GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// True when a window can be made: without a display (Wine with no X server) making one fails.
bool WindowsCanBeMade() {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}


}  // namespace

bool StartDialogFramework(std::string* why_not) {
  static const bool started = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    return DesktopVisible() && InitCommonControlsEx(&controls) && WindowsCanBeMade();
  }();
  if (!started && why_not != nullptr) *why_not = "no display is available to show windows on";
  return started;
}

int ShowOwnedMessageBox(HWND owner, const std::string& caption, const std::string& text,
                        MessageIcon icon) {
  return MessageBoxW(owner, platform::Widen(DisplayText(text)).c_str(),
                     platform::Widen(DisplayText(caption)).c_str(),
                     StyleFor(icon) | (owner == nullptr ? MB_SETFOREGROUND : 0));
}

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  // A box that cannot be shown (no display) becomes a line on standard error.
  if (!StartDialogFramework(nullptr) || ShowOwnedMessageBox(nullptr, caption, text, icon) <= 0) {
    platform::WriteToStandardError(MessageLine(caption, text));
  }
}

}  // namespace orvane::ui
