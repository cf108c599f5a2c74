// An archive's entries as its central directory describes them, read by the extractor itself.
//
// The central directory is read front to back in chunks, and each entry is kept as a compact
// record (sizes, offsets, a view of its name in one arena of names), so that memory grows by
// about a hundred bytes per entry, whatever the directory's size. Where each entry's data lies,
// and that no two entries share bytes, is checked apart (zip_layout.h); the data itself is read
// by entry_data.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {

enum class EntryType { kFile, kFolder, kSymlink, kSpecial };

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

struct ArchiveEntry {
  std::uint64_t index = 0;  // its place in the central directory
  std::string_view name;    // the stored bytes, unchanged (kept by the archive's NameArena)
  EntryType type = EntryType::kFile;
  std::uint32_t mode = 0;       // permission bits as stored (07777), or a default when none are
  std::int64_t mtime = 0;       // seconds since the epoch
  bool universal_time = false;  // from the extra fields; otherwise the DOS time (local, 2 s)
  bool encrypted = false;
  std::uint16_t method = kMethodStored;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t header_offset = 0;  // where its local header lies
  std::uint64_t data_offset = 0;    // where its data lies; set by CheckEntryLayout
};

// The failure for an archive whose records are broken: what is wrong, and with what file.
Status NotAZipArchive(const platform::ReadableFile& file, const std::string& what);

// Why the data of `entry` cannot be read (encryption, compression method); empty if it can.
std::string UnreadableReason(const ArchiveEntry& entry);

// Calls `visit(id, data)` for each extra field in `extra`; a field running past the end is cut
// there.
using ExtraFieldVisitor = std::function<void(std::uint16_t id, std::span<const std::uint8_t>)>;
void ForEachExtraField(std::span<const std::uint8_t> extra, const ExtraFieldVisitor& visit);

// Storage for entry names that never moves, so that views of them stay valid; one allocation
// per 64 KiB of names rather than one per name.
class NameArena {
 public:
  std::string_view Add(std::string_view name);

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// Where the central directory lies, from the end record (and the Zip64 one when there is one).
struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entry_count = 0;  // without a Zip64 end record: modulo 65536, as Info-ZIP writes
  bool zip64 = false;
};

// Finds the central directory of the archive in `file`; refuses multi-part archives and a
// directory that lies outside the file.
Status FindCentralDirectory(const platform::ReadableFile& file, CentralDirectory* directory);

// Reads the central directory front to back and gives each entry to `take`, in order, with its
// name in `names`. Fails, naming the file, when a record is broken, the directory is cut short or
// holds more, or the number of entries differs from the end record's.
Status ReadCentralDirectory(const platform::ReadableFile& file, const CentralDirectory& directory,
                            NameArena& names, const std::function<Status(ArchiveEntry&&)>& take);

}  // namespace orvane::tools
