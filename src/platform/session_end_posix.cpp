/*
 * An empty implementation for POSIX builds, so callers can make the same call on every system
 * without a platform check.
 */
#include "platform/session_end.h"

namespace orvane::platform {

void KeepWorkingWhenTheSessionEnds() {}

}  // namespace orvane::platform
