#include "tools/packer/change_check.h"

#include <limits>

#include "tools/common/zip_fields.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

bool SameTime(const FolderEntry& entry, const ArchivedEntry& archived) {
  return archived.mtime == entry.info.mtime_seconds;
}

bool IsRacy(const FolderEntry& entry, const ArchivedEntry& archived) {
  return archived.checked_at &&
         entry.info.mtime_seconds >= *archived.checked_at - kRacyMarginSeconds;
}

// Whether the file's status last changed before a moment its contents were known to be the
// entry's.
bool UnchangedSinceKnown(const FolderEntry& entry, const ArchivedEntry& archived,
                         std::optional<Nanoseconds> extracted_at) {
  Nanoseconds changed = LatestChangeTime(entry.info);
  // The caller's time is on the file system's own clock (change_check.h): no margin.
  if (extracted_at && changed < *extracted_at) return true;
  return archived.checked_at && *archived.checked_at > 0 && *archived.checked_at <= kLastSecond &&
         changed < *archived.checked_at * kNanosecondsPerSecond - kClockMarginNanoseconds;
}

}  // namespace

Nanoseconds LatestChangeTime(const platform::FileInfo& info) {
  if (info.ctime_seconds < 0) return 0;
  if (info.ctime_seconds > kLastSecond) return std::numeric_limits<Nanoseconds>::max();
  Nanoseconds time = info.ctime_seconds * kNanosecondsPerSecond + info.ctime_nanoseconds;
  return info.ctime_nanoseconds == 0 ? time + 2 * kNanosecondsPerSecond : time;
}

Status CompareEntry(const FolderEntry& entry, const ArchivedEntry& archived,
                    std::optional<Nanoseconds> extracted_at,
                    const std::function<Status(std::uint32_t* crc)>& content_crc,
                    EntryMatch* match) {
  *match = EntryMatch::kDifferent;
  if (archived.kind != entry.info.kind || archived.encrypted) return Status();
  // Only what the packer can check before copying is copied (see copy_check.h).
  if (archived.method != kMethodStore && archived.method != kMethodDeflate) return Status();
  switch (entry.info.kind) {
    case EntryKind::kDirectory:
      if (archived.mode == entry.info.mode && SameTime(entry, archived)) *match = EntryMatch::kSame;
      return Status();
    case EntryKind::kSymlink: {
      // A link is its target; extractors do not restore a link's own time, so it is not compared.
      if (archived.size != entry.info.size) return Status();
      std::uint32_t crc = 0;
      if (Status status = content_crc(&crc); !status.ok()) return status;
      if (crc == archived.crc) *match = EntryMatch::kSame;
      return Status();
    }
    case EntryKind::kFile: {
      if (archived.size != entry.info.size || !SameTime(entry, archived)) return Status();
      if (IsRacy(entry, archived) || !UnchangedSinceKnown(entry, archived, extracted_at)) {
        std::uint32_t crc = 0;
        if (Status status = content_crc(&crc); !status.ok()) return status;
        if (crc != archived.crc) return Status();
      }
      *match = archived.mode == entry.info.mode ? EntryMatch::kSame : EntryMatch::kSameData;
      return Status();
    }
    default:
      return Status();
  }
}

}  // namespace orvane::tools
