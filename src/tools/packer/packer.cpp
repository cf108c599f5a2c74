#include "tools/packer/packer.h"

#include <libdeflate.h>

#include <chrono>
#include <optional>

#include "platform/filesystem.h"
#include "platform/source_file.h"
#include "tools/packer/archive_writer.h"
#include "tools/packer/change_check.h"
#include "tools/packer/folder_scan.h"
#include "tools/packer/old_archive.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

// The archive's path with links and relative parts resolved, so that it can be found inside the
// folder, and what is there now.
struct ArchiveLocation {
  std::string path;
  platform::FileInfo info;  // kind kNone when there is no archive yet
};

Status LocateArchive(const std::string& folder, const std::string& given,
                     ArchiveLocation* location) {
  if (Status status =
          platform::CanonicalPath(platform::MakeAbsolute(folder, given), &location->path);
      !status.ok()) {
    return status;
  }
  if (!platform::Exists(location->path)) return Status();
  if (Status status = platform::GetFileInfo(location->path, &location->info); !status.ok()) {
    return status;
  }
  if (location->info.kind != EntryKind::kFile) {
    return Status::Error(location->path, "exists and is not a file");
  }
  return Status();
}

// The archive (or a hard link to it) lying inside the folder is never packed into itself.
bool IsArchive(const ArchiveLocation& archive, const std::string& folder,
               const platform::TreeEntry& entry) {
  if (entry.info.kind != EntryKind::kFile) return false;
  if (archive.info.kind == EntryKind::kFile && entry.info.device == archive.info.device &&
      entry.info.inode == archive.info.inode) {
    return true;
  }
  return platform::JoinPath(folder, entry.relative_path) == archive.path;
}

Status ContentCrc(const FolderEntry& entry, std::uint32_t* crc) {
  if (entry.info.kind == EntryKind::kSymlink) {
    *crc = libdeflate_crc32(0, entry.link_target.data(), entry.link_target.size());
    return Status();
  }
  platform::SourceFile file;
  if (Status status = platform::SourceFile::Open(entry.path, &file); !status.ok()) return status;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint32_t value = 0;
  std::size_t count = 0;
  do {
    if (Status status = file.Read(buffer.data(), buffer.size(), &count); !status.ok()) {
      return status;
    }
    value = libdeflate_crc32(value, buffer.data(), count);
  } while (count == buffer.size());
  *crc = value;
  return Status();
}

// Decides, entry by entry, what can be reused from the old archive. True when the archive would
// come out the same as it is.
Status PlanEntries(const FolderScan& scan, const OldArchive* old, ArchivePlan* plan,
                   bool* unchanged) {
  *unchanged = old != nullptr && old->entry_count() == scan.entries.size();
  for (const FolderEntry& entry : scan.entries) {
    PlannedEntry planned{&entry, nullptr};
    const ArchivedEntry* archived = old != nullptr ? old->Find(entry.name) : nullptr;
    EntryMatch match = EntryMatch::kDifferent;
    if (archived != nullptr) {
      if (Status status = CompareEntry(
              entry, *archived, [&](std::uint32_t* crc) { return ContentCrc(entry, crc); }, &match);
          !status.ok()) {
        return status;
      }
    }
    if (match != EntryMatch::kSame) *unchanged = false;
    if (match != EntryMatch::kDifferent && entry.info.kind == EntryKind::kFile) {
      planned.reused_data = archived;
    }
    plan->entries.push_back(planned);
  }
  return Status();
}

}  // namespace

PackOutcome PackCurrentFolder(const PackRequest& request) {
  PackOutcome outcome;
  // Taken before the scan: every file's contents are seen at this time or later.
  std::int64_t scan_time = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::string folder;
  ArchiveLocation archive;
  FolderScan scan;
  if ((outcome.status = platform::GetCurrentDirectory(&folder)).ok() &&
      (outcome.status = LocateArchive(folder, request.archive, &archive)).ok()) {
    outcome.status = ScanFolder(
        folder, [&](const platform::TreeEntry& entry) { return IsArchive(archive, folder, entry); },
        &scan);
  }
  outcome.skipped = scan.skipped;
  if (!outcome.status.ok()) return outcome;
  if (scan.entries.empty()) {
    // An empty archive is no archive: libzip would delete the file, and the caller's folder is
    // about to be removed. Refusing keeps the last good archive.
    outcome.status = Status::Error(folder, "the folder is empty, there is nothing to pack");
    return outcome;
  }

  std::optional<OldArchive> old;
  if (archive.info.kind == EntryKind::kFile) {
    old.emplace();
    if ((outcome.status = old->Open(archive.path)).ok() == false) return outcome;
  }
  ArchivePlan plan;
  plan.target = archive.path;
  plan.level = request.level;
  plan.checked_at = scan_time;
  plan.old = old ? &*old : nullptr;
  if (old) plan.mode = archive.info.mode;
  bool unchanged = false;
  if (!(outcome.status = PlanEntries(scan, plan.old, &plan, &unchanged)).ok() || unchanged) {
    return outcome;
  }
  outcome.status = WriteArchive(plan);
  outcome.written = outcome.status.ok();
  return outcome;
}

}  // namespace orvane::tools
