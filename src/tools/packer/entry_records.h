// The records that zip.exe writes, encoded in one place for an update in place and a whole
// rewrite alike: a local header before each entry's data, a central record for each entry, and
// the end records, with Zip64 fields and records where a size, an offset or the count of entries
// does not fit the plain ones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "tools/common/zip_fields.h"

namespace orvane::tools {

// What an entry's records say.
struct EntryDescription {
  std::string_view name;
  platform::EntryKind kind = platform::EntryKind::kFile;
  std::uint32_t mode = 0;
  std::int64_t mtime = 0;  // as stored (StorableTime)
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  // The local header keeps both sizes in a Zip64 field. Decided before the data is written, as
  // the header's length must not change when its sizes are filled in (LocalZip64Needed).
  bool local_zip64 = false;
  // Our field, for a file or a link: when it was checked and the checksum of its stored data.
  std::optional<std::array<std::uint8_t, kOwnFieldSize>> own_field;
};

// The largest size or offset written without Zip64 fields.
inline constexpr std::uint64_t kMaxPlainValue = 0xfffffffe;

// Whether the local header of an entry whose data is `size` bytes before compression needs room
// for Zip64 sizes: when the data, compressed or stored, may pass kMaxPlainValue (deflate makes
// incompressible data a little larger).
bool LocalZip64Needed(std::uint64_t size);

// Appends the entry's local header (its CRC and sizes as they are now) to `out`. Encoded again
// with the final CRC and sizes, it has the same length.
void AppendLocalHeader(const EntryDescription& entry, std::vector<std::uint8_t>* out);

void AppendCentralRecord(const EntryDescription& entry, std::vector<std::uint8_t>* out);

// Appends an old central record as it is, but with our field replaced by `own_field`.
void AppendCentralRecordWithOwnField(std::span<const std::uint8_t> record,
                                     const std::array<std::uint8_t, kOwnFieldSize>& own_field,
                                     std::vector<std::uint8_t>* out);

// Appends the end records of a central directory of `count` records, `size` bytes at `offset`;
// the Zip64 end record and its locator (at `at`, where they begin) when the count, the size or
// the offset needs them; then the archive's `comment` (at most 65,535 bytes).
void AppendEndRecords(std::uint64_t count, std::uint64_t offset, std::uint64_t size,
                      std::uint64_t at, std::string_view comment, std::vector<std::uint8_t>* out);

}  // namespace orvane::tools
