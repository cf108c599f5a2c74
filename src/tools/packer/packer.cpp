#include "tools/packer/packer.h"

#include <libdeflate.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "platform/replacement_file.h"
#include "platform/source_file.h"
#include "tools/common/entry_path.h"
#include "tools/common/packer_environment.h"
#include "tools/common/update_journal.h"
#include "tools/common/zip_fields.h"
#include "tools/packer/archive.h"
#include "tools/packer/archive_writer.h"
#include "tools/packer/change_check.h"
#include "tools/packer/copy_check.h"
#include "tools/packer/folder_scan.h"
#include "tools/packer/in_place_update.h"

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

// What an interrupted unzip.exe left at the top of the folder is not the application's: the
// next extraction removes it, and unzip.exe would refuse an archive that held it.
bool IsExtractorLeftover(const platform::TreeEntry& entry) {
  const std::string& path = entry.relative_path;
  return IsStagingFolderName(std::string_view(path).substr(0, path.find('/')));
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

// Decides, entry by entry, what can stay as it is in the archive, and the mode each entry keeps
// (where the system keeps fewer permission bits than the archive). `*unchanged` tells whether
// the archive would come out the same as it is.
Status PlanEntries(FolderScan& scan, const Archive& archive,
                   std::optional<Nanoseconds> extracted_at, ArchivePlan* plan, bool* unchanged) {
  *unchanged = archive.entry_count() == scan.entries.size();
  ContentReader reader(plan->folder);
  plan->entries.reserve(scan.entries.size());
  for (FolderEntry& entry : scan.entries) {
    PlannedEntry& planned = plan->entries.emplace_back();
    planned.entry = &entry;
    std::optional<ArchivedEntry> archived;
    if (Status status = archive.Find(entry.name, &archived); !status.ok()) return status;
    if (archived) {
      planned.index = archived->index;
      if (archived->kind == entry.info.kind) {
        entry.info.mode = platform::ModeToRecord(entry.info.kind, archived->mode, entry.info.mode);
      }
      auto content_crc = [&](std::uint32_t* crc) {
        planned.checked_now = entry.info.kind == EntryKind::kFile;
        return reader.Crc(entry, crc);
      };
      if (Status status = CompareEntry(entry, *archived, extracted_at, content_crc, &planned.match);
          !status.ok()) {
        return status;
      }
    }
    if (planned.match != EntryMatch::kSame) *unchanged = false;
  }
  return Status();
}

// Whether an entry left in place may stay without its stored data being read: see
// in_place_update.h. Only in an archive the caller vouches for, and only a folder, or a file
// whose recorded checksum still describes its data, so that the new directory carries one.
bool TrustedInPlace(const PlannedEntry& planned, const CentralRecord& record) {
  return planned.match == EntryMatch::kSame &&
         (planned.entry->info.kind == EntryKind::kDirectory || RecordedChecksum(record));
}

// Checks the entries the plan keeps or copies from the old archive (see copy_check.h) that are
// not checked yet, and notes each one's checksum in the plan. With `trust_kept`, entries that
// TrustedInPlace allows take their recorded checksum unread, and stay unchecked.
Status CheckCopies(const Archive& archive, MissingChecksum missing, bool trust_kept,
                   ArchivePlan* plan) {
  std::vector<std::size_t> unchecked;  // their indexes in the directory
  std::vector<PlannedEntry*> unchecked_entries;
  StoredRecord stored;
  for (PlannedEntry& planned : plan->entries) {
    if (!planned.index || planned.match == EntryMatch::kDifferent || planned.data_checked) {
      continue;
    }
    if (trust_kept) {
      if (Status status = archive.directory().Record(*planned.index, &stored); !status.ok()) {
        return status;
      }
    }
    if (!trust_kept || !TrustedInPlace(planned, stored.record)) {
      unchecked.push_back(static_cast<std::size_t>(*planned.index));
      unchecked_entries.push_back(&planned);
    } else {
      planned.checksum = RecordedChecksum(stored.record);
      planned.checksum_recorded = planned.checksum.has_value();
    }
  }
  return CheckEntries(*archive.file(), archive.directory(), unchecked, missing,
                      [&](std::size_t position, const CheckedEntry& entry) {
                        PlannedEntry& planned = *unchecked_entries[position];
                        planned.checksum = entry.checksum;
                        planned.checksum_recorded = entry.recorded;
                        planned.data_checked = true;
                      });
}

// The caller's ORVANE_EXTRACTED_AT, when it is valid for `archive`: well formed, not later than
// `now`, and later than the archive's last change.
std::optional<Nanoseconds> ExtractedAt(const platform::FileInfo& archive, Nanoseconds now) {
  const char* value = std::getenv(kExtractedAtVariable);
  if (value == nullptr) return std::nullopt;
  std::optional<Nanoseconds> extracted_at = ParseExtractedAt(value);
  if (!extracted_at || *extracted_at > now || LatestChangeTime(archive) >= *extracted_at) {
    return std::nullopt;
  }
  return extracted_at;
}

// Whether the caller asked for a new archive (packer_environment.h).
bool NewArchiveAsked() {
  const char* value = std::getenv(kNewArchiveVariable);
  return value != nullptr && std::string_view(value) == "1";
}

Status Busy(const std::string& archive) {
  return Status::Error(archive,
                       "another program is updating this archive right now; try again when it "
                       "has finished");
}

// Takes the lock on the archive, and removes what killed packers left beside it.
Status LockArchive(ArchiveLocation* archive, platform::FileLock* lock,
                   std::vector<std::string>* warnings) {
  platform::FileInfo locked;
  if (Status status = platform::FileLock::TryAcquireCurrent(archive->path, lock, &locked);
      !status.ok()) {
    if (status.kind() == ErrorKind::kBusy) return Busy(archive->path);
    if (status.kind() != ErrorKind::kNotFound) return status;
    archive->info = platform::FileInfo();  // removed meanwhile: a new one is made
    return Status();
  }
  // An update in place that was cut short is finished or undone before anything is read.
  if (Status status = RecoverInterruptedUpdate(archive->path); !status.ok()) return status;
  if (Status status = platform::GetFileInfo(archive->path, &locked); !status.ok()) return status;
  archive->info = locked;
  int removed = 0;
  if (Status status = platform::ReplacementFile::RemoveLeftovers(archive->path, &removed);
      !status.ok()) {
    warnings->push_back("cannot remove what an earlier zip.exe left: " + status.message());
  }
  return Status();
}

Nanoseconds Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PackOutcome PackCurrentFolder(const PackRequest& request) {
  PackOutcome outcome;
  // Taken before the scan: every file's contents are seen at this time or later.
  Nanoseconds start = Now();
  std::int64_t scan_time = start / 1'000'000'000;
  std::string folder;
  ArchiveLocation archive;
  if (!(outcome.status = platform::CurrentDirectory(&folder)).ok() ||
      !(outcome.status = LocateArchive(folder, request.archive, &archive)).ok()) {
    return outcome;
  }
  if (archive.info.kind != EntryKind::kNone && NewArchiveAsked()) {
    outcome.status = Status::Error(archive.path, "exists already, and a new archive was asked for",
                                   ErrorKind::kExists);
    return outcome;
  }
  // One packer at a time on one archive: a second one would work from the same old archive, and
  // one of the two results would be lost.
  platform::FileLock lock;
  if (archive.info.kind == EntryKind::kFile &&
      !(outcome.status = LockArchive(&archive, &lock, &outcome.warnings)).ok()) {
    return outcome;
  }
  bool exists = archive.info.kind == EntryKind::kFile;
  std::optional<Nanoseconds> extracted_at;
  if (exists) extracted_at = ExtractedAt(archive.info, start);

  // Reading the archive's central directory runs on another core while this one lists the
  // folder.
  Archive zip;
  Status opened;
  std::jthread opener([&] { opened = zip.Open(archive.path, exists); });
  FolderScan scan;
  outcome.status = ScanFolder(
      folder,
      [&](const platform::TreeEntry& entry) {
        return IsArchive(archive, folder, entry) || IsExtractorLeftover(entry);
      },
      &scan);
  opener.join();
  outcome.skipped = scan.skipped;
  for (const FolderEntry& entry : scan.entries) {
    if (StorableTime(entry.info.mtime_seconds) == entry.info.mtime_seconds) continue;
    outcome.warnings.push_back(platform::JoinPath(folder, entry.name) +
                               ": its modification time lies outside the years 1601 to 30828, "
                               "which no archive holds; the nearest of those is stored");
  }
  if (!outcome.status.ok() || !(outcome.status = opened).ok()) return outcome;
  if (scan.entries.empty()) {
    // An empty archive is no archive (many tools refuse one, and some delete it), and the
    // caller's folder is about to be removed. Refusing keeps the last good archive.
    outcome.status = Status::Error(folder, "the folder is empty, there is nothing to pack");
    return outcome;
  }

  ArchivePlan plan;
  plan.folder = folder;
  plan.target = archive.path;
  plan.level = request.level;
  plan.checked_at = scan_time;
  if (exists) {
    plan.mode = archive.info.mode;
    plan.replaces = std::make_pair(archive.info.device, archive.info.inode);
  }
  bool unchanged = false;
  if (!(outcome.status = PlanEntries(scan, zip, extracted_at, &plan, &unchanged)).ok()) {
    return outcome;
  }
  // Nothing changed: nothing is written, and nothing of the archive is read beyond its
  // directory. The check of an entry's stored data (copy_check.h) guards what is copied, or
  // left in place, into an archive that is then taken for the folder; an archive not written
  // carries nothing forward, and its entries are as sound as they were when they were written,
  // or when the extraction that filled the folder checked every CRC. Whether a file matches its
  // entry was settled from the scan, reading only what change_check.h cannot trust.
  if (unchanged) return outcome;
  if (exists) {
    MissingChecksum missing =
        extracted_at ? MissingChecksum::kComputeOnly : MissingChecksum::kCheckInFull;
    bool trust_kept = extracted_at.has_value() && !request.rewrite;
    if (!(outcome.status = CheckCopies(zip, missing, trust_kept, &plan)).ok()) return outcome;
    if (!request.rewrite) {
      bool done = false;
      outcome.status = UpdateInPlace(plan, zip, &done);
      if (!outcome.status.ok() || done) {
        outcome.written = outcome.status.ok();
        return outcome;
      }
    }
    // A whole rewrite copies every entry kept: those not read yet are checked now.
    if (!(outcome.status = CheckCopies(zip, missing, false, &plan)).ok()) return outcome;
  }
  outcome.status = WriteArchive(plan, zip);
  outcome.written = outcome.status.ok();
  if (outcome.written && !exists) {
    // What a packer killed while making the archive left beside it goes now that there is an
    // archive to lock; should another packer hold it already, that one cleans up.
    ArchiveLocation made = archive;
    made.info.kind = EntryKind::kFile;
    if (LockArchive(&made, &lock, &outcome.warnings).ok()) lock = platform::FileLock();
  }
  return outcome;
}

}  // namespace orvane::tools
