// An archive's central directory read on our own, for what libzip does not tell: where each
// entry's local header lies (so that the bytes libzip copies from an old archive can be checked
// first), and where our field lies in each record (so that a new archive's checksums, known only
// once libzip has written it, can be filled in before it takes the old one's place).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {

inline constexpr std::uint16_t kMethodStore = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;

struct CentralRecord {
  std::string_view name;            // the bytes stored, in the directory's bytes
  std::uint8_t made_by_system = 0;  // the upper byte of "version made by": 3 for Unix
  std::uint32_t external_attributes = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  std::optional<std::int64_t> mtime;  // from the fields that hold it (TimeFields)
  OwnField own;
  std::uint64_t own_field_offset = 0;  // in the file, of our field's data; 0 when there is none
  std::uint16_t own_field_size = 0;
  std::size_t bytes_offset = 0;  // of the whole record, in the directory's bytes
  std::size_t bytes_size = 0;
};

// The directory is kept as the bytes it is in the file, with where each record starts: a few
// bytes per entry beside them. A record's fields are parsed when asked for.
struct CentralDirectory {
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;
  std::uint64_t end_offset = 0;     // of the end record
  std::uint64_t end64_offset = 0;   // of the Zip64 end record, 0 when there is none
  std::uint16_t comment_size = 0;   // of the archive's comment, after the end record
  std::vector<std::uint8_t> bytes;  // the directory as it lies in the file, from offset on
  std::vector<std::size_t> starts;  // of each record in bytes, in the directory's order

  std::size_t count() const { return starts.size(); }
  // The record at `index` in the directory's order (libzip's index); its name lies in bytes.
  CentralRecord record(std::size_t index) const;
  std::string_view name(std::size_t index) const;
};

// Reads `size` bytes at `offset` of the archive.
using ReadAt = std::function<Status(std::uint64_t offset, void* data, std::size_t size)>;

// Reads the central directory of the archive `path` of `file_size` bytes, and checks that each
// record is whole. An archive whose directory cannot be read is damaged, and the status says so.
Status ReadCentralDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                            CentralDirectory* directory);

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

// Parses the local header in `bytes` (the fixed part, the name and the extra fields) found at
// `offset`. Empty when the bytes are no local header; `name` receives its name (in `bytes`).
std::optional<LocalHeader> ParseLocalHeader(const std::uint8_t* bytes, std::size_t size,
                                            std::uint64_t offset, std::string_view* name);

// How many bytes the local header at the start of `fixed` (kLocalHeaderSize bytes) takes in all.
std::size_t LocalHeaderLength(const std::uint8_t* fixed);

// Why the local header disagrees with the central record, or empty when it agrees: name, method,
// encryption, and (unless the sizes follow the data) CRC and sizes, and the modification time
// when both carry one.
std::string LocalHeaderDisagreement(const CentralRecord& record, const LocalHeader& local,
                                    std::string_view local_name);

}  // namespace orvane::tools
