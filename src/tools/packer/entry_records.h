// The records that zip.exe writes for the entries it adds to an archive in place (see
// in_place_update.h), alike to what libzip writes for them in a whole rewrite: a local header
// before each entry's data, a central record for each entry, and the end records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "tools/common/zip_fields.h"

namespace orvane::tools {

// What a new entry's records say. Sizes and offsets must fit 32 bits (kMaxPlainValue).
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
  // Our field, for a file or a link: when it was checked and the checksum of its stored data.
  std::optional<std::array<std::uint8_t, kOwnFieldSize>> own_field;
};

// The largest size or offset written without Zip64 fields; above it the archive is rewritten.
inline constexpr std::uint64_t kMaxPlainValue = 0xfffffffe;

// Appends the entry's local header (its CRC and sizes as they are now) to `out`.
void AppendLocalHeader(const EntryDescription& entry, std::vector<std::uint8_t>* out);

// Where a local header keeps the CRC and the two sizes, from its start (12 bytes).
inline constexpr std::size_t kLocalCrcOffset = 14;
// The CRC, compressed size and size as a local header keeps them.
std::array<std::uint8_t, 12> LocalSizes(const EntryDescription& entry);

void AppendCentralRecord(const EntryDescription& entry, std::vector<std::uint8_t>* out);

// Appends an old central record as it is, but with our field replaced by `own_field`.
void AppendCentralRecordWithOwnField(std::span<const std::uint8_t> record,
                                     const std::array<std::uint8_t, kOwnFieldSize>& own_field,
                                     std::vector<std::uint8_t>* out);

// Appends the end records of a central directory of `count` records, `size` bytes at `offset`;
// the Zip64 end record and its locator (at `at`, where they begin) when the count needs them.
void AppendEndRecords(std::uint64_t count, std::uint64_t offset, std::uint64_t size,
                      std::uint64_t at, std::vector<std::uint8_t>* out);

}  // namespace orvane::tools
