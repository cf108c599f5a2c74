#include "tools/packer/packer.h"

#include <libdeflate.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/filesystem.h"
#include "platform/source_file.h"
#include "tools/packer/archive.h"
#include "tools/packer/archive_writer.h"
#include "tools/packer/change_check.h"
#include "tools/packer/folder_scan.h"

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

// Reads files' contents for the CRC comparison of racy files, through one reused buffer.
class ContentReader {
 public:
  explicit ContentReader(const std::string& folder) : folder_(folder) {}

  Status Crc(const FolderEntry& entry, std::uint32_t* crc) {
    if (entry.info.kind == EntryKind::kSymlink) {
      *crc = libdeflate_crc32(0, entry.link_target.data(), entry.link_target.size());
      return Status();
    }
    platform::SourceFile file;
    if (Status status = platform::SourceFile::Open(platform::JoinPath(folder_, entry.name), &file);
        !status.ok()) {
      return status;
    }
    buffer_.resize(std::size_t{1} << 20);
    std::uint32_t value = 0;
    std::size_t count = 0;
    do {
      if (Status status = file.Read(buffer_.data(), buffer_.size(), &count); !status.ok()) {
        return status;
      }
      value = libdeflate_crc32(value, buffer_.data(), count);
    } while (count == buffer_.size());
    *crc = value;
    return Status();
  }

 private:
  const std::string& folder_;
  std::vector<std::uint8_t> buffer_;
};

// Decides, entry by entry, what can stay as it is in the archive. `*unchanged` tells whether the
// archive would come out the same as it is.
Status PlanEntries(const FolderScan& scan, const Archive& archive, ArchivePlan* plan,
                   bool* unchanged) {
  *unchanged = archive.entry_count() == scan.entries.size();
  ContentReader reader(plan->folder);
  plan->entries.reserve(scan.entries.size());
  for (const FolderEntry& entry : scan.entries) {
    PlannedEntry& planned = plan->entries.emplace_back();
    planned.entry = &entry;
    std::optional<ArchivedEntry> archived = archive.Find(entry.name);
    if (archived) {
      planned.index = archived->index;
      auto content_crc = [&](std::uint32_t* crc) {
        planned.checked_now = entry.info.kind == EntryKind::kFile;
        return reader.Crc(entry, crc);
      };
      if (Status status = CompareEntry(entry, *archived, content_crc, &planned.match);
          !status.ok()) {
        return status;
      }
    }
    if (planned.match != EntryMatch::kSame) *unchanged = false;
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
  if (!(outcome.status = platform::GetCurrentDirectory(&folder)).ok() ||
      !(outcome.status = LocateArchive(folder, request.archive, &archive)).ok()) {
    return outcome;
  }
  bool exists = archive.info.kind == EntryKind::kFile;

  // libzip reads a large central directory slowly (allocations, a time conversion per entry):
  // that runs on another core while this one lists the folder.
  Archive zip;
  Status opened;
  std::jthread opener([&] { opened = zip.Open(archive.path, exists); });
  FolderScan scan;
  outcome.status = ScanFolder(
      folder, [&](const platform::TreeEntry& entry) { return IsArchive(archive, folder, entry); },
      &scan);
  opener.join();
  outcome.skipped = scan.skipped;
  if (!outcome.status.ok() || !(outcome.status = opened).ok()) return outcome;
  if (scan.entries.empty()) {
    // An empty archive is no archive: libzip would delete the file, and the caller's folder is
    // about to be removed. Refusing keeps the last good archive.
    outcome.status = Status::Error(folder, "the folder is empty, there is nothing to pack");
    return outcome;
  }

  ArchivePlan plan;
  plan.folder = folder;
  plan.target = archive.path;
  plan.level = request.level;
  plan.checked_at = scan_time;
  if (exists) plan.mode = archive.info.mode;
  bool unchanged = false;
  if (!(outcome.status = PlanEntries(scan, zip, &plan, &unchanged)).ok() || unchanged) {
    return outcome;
  }
  outcome.status = WriteArchive(plan, &zip);
  outcome.written = outcome.status.ok();
  return outcome;
}

}  // namespace orvane::tools
