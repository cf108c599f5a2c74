// Writes the new archive: every entry of the folder in scan order, data copied from the old
// archive where it is unchanged and compressed anew otherwise, into a file beside the target that
// replaces it only once it is complete and on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "tools/packer/folder_scan.h"
#include "tools/packer/old_archive.h"

namespace orvane::tools {

struct PlannedEntry {
  const FolderEntry* entry = nullptr;
  const ArchivedEntry* reused_data = nullptr;  // a file's unchanged data in the old archive
};

struct ArchivePlan {
  std::string target;
  std::optional<std::uint32_t> mode;  // the old archive's permission bits, kept
  int level = 1;
  std::int64_t checked_at = 0;  // when the folder was scanned: recorded in every file entry
  std::vector<PlannedEntry> entries;
  const OldArchive* old = nullptr;  // where reused data comes from
};

// Writes the archive and renames it over `plan.target`. On failure the target is untouched, no
// new file is left, and the status names the file at fault (a file of the folder, or the target).
Status WriteArchive(const ArchivePlan& plan);

}  // namespace orvane::tools
