#include "tools/packer/archive.h"

#include <algorithm>
#include <limits>
#include <span>

#include "tools/common/zip_fields.h"

namespace orvane::tools {
namespace {

constexpr std::uint8_t kUnixSystem = 3;  // in the upper byte of "version made by"

std::span<const std::uint8_t> CentralField(zip_t* archive, zip_uint64_t index, zip_uint16_t id) {
  zip_uint16_t length = 0;
  const zip_uint8_t* data =
      zip_file_extra_field_get_by_id(archive, index, id, 0, &length, ZIP_FL_CENTRAL);
  if (data == nullptr) return {};
  return {data, length};
}

// The modification time that the entry's central fields hold, as libzip reads them.
std::optional<std::int64_t> CentralTime(zip_t* archive, zip_uint64_t index) {
  return TimeFields{CentralField(archive, index, kExtendedTimestampFieldId),
                    CentralField(archive, index, kNtfsFieldId)}
      .Decode();
}

}  // namespace

Archive::Archive() = default;

Archive::~Archive() { Discard(); }

void Archive::Discard() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
}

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

Status Archive::OpenInLibzip() {
  if (archive_ != nullptr) return Status();
  source_ = std::make_unique<ArchiveSource>(file());
  zip_error_t error;
  zip_error_init(&error);
  if (zip_source_t* source = source_->CreateSource(&error); source != nullptr) {
    archive_ = zip_open_from_source(source, ZIP_CREATE, &error);
    if (archive_ == nullptr) zip_source_free(source);
  }
  Status status;
  if (archive_ == nullptr) {
    status = !source_->failure().ok()
                 ? source_->failure()
                 : Status::Error(path_, std::string("cannot be read as a zip archive (") +
                                            zip_error_strerror(&error) + ")");
  }
  zip_error_fini(&error);
  if (!status.ok()) return status;

  bool alike = static_cast<std::uint64_t>(zip_get_num_entries(archive_, 0)) == entry_count();
  for (zip_uint64_t index = 0; alike && index < entry_count(); ++index) {
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    alike = name != nullptr && directory_.name(index) == name;
  }
  if (!alike) {
    return Status::Error(path_, "is damaged: its central directory is read in two different ways");
  }
  return Status();
}

Status Archive::CheckDescribedAlike(zip_uint64_t index) const {
  zip_stat_t stat;
  bool alike =
      index < directory_.count() && zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) == 0;
  if (alike) {
    CentralRecord record = directory_.record(index);
    alike = record.size == stat.size && record.crc == stat.crc &&
            record.method == stat.comp_method && record.compressed_size == stat.comp_size &&
            record.mtime == CentralTime(archive_, index);
  }
  if (alike) return Status();
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  return Status::Error(path_, "is damaged: entry " + QuotedEntryName(name != nullptr ? name : "?") +
                                  " is described in two different ways");
}

Status Archive::Close() {
  if (zip_close(archive_) == 0) {
    archive_ = nullptr;
    return Status();
  }
  return source_->failure().ok() ? LibzipError() : source_->failure();
}

Status Archive::LibzipError() const { return Status::Error(path_, zip_strerror(archive_)); }

std::optional<ArchivedEntry> Archive::Find(const std::string& name) const {
  auto found = std::lower_bound(
      by_name_.begin(), by_name_.end(), std::string_view(name),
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
