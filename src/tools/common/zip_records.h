// The records of a zip archive as zip.exe and unzip.exe read them, decoded in one place so that
// both tools give one answer for every archive: the end record (with the Zip64 end record and its
// locator), the central directory read front to back a record at a time, and the local headers
// with how they disagree with their central records.
//
// The answers for malformed input, alike in both tools (each fails naming the archive):
// - no end record whose comment reaches exactly to the end of the file;
// - a multi-part archive (a disk number other than 0, entries on other disks, more than one disk);
// - a Zip64 locator without a whole Zip64 end record where it points, before the locator;
// - a central directory that does not lie within the file, before the end records;
// - a central record that is broken or cut short, extra fields that run past their space, a
//   Zip64 field too short for the values it must hold;
// - another number of records than the end record says (modulo 65536 without Zip64 records,
//   as Info-ZIP writes the count of a large archive);
// - a local header that is missing, broken, or disagrees with its central record.
// Fewer than 4 bytes after the last extra field are padding, as some writers leave: ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {

// Reads `size` bytes at `offset` of the archive; reaching its end first is an error.
using ReadAt = std::function<Status(std::uint64_t offset, void* data, std::size_t size)>;

// The failure for the archive `path` whose records are malformed: what is wrong.
Status NotAZipArchive(const std::string& path, const std::string& what);

// Calls `visit(id, data)` for each extra field in `extra`, in order. False when a field runs
// past the end of `extra` (the fields before it have been visited).
using ExtraFieldVisitor = std::function<void(std::uint16_t id, std::span<const std::uint8_t>)>;
bool ForEachExtraField(std::span<const std::uint8_t> extra, const ExtraFieldVisitor& visit);

// Where the central directory lies, and the end records that point to it.
struct DirectoryLocation {
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;
  std::uint64_t entry_count = 0;   // as the end record says it (see ForEachCentralRecord)
  bool zip64 = false;              // found through a Zip64 end record
  std::uint64_t end_offset = 0;    // of the end record
  std::uint64_t end64_offset = 0;  // of the Zip64 end record, 0 when there is none
  std::uint16_t comment_size = 0;  // of the archive's comment, after the end record
};

// Finds the end records of the archive `path` of `file_size` bytes and where its central
// directory lies.
Status FindDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                     DirectoryLocation* location);

// A central record, parsed.
struct CentralRecord {
  std::string_view name;            // the bytes stored, within the record's bytes
  std::uint8_t made_by_system = 0;  // the upper byte of "version made by": 3 for Unix
  std::uint32_t external_attributes = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;  // MS-DOS time and date, local time of the writer
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  std::optional<std::int64_t> mtime;  // from the fields that hold it (TimeFields)
  OwnField own;
  std::uint64_t own_field_offset = 0;  // in the file, of our field's data; 0 when there is none
  std::uint16_t own_field_size = 0;
  std::uint64_t record_offset = 0;  // in the file, of the whole record
  std::size_t record_size = 0;
};

// How many bytes the central record whose fixed part (kCentralRecordSize bytes) is at `fixed`
// takes in all.
std::size_t CentralRecordLength(const std::uint8_t* fixed);

// Parses the central record that `bytes` (taken at `offset` in the file) begin with. On success
// `record` views its name in `bytes`.
Status ParseCentralRecord(const std::string& path, std::span<const std::uint8_t> bytes,
                          std::uint64_t offset, CentralRecord* record);

// Reads the central directory at `location` front to back, a chunk at a time, and gives each
// record to `visit` in order, parsed and as its bytes (both valid during the call only). Stops
// at the first failure of `visit` and returns it.
using CentralRecordVisitor =
    std::function<Status(const CentralRecord& record, std::span<const std::uint8_t> bytes)>;
Status ForEachCentralRecord(const std::string& path, const ReadAt& read,
                            const DirectoryLocation& location, const CentralRecordVisitor& visit);

// What an entry's local header says, as far as it must agree with the central record.
struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t data_offset = 0;  // in the file: where the entry's data begins
  std::optional<std::int64_t> mtime;
};

// How many bytes the local header at the start of `fixed` (kLocalHeaderSize bytes) takes in all.
std::size_t LocalHeaderLength(const std::uint8_t* fixed);

// Parses the local header in `bytes` (the fixed part, the name and the extra fields) found at
// `offset`. Empty when the bytes are no local header; `name` receives its name (in `bytes`).
std::optional<LocalHeader> ParseLocalHeader(const std::uint8_t* bytes, std::size_t size,
                                            std::uint64_t offset, std::string_view* name);

// Why the local header disagrees with the central record, or empty when it agrees: name, method,
// encryption, and (unless the sizes follow the data) CRC and sizes, and the modification time
// when both carry one.
std::string LocalHeaderDisagreement(const CentralRecord& record, const LocalHeader& local,
                                    std::string_view local_name);

// Reads and checks the local header of `record` in an archive whose central directory begins at
// `directory_offset`: it must be there, whole, agree with the record, and the entry's data must
// end before the directory. The reason it does not (to follow the entry's quoted name), or empty.
std::string ReadLocalHeader(const ReadAt& read, const CentralRecord& record,
                            std::uint64_t directory_offset, LocalHeader* local);

}  // namespace orvane::tools
