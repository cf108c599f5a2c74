/*
 * Opens an existing zip archive, reads its central directory and trailing comment, and answers
 * lookups by name without keeping any names in memory. Open reads the directory through
 * CentralDirectory::Read. Its callback pushes one (hash, index) key per record, in directory
 * order. Sorting the keys afterwards lets Find binary-search by hash and then fetch each candidate
 * record to compare its stored name bytes. For a new archive the key list stays empty, so Find
 * finds nothing.
 */
#include "tools/packer/archive.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>

#include "tools/common/zip_fields.h"

namespace orvane::tools {
namespace {

constexpr std::uint8_t kUnixSystem = 3;  // in the upper byte of "version made by"

std::uint32_t NameHash(std::string_view name) {
  // std::hash is cut to 32 bits to keep each key small. Collisions do no harm because Find
  // compares the stored name for every key with an equal hash.
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

// What `record`, at `index` in the directory, says about the file it was made from.
ArchivedEntry EntryOf(const CentralRecord& record, std::uint32_t index) {
  ArchivedEntry entry;
  entry.index = index;
  // Only records made on this system carry the Unix type and mode bits in their external
  // attributes; for any other system, kind stays kNone and mode stays 0.
  if (record.made_by_system == kUnixSystem) {
    UnixEntryType type = ParseUnixExternalAttributes(record.external_attributes);
    entry.kind = type.kind;
    entry.mode = type.mode;
  }
  entry.mtime = record.mtime;
  entry.size = record.size;
  entry.crc = record.crc;
  entry.method = record.method;
  entry.compressed_size = record.compressed_size;
  entry.encrypted = (record.flags & kFlagEncrypted) != 0;
  entry.checked_at = record.own.checked_at;
  return entry;
}

}  // namespace

Status Archive::Open(const std::string& path, bool exists) {
  path_ = path;
  if (!exists) return Status();
  file_.emplace();
  if (Status status = platform::ReadableFile::Open(path, &*file_); !status.ok()) return status;
  // Cleared so that a second Open does not mix keys from two directories.
  by_name_.clear();
  if (Status status = directory_.Read(
          *file_,
          [this](const CentralRecord& record, std::span<const std::uint8_t>) {
            // Keys hold 32-bit indices, so reading stops with an error once the count reaches the
            // largest uint32.
            if (by_name_.size() == std::numeric_limits<std::uint32_t>::max()) {
              return Status::Error(path_, "holds more entries than zip.exe can update");
            }
            by_name_.push_back(
                {NameHash(record.name), static_cast<std::uint32_t>(by_name_.size())});
            return Status();
          });
      !status.ok()) {
    return status;
  }
  // Of a name repeated (by another tool), the first entry is found and the rest dropped.
  std::sort(by_name_.begin(), by_name_.end());
  const DirectoryLocation& location = directory_.location();
  comment_.resize(location.comment_size);
  // An empty comment needs no read.
  if (comment_.empty()) return Status();
  // The comment follows the fixed-size end record, which starts at end_offset.
  return file_->ReadAt(location.end_offset + kEndSize, comment_.data(), comment_.size());
}

Status Archive::Find(std::string_view name, std::optional<ArchivedEntry>* found) const {
  // Reset first, so that a miss and a failed record read both leave *found empty.
  found->reset();
  std::uint32_t hash = NameHash(name);
  StoredRecord stored;
  // Keys order by hash and then by index, so index 0 lands on the first key with this hash. For
  // example, with keys {(5,2),(7,0),(7,3)} and hash 7, the loop visits (7,0) and then (7,3).
  for (auto key = std::lower_bound(by_name_.begin(), by_name_.end(), NameKey{hash, 0});
       key != by_name_.end() && key->hash == hash; ++key) {
    if (Status status = directory_.Record(key->index, &stored); !status.ok()) return status;
    // Different names can share a hash, so the stored bytes decide, and the lowest index that
    // matches wins.
    if (stored.record.name == name) {
      *found = EntryOf(stored.record, key->index);
      break;
    }
  }
  return Status();
}

}  // namespace orvane::tools
