#include "tools/packer/archive.h"

#include <algorithm>
#include <span>

#include "tools/common/zip_fields.h"

namespace orvane::tools {
namespace {

std::span<const std::uint8_t> CentralField(zip_t* archive, zip_uint64_t index, zip_uint16_t id) {
  zip_uint16_t length = 0;
  const zip_uint8_t* data =
      zip_file_extra_field_get_by_id(archive, index, id, 0, &length, ZIP_FL_CENTRAL);
  if (data == nullptr) return {};
  return {data, length};
}

// The modification time that the entry's central fields hold.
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
  std::optional<platform::ReadableFile> existing;
  if (exists) {
    existing.emplace();
    if (Status status = platform::ReadableFile::Open(path, &*existing); !status.ok()) {
      return status;
    }
  }
  source_ = std::make_unique<ArchiveSource>(std::move(existing));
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
                 : Status::Error(path, std::string("cannot be read as a zip archive (") +
                                           zip_error_strerror(&error) + ")");
  }
  zip_error_fini(&error);
  if (!status.ok()) return status;

  entry_count_ = static_cast<std::size_t>(zip_get_num_entries(archive_, 0));
  indexes_.reserve(entry_count_);
  for (zip_uint64_t index = 0; index < entry_count_; ++index) {
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) {
      return Status::Error(path, std::string("damaged entry: ") + zip_strerror(archive_));
    }
    indexes_.emplace_back(name, index);
  }
  // Stable: of a name repeated (by another tool), the first entry is found and the rest dropped.
  std::stable_sort(indexes_.begin(), indexes_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return Status();
}

Status Archive::ReadDirectory() {
  const platform::ReadableFile* file = source_->existing();
  if (file == nullptr || directory_read_) return Status();
  auto read = [file](std::uint64_t offset, void* data, std::size_t size) {
    return file->ReadAt(offset, data, size);
  };
  if (Status status =
          ReadCentralDirectory(path_, file->size(), read, &directory_, &directory_bytes_);
      !status.ok()) {
    return status;
  }
  bool alike = directory_.records.size() == entry_count_;
  for (const auto& [name, index] : indexes_) {
    if (!alike) break;
    alike = directory_.records[index].name == name;
  }
  if (!alike) {
    return Status::Error(path_, "is damaged: its central directory is read in two different ways");
  }
  directory_read_ = true;
  return Status();
}

Status Archive::CheckDescribedAlike(zip_uint64_t index) const {
  zip_stat_t stat;
  bool alike = index < directory_.records.size() &&
               zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) == 0;
  if (alike) {
    const CentralRecord& record = directory_.records[index];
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
  auto found =
      std::lower_bound(indexes_.begin(), indexes_.end(), std::string_view(name),
                       [](const auto& item, std::string_view key) { return item.first < key; });
  if (found == indexes_.end() || found->first != name) return std::nullopt;
  ArchivedEntry entry;
  entry.index = found->second;
  zip_stat_t stat;
  if (zip_stat_index(archive_, entry.index, ZIP_FL_ENC_RAW, &stat) != 0) return std::nullopt;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  zip_file_get_external_attributes(archive_, entry.index, 0, &opsys, &attributes);
  if (opsys == ZIP_OPSYS_UNIX) {
    UnixEntryType type = ParseUnixExternalAttributes(attributes);
    entry.kind = type.kind;
    entry.mode = type.mode;
  }
  entry.mtime = CentralTime(archive_, entry.index);
  entry.size = stat.size;
  entry.crc = stat.crc;
  entry.method = static_cast<std::uint16_t>(stat.comp_method);
  entry.compressed_size = stat.comp_size;
  entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
  entry.checked_at =
      DecodeOwnField(CentralField(archive_, entry.index, kCheckedAtFieldId)).checked_at;
  return entry;
}

}  // namespace orvane::tools
