/*
 * Reads a zip archive's central directory through libzip into a map from raw entry name to what
 * that entry records: kind and mode when recorded the Unix way, the times from two extra fields,
 * size, CRC, and whether it is stored or encrypted. The handle stays open after Open for later
 * copying; the destructor discards it, writing nothing back.
 */
#include "tools/packer/old_archive.h"

#include <span>

#include "tools/packer/zip_fields.h"

namespace orvane::tools {
namespace {

// Returns an empty span when the entry's central record has no extra field with that id; the bytes
// belong to the libzip handle.
std::span<const std::uint8_t> CentralField(zip_t* archive, zip_uint64_t index, zip_uint16_t id) {
  zip_uint16_t length = 0;
  const zip_uint8_t* data =
      zip_file_extra_field_get_by_id(archive, index, id, 0, &length, ZIP_FL_CENTRAL);
  if (data == nullptr) return {};
  return {data, length};
}

}  // namespace

OldArchive::~OldArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Status OldArchive::Open(const std::string& path) {
  int error_code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error_code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    Status status = Status::Error(
        path, std::string("cannot be read as a zip archive (") + zip_error_strerror(&error) + ")");
    zip_error_fini(&error);
    return status;
  }
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  entry_count_ = static_cast<std::size_t>(count);
  entries_.reserve(entry_count_);
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    // Names are taken raw, so Find compares the bytes as stored, with no encoding conversion.
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    if (name == nullptr || zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) {
      return Status::Error(path, std::string("damaged entry: ") + zip_strerror(archive_));
    }
    ArchivedEntry entry;
    entry.index = index;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes);
    // Attributes written by another system leave kind as kNone and mode 0.
    if (opsys == ZIP_OPSYS_UNIX) {
      UnixEntryType type = ParseUnixExternalAttributes(attributes);
      entry.kind = type.kind;
      entry.mode = type.mode;
    }
    entry.mtime = DecodeExtendedTimestamp(CentralField(archive_, index, kExtendedTimestampFieldId));
    entry.checked_at = DecodeCheckedAt(CentralField(archive_, index, kCheckedAtFieldId));
    entry.size = stat.size;
    entry.crc = stat.crc;
    entry.stored = stat.comp_method == ZIP_CM_STORE;
    entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
    entries_.emplace(name, entry);  // a repeated name keeps its first entry
  }
  return Status();
}

const ArchivedEntry* OldArchive::Find(const std::string& name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace orvane::tools
