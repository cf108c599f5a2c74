// The table that `unzip.exe -l` prints: one line per entry with its size, modification time
// (UTC), type and permission bits, and name, then the totals.
#pragma once

#include <string>
#include <vector>

#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

std::string FormatListing(const std::vector<ArchiveEntry>& entries);

}  // namespace orvane::tools
