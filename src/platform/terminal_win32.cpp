/*
 * On Windows a console on standard error gets the text as UTF-16, while files and pipes get the
 * UTF-8 bytes unchanged.
 */
#include "platform/terminal.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode fails on files, pipes and the null device, so its success means a console.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void WriteToStandardError(std::string_view text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (StandardErrorIsTerminal()) {
    // The console shows UTF-16 whatever its code page is.
    std::wstring wide = Widen(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // WriteFile may take fewer bytes than asked, so the rest is sent again until done.
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace orvane::platform
