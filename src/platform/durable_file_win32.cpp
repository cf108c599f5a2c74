/*
 * Replaces a file on Windows by flushing it through a handle of its own, then moving it over the
 * target with write-through.
 */
#include "platform/durable_file.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {

Status ReplaceFileDurably(const std::string& temporary, const std::string& target) {
  // Write access is asked for because FlushFileBuffers needs a handle that can write.
  HANDLE handle = CreateFileW(SystemPath(temporary).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(temporary, GetLastError());
  bool flushed = FlushFileBuffers(handle);
  // The error is read before CloseHandle, which may change the last error.
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (!flushed) return WindowsError(temporary, error);
  // Write-through: the call returns once the rename is on disk.
  if (!MoveFileExW(SystemPath(temporary).c_str(), SystemPath(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return WindowsError(target, GetLastError());
  }
  return Status();
}

}  // namespace orvane::platform
