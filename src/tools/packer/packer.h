// zip.exe's work: brings the archive up to date with the current folder.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"
#include "tools/packer/command_line.h"

namespace orvane::tools {

struct PackOutcome {
  Status status;
  bool written = false;               // false when the archive was already up to date
  std::vector<std::string> skipped;   // entries that hold no data (sockets, FIFOs, devices)
  std::vector<std::string> warnings;  // what went wrong without harm to the archive
};

// Packs the current folder into `request.archive`. On failure the archive is as it was.
PackOutcome PackCurrentFolder(const PackRequest& request);

}  // namespace orvane::tools
