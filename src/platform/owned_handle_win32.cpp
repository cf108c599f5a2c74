/*
 * Closes the Windows HANDLE through CloseHandle, then leaves the owner holding none.
 */
#include "platform/owned_handle.h"
#include "platform/windows_support_win32.h"

namespace orvane::platform {

void OwnedHandle::Close() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

}  // namespace orvane::platform
