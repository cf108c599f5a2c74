// An archive's entries as its central directory describes them, for the extractor.
//
// The records are read by zip_records.h, front to back a chunk at a time, and each becomes a
// compact entry (sizes, offsets, type, mode and time as unzip.exe takes them), so that memory
// grows by about a hundred bytes per entry kept, whatever the directory's size. Where each
// entry's data lies, and that no two entries share bytes, is checked apart (zip_layout.h); the
// data itself is read by entry_data.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/common/name_arena.h"
#include "tools/common/zip_records.h"

namespace orvane::tools {

enum class EntryType { kFile, kFolder, kSymlink, kSpecial };

struct ArchiveEntry {
  std::uint64_t index = 0;  // its place in the central directory
  std::string_view name;    // the stored bytes, unchanged
  EntryType type = EntryType::kFile;
  std::uint32_t mode = 0;       // permission bits as stored (07777), or a default when none are
  std::int64_t mtime = 0;       // seconds since the epoch
  bool universal_time = false;  // from the extra fields; otherwise the DOS time (local, 2 s)
  bool encrypted = false;
  std::uint16_t method = kMethodStore;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t header_offset = 0;  // where its local header lies
  std::uint64_t data_offset = 0;    // where its data lies; set by CheckEntryLayout
};

// Why the data of `entry` cannot be read (encryption, compression method); empty if it can.
std::string UnreadableReason(const ArchiveEntry& entry);

// Reads at an offset of `file`, for zip_records.h.
ReadAt ReaderOf(const platform::ReadableFile& file);

// Finds where the central directory of the archive in `file` lies (see zip_records.h).
Status FindDirectory(const platform::ReadableFile& file, DirectoryLocation* location);

// Reads the central directory at `location` front to back and gives each entry to `take`, in
// order; the entry's name is valid during the call only. Fails, naming the file, where
// zip_records.h says the directory is malformed, or with the first failure of `take`.
using EntryVisitor = std::function<Status(ArchiveEntry&& entry)>;
Status ForEachEntry(const platform::ReadableFile& file, const DirectoryLocation& location,
                    const EntryVisitor& take);

}  // namespace orvane::tools
