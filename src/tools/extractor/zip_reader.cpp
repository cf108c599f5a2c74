#include "tools/extractor/zip_reader.h"

#include <optional>

#include "platform/time_zone.h"
#include "tools/common/zip_fields.h"

namespace orvane::tools {
namespace {

constexpr std::uint8_t kUnixHost = 3;  // "version made by", high byte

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

ArchiveEntry EntryOf(const CentralRecord& record, std::uint64_t index) {
  ArchiveEntry entry;
  entry.index = index;
  entry.name = record.name;
  entry.encrypted = (record.flags & kFlagEncrypted) != 0;
  entry.method = record.method;
  entry.crc = record.crc;
  entry.size = record.size;
  entry.compressed_size = record.compressed_size;
  entry.header_offset = record.local_header_offset;
  DecideTypeAndMode(record.made_by_system, record.external_attributes, &entry);
  entry.universal_time = record.mtime.has_value();
  entry.mtime = record.mtime ? *record.mtime : DosTime(record.dos_time, record.dos_date);
  return entry;
}

}  // namespace

std::string UnreadableReason(const ArchiveEntry& entry) {
  if (entry.encrypted) return "is encrypted";
  if (entry.method != kMethodStore && entry.method != kMethodDeflate) {
    return "uses compression method " + std::to_string(entry.method) + ", which is not supported";
  }
  return "";
}

ReadAt ReaderOf(const platform::ReadableFile& file) {
  return [&file](std::uint64_t offset, void* data, std::size_t size) {
    return file.ReadAt(offset, data, size);
  };
}

Status FindDirectory(const platform::ReadableFile& file, DirectoryLocation* location) {
  return FindDirectory(file.path(), file.size(), ReaderOf(file), location);
}

Status ForEachEntry(const platform::ReadableFile& file, const DirectoryLocation& location,
                    const EntryVisitor& take) {
  std::uint64_t index = 0;
  return ForEachCentralRecord(file.path(), ReaderOf(file), location,
                              [&](const CentralRecord& record, std::span<const std::uint8_t>) {
                                return take(EntryOf(record, index++));
                              });
}

}  // namespace orvane::tools
