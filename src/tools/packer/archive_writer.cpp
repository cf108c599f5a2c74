/*
 * Builds a complete archive in a ReplacementFile and commits it over plan.target only after every
 * entry is written. The commit also waits until the target is checked to still be the archive the
 * plan was made for. When there is no old archive, the file is created create-only. If a file
 * appears at the target meanwhile, Commit reports it as taken.
 */
#include "tools/packer/archive_writer.h"

#include "platform/filesystem.h"
#include "platform/replacement_file.h"
#include "tools/packer/entry_writer.h"

namespace orvane::tools {

Status WriteArchive(const ArchivePlan& plan, const Archive& archive) {
  platform::ReplacementFile file;
  if (Status status = platform::ReplacementFile::Create(
          plan.target, &file, {.create_only = !plan.replaces.has_value()});
      !status.ok()) {
    return Status::Error(status.path(), "cannot create the new archive here: " + status.reason());
  }
  if (plan.mode) {
    if (Status status = file.SetMode(*plan.mode); !status.ok()) return status;
  }
  // Each entry's bytes go to their absolute offsets in the new file.
  EntryTarget whole{.write = [&file](std::uint64_t offset, const void* data, std::size_t size) {
    return file.WriteAt(offset, data, size);
  }};
  if (Status status = WriteEntries(plan, archive, whole); !status.ok()) return status;
  // The lock keeps other packers away; this catches a program that takes no lock.
  if (plan.replaces) {
    platform::FileInfo now;
    // A failed lookup also counts as replaced, because the target can no longer be shown to be the
    // old archive.
    if (!platform::GetFileInfo(plan.target, &now).ok() ||
        std::make_pair(now.device, now.inode) != *plan.replaces) {
      return Status::Error(plan.target,
                           "was replaced by another program while zip.exe was updating it");
    }
  }
  bool taken = false;
  Status committed = file.Commit(&taken);
  // taken is checked before the commit status, so that case gets its own kExists error.
  if (taken) {
    return Status::Error(plan.target,
                         "another program created this archive meanwhile; try again when it has "
                         "finished",
                         ErrorKind::kExists);
  }
  return committed;
}

}  // namespace orvane::tools
