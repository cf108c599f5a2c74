// The table that `unzip.exe -l` prints: one line per entry with its size, modification time
// (UTC), type and permission bits, and name, then the totals. It is written a line at a time as
// the central directory is read, so that listing holds no entry but the one at hand.
#pragma once

#include <functional>
#include <string>

#include "platform/status.h"

namespace orvane::tools {

// Lists the archive `path` into `write`. A malformed directory fails as zip_records.h says,
// after the lines of the entries before the fault.
Status ListArchive(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace orvane::tools
