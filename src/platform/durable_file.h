// Writing files so that what is reported as written is on disk: the companion file, and the
// packer's new archive, which replaces the old one only once it is complete.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace orvane::platform {

// Creates or empties `path`, writes `data`, flushes it to disk and closes it; every step checked.
Status WriteFileDurably(const std::string& path, std::string_view data);

// Flushes the complete file `temporary` to disk, renames it to `target` (replacing what was
// there in one step) and flushes the folder, so after a crash `target` holds either the old or
// the new content. On failure `target` is unchanged; removing `temporary` is the caller's part.
Status ReplaceFileDurably(const std::string& temporary, const std::string& target);

}  // namespace orvane::platform
