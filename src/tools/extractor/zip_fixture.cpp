/*
 * Builds zip archives for tests byte by byte, every number little-endian through Put16, Put32 and
 * Put64. MakeZip first builds each entry's local record, last to first, and notes in a Recorded
 * what that entry declares. It then appends the local records front to back, writing for each a
 * central record with the offset where it landed. The central directory follows, then, with zip64,
 * the Zip64 end record and its locator, and last the classic end record. Recorded's CRC and size
 * may differ from the actual data when a FixtureEntry asks for that.
 */
#include "tools/extractor/zip_fixture.h"

#include <zlib.h>

namespace orvane::testing {
namespace {

// Low byte first; bits above the lowest 16 are dropped.
void Put16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>((value >> 8) & 0xff));
}

void Put32(std::string* out, std::uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

void Put64(std::string* out, std::uint64_t value) {
  Put32(out, static_cast<std::uint32_t>(value));
  Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Put in a 32-bit field whose real value lies in the Zip64 extra field.
constexpr std::uint32_t kSaturated = 0xffffffff;

// zlib's crc32 started from 0.
std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The extended timestamp field: ID, a data length of 5, a flags byte with bit 0 set (modification
// time present), then the time truncated to 32 bits; 9 bytes in all, which the malformed-archive
// tests count on.
std::string TimestampField(std::int64_t mtime) {
  std::string field;
  Put16(&field, 0x5455);
  Put16(&field, 5);
  field.push_back(1);
  Put32(&field, static_cast<std::uint32_t>(mtime));
  return field;
}

// `size` is the declared uncompressed size; `data` includes the next local record when the entry
// covers it.
struct Recorded {
  std::string data;  // the bytes the entry's sizes cover
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
};

// The Zip64 extra field: sizes, and in a central record the local header's offset.
std::string Zip64Field(const Recorded& recorded, const std::uint64_t* offset) {
  std::string field;
  Put16(&field, 0x0001);
  // 16 bytes of data for the two 64-bit sizes, 24 with the offset added.
  Put16(&field, offset != nullptr ? 24 : 16);
  Put64(&field, recorded.size);
  Put64(&field, recorded.data.size());
  if (offset != nullptr) Put64(&field, *offset);
  return field;
}

// Header fields shared by the local header and the central record, from "version needed" on.
std::string CommonFields(const FixtureEntry& entry, const Recorded& recorded,
                         const std::string& extra, bool zip64) {
  std::string fields;
  Put16(&fields, zip64 ? 45 : 10);           // version needed
  Put16(&fields, 0);                         // flags
  Put16(&fields, 0);                         // stored
  Put16(&fields, 0);                         // DOS time
  Put16(&fields, (40 << 9) | (1 << 5) | 1);  // DOS date: 2020-01-01
  Put32(&fields, recorded.crc);
  // The compressed size is the length of the covered bytes, and the uncompressed size is the
  // recorded one; they are equal for stored data unless recorded_size overrides it.
  Put32(&fields, zip64 ? kSaturated : static_cast<std::uint32_t>(recorded.data.size()));
  Put32(&fields, zip64 ? kSaturated : recorded.size);
  // Length fields keep only the low 16 bits.
  Put16(&fields, static_cast<std::uint32_t>(entry.name.size()));
  Put16(&fields, static_cast<std::uint32_t>(extra.size()));
  return fields;
}

}  // namespace

FixtureEntry FixtureFile(std::string name, std::string data, std::uint32_t mode) {
  FixtureEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  // The regular-file type bits joined with the permission bits.
  entry.unix_mode = 0100000 | mode;
  return entry;
}

FixtureEntry FixtureFolder(std::string name, std::uint32_t mode) {
  FixtureEntry entry;
  entry.name = std::move(name);
  entry.unix_mode = 0040000 | mode;
  return entry;
}

FixtureEntry FixtureSymlink(std::string name, std::string target) {
  FixtureEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(target);
  // A symlink's mode; the target is stored as its data.
  entry.unix_mode = 0120777;
  return entry;
}

std::string MakeZip(const std::vector<FixtureEntry>& entries, bool zip64) {
  // Local records are built last to first, since an entry may cover the next one's record.
  std::vector<Recorded> recorded(entries.size());
  std::vector<std::string> local_records(entries.size());
  // `i-- > 0` counts down from size - 1 to 0 and runs no pass for an empty list.
  for (std::size_t i = entries.size(); i-- > 0;) {
    const FixtureEntry& entry = entries[i];
    Recorded& r = recorded[i];
    r.data = entry.data;
    // Only the sizes and CRC cover the next record; the record below appends entry.data alone, and
    // the next record follows it in the archive anyway. An entry of 5 bytes covering a 49-byte
    // record declares 54.
    if (entry.covers_next && i + 1 < entries.size()) r.data += local_records[i + 1];
    // value_or still computes the CRC, even when it is overridden.
    r.crc = entry.recorded_crc.value_or(Crc(r.data));
    r.size = entry.recorded_size.value_or(static_cast<std::uint32_t>(r.data.size()));
    std::string extra = TimestampField(entry.mtime) + (zip64 ? Zip64Field(r, nullptr) : "");
    std::string& record = local_records[i];
    Put32(&record, 0x04034b50);
    record += CommonFields(entry, r, extra, zip64) + entry.name + extra + entry.data;
  }
  std::string archive;
  std::string directory;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FixtureEntry& entry = entries[i];
    // This entry's local record starts where the archive ends before it is appended.
    std::uint64_t offset = archive.size();
    archive += local_records[i];
    std::string extra =
        TimestampField(entry.mtime) + (zip64 ? Zip64Field(recorded[i], &offset) : "");
    Put32(&directory, 0x02014b50);
    Put16(&directory, (3 << 8) | 45);  // made on Unix
    directory += CommonFields(entry, recorded[i], extra, zip64);
    Put16(&directory, 0);  // comment length
    Put16(&directory, 0);  // disk
    Put16(&directory, 0);  // internal attributes
    // The Unix mode in the high 16 bits, plus the DOS directory attribute for folders.
    Put32(&directory, entry.unix_mode << 16 | ((entry.unix_mode & 0170000) == 0040000 ? 0x10 : 0));
    Put32(&directory, zip64 ? kSaturated : static_cast<std::uint32_t>(offset));
    directory += entry.name + extra;
  }
  // The directory starts right after the last local record.
  std::uint64_t directory_offset = archive.size();
  archive += directory;
  if (zip64) {
    std::uint64_t end64_offset = archive.size();
    Put32(&archive, 0x06064b50);
    // 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44 bytes follow this field.
    Put64(&archive, 44);  // size of the rest of this record
    Put16(&archive, (3 << 8) | 45);
    Put16(&archive, 45);
    Put32(&archive, 0);  // this disk
    Put32(&archive, 0);  // directory's disk
    Put64(&archive, entries.size());
    Put64(&archive, entries.size());
    Put64(&archive, directory.size());
    Put64(&archive, directory_offset);
    Put32(&archive, 0x07064b50);  // locator
    Put32(&archive, 0);
    // The locator points back to the Zip64 end record just written.
    Put64(&archive, end64_offset);
    Put32(&archive, 1);  // disks
  }
  Put32(&archive, 0x06054b50);
  Put16(&archive, 0);
  Put16(&archive, 0);
  // The saturated counts, size and offset send a reader to the Zip64 records.
  Put16(&archive, zip64 ? 0xffff : static_cast<std::uint32_t>(entries.size()));
  Put16(&archive, zip64 ? 0xffff : static_cast<std::uint32_t>(entries.size()));
  Put32(&archive, zip64 ? kSaturated : static_cast<std::uint32_t>(directory.size()));
  Put32(&archive, zip64 ? kSaturated : static_cast<std::uint32_t>(directory_offset));
  // Comment length: none; WithComment overwrites these two bytes.
  Put16(&archive, 0);
  return archive;
}

}  // namespace orvane::testing
