// Writes the archive whole, as the folder is now, into a new file beside the old archive, which
// it replaces only once complete and on disk: the first pack, a compaction, and an update that
// cannot be made in place (in_place_update.h). New and changed files are compressed now; the
// entries that stay are copied from the old archive as they are stored, once checked
// (copy_check.h); entries of files gone are left out (entry_writer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "tools/common/zip_fields.h"
#include "tools/packer/archive.h"
#include "tools/packer/change_check.h"
#include "tools/packer/folder_scan.h"

namespace orvane::tools {

// One for every entry of the folder: kept small (its flags lie together, so that none is padded).
struct PlannedEntry {
  const FolderEntry* entry = nullptr;
  std::optional<std::uint32_t> index;  // its entry in the archive, if it has one

  EntryMatch match = EntryMatch::kDifferent;
  bool checked_now = false;  // its contents were compared just now: record the new check time
  bool checksum_recorded = false;  // the old archive's field holds `checksum` already
  // Its stored data was read and found sound (copy_check.h). An entry left in place may go
  // without (in_place_update.h); whatever is copied never does.
  bool data_checked = false;
  // For an entry copied from the old archive: the checksum of its stored data (see
  // copy_check.h), which the old archive's field may lack.
  std::optional<StoredChecksum> checksum;
};

struct ArchivePlan {
  std::string folder;                 // the folder packed: the entries' names are relative to it
  std::string target;                 // the archive file
  std::optional<std::uint32_t> mode;  // the old archive's permission bits, kept
  int level = 1;
  std::int64_t checked_at = 0;        // when the folder was scanned: recorded in every file written
  std::vector<PlannedEntry> entries;  // every entry of the folder, nothing else
  // The old archive (device, inode) that the target must still name when the new one replaces
  // it; nothing when there was none, and the new archive must not replace any file.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> replaces;
};

// Writes the archive `plan` describes, taking what stays from `archive`, and renames it over
// `plan.target`, keeping the old one's permission bits. On failure the target is untouched, no
// new file is left, and the status names the file at fault (a file of the folder, or the
// archive).
Status WriteArchive(const ArchivePlan& plan, const Archive& archive);

}  // namespace orvane::tools
