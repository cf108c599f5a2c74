#include "tools/packer/change_check.h"

#include "tools/packer/zip_fields.h"

namespace orvane::tools {
namespace {

using platform::EntryKind;

bool SameTime(const FolderEntry& entry, const ArchivedEntry& archived) {
  std::optional<std::int32_t> seconds = ZipSeconds(entry.info.mtime_seconds);
  return seconds && archived.mtime && *archived.mtime == *seconds;
}

bool IsRacy(const FolderEntry& entry, const ArchivedEntry& archived) {
  return !archived.checked_at ||
         entry.info.mtime_seconds >= *archived.checked_at - kRacyMarginSeconds;
}

}  // namespace

Status CompareEntry(const FolderEntry& entry, const ArchivedEntry& archived,
                    const std::function<Status(std::uint32_t* crc)>& content_crc,
                    EntryMatch* match) {
  *match = EntryMatch::kDifferent;
  if (archived.kind != entry.info.kind || archived.encrypted) return Status();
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
      if (IsRacy(entry, archived)) {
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
