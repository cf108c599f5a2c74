/*
 * Closes the descriptor on POSIX systems and leaves the owner empty.
 */
#include <unistd.h>

#include "platform/owned_handle.h"

namespace orvane::platform {

void OwnedHandle::Close() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace orvane::platform
