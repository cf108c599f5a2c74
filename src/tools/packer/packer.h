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
//
// When nothing changed, nothing is written, and of the archive only its central directory is
// read, however the packer was started.
//
// While it works it holds a lock on the archive (platform::FileLock::TryAcquireCurrent): a
// second packer on the same archive fails at once. Whatever it copies from the old archive is
// checked first (copy_check.h); a new archive never replaces one made meanwhile. A caller that
// asks for a new archive (packer_environment.h) gets one or a failure, never an update. A status of
// kind kExists says that the new archive's name is taken.
//
// The environment variable ORVANE_EXTRACTED_AT=SECONDS.NANOSECONDS (exactly nine digits after
// the point; seconds since the epoch, on the clock the file system stamps changes with, see
// change_check.h) is the caller's promise: "the caller
// filled this folder by a complete extraction of this very archive that ended at this moment,
// and has checked that the archive has not changed since". Files whose status change time is
// earlier are then trusted without being read (change_check.h), and so are the entries an
// update in place leaves where they lie (in_place_update.h). A malformed value, one later than the
// packer's start, or one not later than the archive's own status change time is ignored. The
// command line never changes; another zip.exe ignores the variable.
PackOutcome PackCurrentFolder(const PackRequest& request);

}  // namespace orvane::tools
