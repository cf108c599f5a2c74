// Text as Windows' wide-character calls take it, for the Windows sources of the system layer and
// for the Windows front ends (the Win32 windows and their tests): UTF-8 is what our code keeps,
// UTF-16 what the system takes. Declared without <windows.h>, so that including it brings in none
// of the system's macros.
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's text for the calling thread's last error (GetLastError), for a message that says
// why a window could not be shown.
std::string LastErrorText();

}  // namespace orvane::platform
