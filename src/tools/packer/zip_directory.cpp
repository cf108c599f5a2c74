#include "tools/packer/zip_directory.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {
namespace {

constexpr std::uint32_t kSaturated = 0xffffffff;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

Status Damaged(const std::string& path, const std::string& what) {
  return Status::Error(path, "is damaged or not a zip archive: " + what);
}

// Calls `visit(id, data, size)` for each extra field; false when they do not fit their space.
template <typename Visit>
bool ForEachField(const std::uint8_t* extra, std::size_t size, Visit visit) {
  while (size >= 4) {
    std::uint16_t id = Le16(extra);
    std::size_t length = Le16(extra + 2);
    if (length > size - 4) return false;
    visit(id, extra + 4, length);
    extra += 4 + length;
    size -= 4 + length;
  }
  return size == 0;
}

// Replaces the values saturated at 0xffffffff, in the order given, from a Zip64 field.
bool ApplyZip64(const std::uint8_t* field, std::size_t length,
                std::initializer_list<std::uint64_t*> values) {
  for (std::uint64_t* value : values) {
    if (*value != kSaturated) continue;
    if (length < 8) return false;
    *value = Le64(field);
    field += 8;
    length -= 8;
  }
  return true;
}

Status FindDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                     CentralDirectory* directory, std::uint64_t* entry_count) {
  std::uint64_t tail_size =
      std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize + kEnd64LocatorSize);
  std::uint64_t tail_start = file_size - tail_size;
  std::vector<std::uint8_t> tail(tail_size);
  if (Status status = read(tail_start, tail.data(), tail.size()); !status.ok()) return status;
  // The end record is the last one whose comment reaches exactly to the end of the file.
  std::uint64_t end_at = tail_size;
  for (std::uint64_t at = tail_size >= kEndSize ? tail_size - kEndSize + 1 : 0; at-- > 0;) {
    const std::uint8_t* p = tail.data() + at;
    if (Le32(p) == kEndSignature && at + kEndSize + Le16(p + 20) == tail_size) {
      end_at = at;
      break;
    }
  }
  if (end_at == tail_size) return Damaged(path, "its end record is missing");
  const std::uint8_t* end = tail.data() + end_at;
  directory->end_offset = tail_start + end_at;
  directory->comment_size = Le16(end + 20);
  *entry_count = Le16(end + 10);
  directory->size = Le32(end + 12);
  directory->offset = Le32(end + 16);
  std::uint64_t limit = tail_start + end_at;
  if (end_at >= kEnd64LocatorSize && Le32(end - kEnd64LocatorSize) == kEnd64LocatorSignature) {
    std::uint64_t end64_offset = Le64(end - kEnd64LocatorSize + 8);
    std::uint8_t end64[kEnd64Size];
    if (file_size < kEnd64Size || end64_offset > file_size - kEnd64Size ||
        !read(end64_offset, end64, sizeof end64).ok() || Le32(end64) != kEnd64Signature) {
      return Damaged(path, "its Zip64 end record is missing");
    }
    *entry_count = Le64(end64 + 32);
    directory->size = Le64(end64 + 40);
    directory->offset = Le64(end64 + 48);
    limit = end64_offset;
    directory->end64_offset = end64_offset;
  }
  if (directory->offset > limit || directory->size > limit - directory->offset) {
    return Damaged(path, "its central directory lies outside the file");
  }
  return Status();
}

// Parses the record at `at` in `directory.bytes`, which ReadCentralDirectory found whole; false
// when its extra fields are broken.
bool ParseRecord(const CentralDirectory& directory, std::size_t at, CentralRecord* out) {
  const std::uint8_t* p = directory.bytes.data() + at;
  std::size_t name_size = Le16(p + 28);
  std::size_t extra_size = Le16(p + 30);
  std::size_t comment_size = Le16(p + 32);
  CentralRecord record;
  record.bytes_offset = at;
  record.bytes_size = kCentralRecordSize + name_size + extra_size + comment_size;
  record.made_by_system = p[5];
  record.external_attributes = Le32(p + 38);
  record.flags = Le16(p + 8);
  record.method = Le16(p + 10);
  record.crc = Le32(p + 16);
  record.compressed_size = Le32(p + 20);
  record.size = Le32(p + 24);
  record.local_header_offset = Le32(p + 42);
  record.name = std::string_view(reinterpret_cast<const char*>(p + kCentralRecordSize), name_size);
  const std::uint8_t* extra = p + kCentralRecordSize + name_size;
  bool zip64_ok = true;
  TimeFields times;
  bool fields_ok = ForEachField(
      extra, extra_size, [&](std::uint16_t id, const std::uint8_t* field, std::size_t length) {
        if (id == kZip64FieldId) {
          zip64_ok = ApplyZip64(
              field, length, {&record.size, &record.compressed_size, &record.local_header_offset});
        } else if (id == kCheckedAtFieldId && record.own_field_offset == 0) {
          record.own = DecodeOwnField({field, length});
          record.own_field_offset =
              directory.offset + static_cast<std::uint64_t>(field - directory.bytes.data());
          record.own_field_size = static_cast<std::uint16_t>(length);
        } else {
          times.Take(id, {field, length});
        }
      });
  record.mtime = times.Decode();
  *out = record;
  return fields_ok && zip64_ok;
}

}  // namespace

std::string_view CentralDirectory::name(std::size_t index) const {
  const std::uint8_t* p = bytes.data() + starts[index];
  return {reinterpret_cast<const char*>(p + kCentralRecordSize), Le16(p + 28)};
}

CentralRecord CentralDirectory::record(std::size_t index) const {
  CentralRecord record;
  ParseRecord(*this, starts[index], &record);  // found sound when the directory was read
  return record;
}

Status ReadCentralDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                            CentralDirectory* directory) {
  std::uint64_t entry_count = 0;
  if (Status status = FindDirectory(path, file_size, read, directory, &entry_count); !status.ok()) {
    return status;
  }
  std::vector<std::uint8_t>& data = directory->bytes;
  data.resize(static_cast<std::size_t>(directory->size));
  if (Status status = read(directory->offset, data.data(), data.size()); !status.ok()) {
    return status;
  }
  directory->starts.clear();
  directory->starts.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(entry_count, data.size() / kCentralRecordSize)));
  std::size_t at = 0;
  while (at < data.size()) {
    const std::uint8_t* p = data.data() + at;
    if (data.size() - at < kCentralRecordSize || Le32(p) != kCentralRecordSignature) {
      return Damaged(path, "a record of its central directory is broken");
    }
    std::size_t length = std::size_t{Le16(p + 28)} + Le16(p + 30) + Le16(p + 32);
    if (data.size() - at - kCentralRecordSize < length) {
      return Damaged(path, "its central directory is cut short");
    }
    CentralRecord record;
    if (!ParseRecord(*directory, at, &record)) {
      return Damaged(path,
                     "the extra fields of entry " + QuotedEntryName(record.name) + " are broken");
    }
    directory->starts.push_back(at);
    at += kCentralRecordSize + length;
  }
  // Info-ZIP stores the count modulo 65536 in archives without Zip64 records.
  if (directory->count() != entry_count && directory->count() % 0x10000 != entry_count) {
    return Damaged(path, "its central directory lists another number of entries");
  }
  return Status();
}

std::size_t LocalHeaderLength(const std::uint8_t* fixed) {
  return kLocalHeaderSize + Le16(fixed + 26) + Le16(fixed + 28);
}

std::optional<LocalHeader> ParseLocalHeader(const std::uint8_t* bytes, std::size_t size,
                                            std::uint64_t offset, std::string_view* name) {
  if (size < kLocalHeaderSize || Le32(bytes) != kLocalHeaderSignature ||
      size < LocalHeaderLength(bytes)) {
    return std::nullopt;
  }
  LocalHeader header;
  header.flags = Le16(bytes + 6);
  header.method = Le16(bytes + 8);
  header.crc = Le32(bytes + 14);
  header.compressed_size = Le32(bytes + 18);
  header.size = Le32(bytes + 22);
  std::size_t name_size = Le16(bytes + 26);
  std::size_t extra_size = Le16(bytes + 28);
  *name = std::string_view(reinterpret_cast<const char*>(bytes + kLocalHeaderSize), name_size);
  bool zip64_ok = true;
  TimeFields times;
  if (!ForEachField(
          bytes + kLocalHeaderSize + name_size, extra_size,
          [&](std::uint16_t id, const std::uint8_t* field, std::size_t length) {
            if (id == kZip64FieldId) {
              zip64_ok = ApplyZip64(field, length, {&header.size, &header.compressed_size});
            } else {
              times.Take(id, {field, length});
            }
          }) ||
      !zip64_ok) {
    return std::nullopt;
  }
  header.mtime = times.Decode();
  header.data_offset = offset + kLocalHeaderSize + name_size + extra_size;
  return header;
}

std::string LocalHeaderDisagreement(const CentralRecord& record, const LocalHeader& local,
                                    std::string_view local_name) {
  if (local_name != record.name) return "another name";
  if (local.method != record.method) return "another compression method";
  if ((local.flags & kFlagEncrypted) != (record.flags & kFlagEncrypted))
    return "another encryption";
  if ((local.flags & kFlagDataDescriptor) == 0) {
    if (local.crc != record.crc) return "another CRC";
    if (local.compressed_size != record.compressed_size) return "another compressed size";
    if (local.size != record.size) return "another size";
  }
  if (local.mtime && record.mtime && *local.mtime != *record.mtime) {
    return "another modification time";
  }
  return "";
}

}  // namespace orvane::tools
