/*
 * Reads a variable in two calls: the first gives the size needed, NUL included, and a size of zero
 * gives an empty result.
 */
#include <windows.h>

#include "platform/environment.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {

std::string EnvironmentValue(const std::string& name) {
  const std::wstring wide_name = Widen(name);
  std::wstring value(GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0), L'\0');
  if (value.empty()) return "";
  // The second call returns the length without the NUL, so it is trimmed off.
  value.resize(
      GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size())));
  return Narrow(value);
}

}  // namespace orvane::platform
