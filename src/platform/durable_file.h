// Putting a complete file in place of another so that what is reported as written is on disk.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace orvane::platform {

// Flushes the complete file `temporary` to disk, renames it to `target` (replacing what was
// there in one step) and flushes the folder, so after a crash `target` holds either the old or
// the new content. On failure `target` is unchanged; removing `temporary` is the caller's part.
Status ReplaceFileDurably(const std::string& temporary, const std::string& target);

}  // namespace orvane::platform
