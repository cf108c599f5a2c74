#include "tools/packer/archive.h"

#include <algorithm>
#include <limits>
#include <span>

#include "tools/common/zip_fields.h"

namespace orvane::tools {
namespace {

constexpr std::uint8_t kUnixSystem = 3;  // in the upper byte of "version made by"

}  // namespace

Status Archive::Open(const std::string& path, bool exists) {
  path_ = path;
  if (!exists) return Status();
  file_.emplace();
  if (Status status = platform::ReadableFile::Open(path, &*file_); !status.ok()) return status;
  const platform::ReadableFile& file = *file_;
  auto read = [&file](std::uint64_t offset, void* data, std::size_t size) {
    return file.ReadAt(offset, data, size);
  };
  if (Status status = ReadCentralDirectory(path_, file.size(), read, &directory_); !status.ok()) {
    return status;
  }
  if (directory_.count() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::Error(path_, "holds more entries than zip.exe can update");
  }
  by_name_.resize(directory_.count());
  for (std::uint32_t index = 0; index < by_name_.size(); ++index) by_name_[index] = index;
  // Stable: of a name repeated (by another tool), the first entry is found and the rest dropped.
  std::stable_sort(by_name_.begin(), by_name_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return directory_.name(a) < directory_.name(b);
  });
  return Status();
}

std::optional<ArchivedEntry> Archive::Find(std::string_view name) const {
  auto found = std::lower_bound(
      by_name_.begin(), by_name_.end(), name,
      [&](std::uint32_t index, std::string_view key) { return directory_.name(index) < key; });
  if (found == by_name_.end() || directory_.name(*found) != name) return std::nullopt;
  CentralRecord record = directory_.record(*found);
  ArchivedEntry entry;
  entry.index = *found;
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

}  // namespace orvane::tools
