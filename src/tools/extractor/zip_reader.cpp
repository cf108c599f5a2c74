#include "tools/extractor/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "platform/time_zone.h"
#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kNameChunk = 64 * 1024;
constexpr std::uint8_t kUnixHost = 3;  // "version made by", high byte
constexpr std::uint16_t kEncryptedFlag = 0x0001;

// Reads the central directory front to back in chunks, so that memory stays small whatever
// its size.
class DirectoryReader {
 public:
  DirectoryReader(const platform::ReadableFile& file, const CentralDirectory& directory)
      : file_(file), next_(directory.offset), end_(directory.offset + directory.size) {}

  bool AtEnd() const { return start_ == buffer_.size() && next_ == end_; }

  // Makes `size` bytes available at *data, or fails when the directory ends first.
  Status Take(std::size_t size, const std::uint8_t** data) {
    if (buffer_.size() - start_ < size) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
      std::uint64_t wanted = std::max<std::uint64_t>(size - buffer_.size(), kReadChunk);
      std::uint64_t chunk = std::min<std::uint64_t>(wanted, end_ - next_);
      if (buffer_.size() + chunk < size) {
        return NotAZipArchive(file_, "its central directory is cut short");
      }
      std::size_t old_size = buffer_.size();
      buffer_.resize(old_size + chunk);
      if (Status status = file_.ReadAt(next_, buffer_.data() + old_size, chunk); !status.ok()) {
        return status;
      }
      next_ += chunk;
    }
    *data = buffer_.data() + start_;
    start_ += size;
    return Status();
  }

 private:
  const platform::ReadableFile& file_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
};

// Replaces the sizes and offset saturated at 0xffffffff with their values from the Zip64 field.
void ApplyZip64Field(std::span<const std::uint8_t> field, ArchiveEntry* entry) {
  for (std::uint64_t* value : {&entry->size, &entry->compressed_size, &entry->header_offset}) {
    if (*value != 0xffffffff) continue;
    if (field.size() < 8) return;
    *value = Le64(field.data());
    field = field.subspan(8);
  }
}

// The MS-DOS date and time (local, in 2-second steps) as libzip and Info-ZIP read them.
std::int64_t DosTime(std::uint16_t time, std::uint16_t date) {
  return platform::FromLocalTime({.year = 1980 + (date >> 9),
                                  .month = (date >> 5) & 15,
                                  .day = date & 31,
                                  .hour = time >> 11,
                                  .minute = (time >> 5) & 63,
                                  .second = (time & 31) * 2});
}

// The type and permission bits of an entry, from the Unix mode in its external attributes
// when the archive was made on Unix, else from its name and DOS attributes.
void DecideTypeAndMode(std::uint8_t host, std::uint32_t attributes, ArchiveEntry* entry) {
  bool slash_ending = !entry->name.empty() && entry->name.back() == '/';
  UnixEntryType unix_type = ParseUnixExternalAttributes(attributes);
  if (host != kUnixHost || (unix_type.typeless && unix_type.mode == 0)) {
    bool folder = slash_ending || (attributes & kDosDirectoryBit) != 0;
    entry->type = folder ? EntryType::kFolder : EntryType::kFile;
    entry->mode = DosAttributesMode(folder, attributes);
    return;
  }
  entry->mode = unix_type.mode;
  // Permission bits alone are a file's.
  switch (unix_type.typeless ? platform::EntryKind::kFile : unix_type.kind) {
    case platform::EntryKind::kFile:  // a file's mode on a name ending in '/' is a folder's
      entry->type = slash_ending ? EntryType::kFolder : EntryType::kFile;
      break;
    case platform::EntryKind::kDirectory:
      entry->type = EntryType::kFolder;
      break;
    case platform::EntryKind::kSymlink:
      entry->type = slash_ending ? EntryType::kSpecial : EntryType::kSymlink;
      break;
    default:  // devices, pipes and sockets
      entry->type = EntryType::kSpecial;
  }
}

// Reads the central record at the reader's position into `entry`.
Status ReadCentralRecord(const platform::ReadableFile& file, DirectoryReader& reader,
                         NameArena& names, ArchiveEntry* entry) {
  const std::uint8_t* record;
  if (Status status = reader.Take(kCentralRecordSize, &record); !status.ok()) return status;
  if (Le32(record) != kCentralRecordSignature) return NotAZipArchive(file, "a central record is broken");
  std::uint8_t host = record[5];
  entry->encrypted = (Le16(record + 8) & kEncryptedFlag) != 0;
  entry->method = Le16(record + 10);
  std::uint16_t dos_time = Le16(record + 12);
  std::uint16_t dos_date = Le16(record + 14);
  entry->crc = Le32(record + 16);
  entry->compressed_size = Le32(record + 20);
  entry->size = Le32(record + 24);
  std::size_t name_size = Le16(record + 28);
  std::size_t extra_size = Le16(record + 30);
  std::size_t comment_size = Le16(record + 32);
  std::uint32_t attributes = Le32(record + 38);
  entry->header_offset = Le32(record + 42);

  const std::uint8_t* variable;
  if (Status status = reader.Take(name_size + extra_size + comment_size, &variable); !status.ok()) {
    return status;
  }
  entry->name = names.Add({reinterpret_cast<const char*>(variable), name_size});
  TimeFields times;
  ForEachExtraField({variable + name_size, extra_size},
                    [&](std::uint16_t id, std::span<const std::uint8_t> field) {
                      if (id == kZip64FieldId) ApplyZip64Field(field, entry);
                      times.Take(id, field);
                    });
  DecideTypeAndMode(host, attributes, entry);
  std::optional<std::int64_t> mtime = times.Decode();
  entry->universal_time = mtime.has_value();
  entry->mtime = mtime ? *mtime : DosTime(dos_time, dos_date);
  return Status();
}

}  // namespace

void ForEachExtraField(std::span<const std::uint8_t> extra, const ExtraFieldVisitor& visit) {
  while (extra.size() >= 4) {
    std::uint16_t id = Le16(extra.data());
    std::size_t length = std::min<std::size_t>(Le16(extra.data() + 2), extra.size() - 4);
    visit(id, extra.subspan(4, length));
    extra = extra.subspan(4 + length);
  }
}

Status NotAZipArchive(const platform::ReadableFile& file, const std::string& what) {
  return Status::Error(file.path(), "cannot be read as a zip archive: " + what);
}

std::string UnreadableReason(const ArchiveEntry& entry) {
  if (entry.encrypted) return "is encrypted";
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
    return "uses compression method " + std::to_string(entry.method) + ", which is not supported";
  }
  return "";
}

std::string_view NameArena::Add(std::string_view name) {
  if (name.size() > capacity_ - used_) {
    capacity_ = std::max(kNameChunk, name.size());
    chunks_.push_back(std::make_unique<char[]>(capacity_));
    used_ = 0;
  }
  char* start = chunks_.empty() ? nullptr : chunks_.back().get() + used_;
  if (!name.empty()) std::memcpy(start, name.data(), name.size());
  used_ += name.size();
  return {start, name.size()};
}

Status FindCentralDirectory(const platform::ReadableFile& file, CentralDirectory* directory) {
  std::uint64_t tail_size =
      std::min<std::uint64_t>(file.size(), kEndSize + kMaxCommentSize + kEnd64LocatorSize);
  std::uint64_t tail_start = file.size() - tail_size;
  std::vector<std::uint8_t> tail(tail_size);
  if (Status status = file.ReadAt(tail_start, tail.data(), tail.size()); !status.ok()) {
    return status;
  }
  // The end record is the last one whose comment reaches exactly to the end of the file.
  std::uint64_t end_at = tail_size;
  for (std::uint64_t at = tail_size >= kEndSize ? tail_size - kEndSize + 1 : 0; at-- > 0;) {
    const std::uint8_t* p = tail.data() + at;
    if (Le32(p) == kEndSignature && at + kEndSize + Le16(p + 20) == tail_size) {
      end_at = at;
      break;
    }
  }
  if (end_at == tail_size) return NotAZipArchive(file, "its end record is missing (truncated?)");
  const std::uint8_t* end = tail.data() + end_at;
  if (Le16(end + 4) != 0 || Le16(end + 6) != 0) {
    return Status::Error(file.path(), "is a multi-part archive, which is not supported");
  }
  directory->entry_count = Le16(end + 10);
  directory->size = Le32(end + 12);
  directory->offset = Le32(end + 16);
  std::uint64_t directory_limit = tail_start + end_at;

  if (end_at >= kEnd64LocatorSize && Le32(end - kEnd64LocatorSize) == kEnd64LocatorSignature) {
    std::uint64_t end64_offset = Le64(end - kEnd64LocatorSize + 8);
    std::uint8_t end64[kEnd64Size];
    if (file.size() < kEnd64Size || end64_offset > file.size() - kEnd64Size ||
        !file.ReadAt(end64_offset, end64, sizeof end64).ok() || Le32(end64) != kEnd64Signature) {
      return NotAZipArchive(file, "its Zip64 end record is missing");
    }
    directory->entry_count = Le64(end64 + 32);
    directory->size = Le64(end64 + 40);
    directory->offset = Le64(end64 + 48);
    directory->zip64 = true;
    directory_limit = end64_offset;
  }
  if (directory->offset > directory_limit ||
      directory->size > directory_limit - directory->offset) {
    return NotAZipArchive(file, "its central directory lies outside the file");
  }
  return Status();
}

Status ReadCentralDirectory(const platform::ReadableFile& file, const CentralDirectory& directory,
                            NameArena& names, const std::function<Status(ArchiveEntry&&)>& take) {
  DirectoryReader reader(file, directory);
  std::uint64_t count = 0;
  while (!reader.AtEnd()) {
    ArchiveEntry entry;
    entry.index = count++;
    if (Status status = ReadCentralRecord(file, reader, names, &entry); !status.ok()) {
      return status;
    }
    if (Status status = take(std::move(entry)); !status.ok()) return status;
  }
  // Info-ZIP stores the count modulo 65536 in archives without Zip64 records.
  if (directory.zip64 ? count != directory.entry_count
                      : count % 0x10000 != directory.entry_count) {
    return NotAZipArchive(file, "its central directory lists another number of entries");
  }
  return Status();
}

}  // namespace orvane::tools
