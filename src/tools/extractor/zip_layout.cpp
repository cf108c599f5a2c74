#include "tools/extractor/zip_layout.h"

#include <algorithm>
#include <cstdint>

#include "tools/common/buffered_reader.h"
#include "tools/common/zip_format.h"

namespace orvane::tools {
namespace {

// What the central record of `entry` said, as far as its local header must agree.
CentralRecord RecordOf(const ArchiveEntry& entry) {
  CentralRecord record;
  record.name = entry.name;
  record.flags = entry.encrypted ? kFlagEncrypted : 0;
  record.method = entry.method;
  record.crc = entry.crc;
  record.compressed_size = entry.compressed_size;
  record.size = entry.size;
  record.local_header_offset = entry.header_offset;
  if (entry.universal_time) record.mtime = entry.mtime;
  return record;
}

// Reads and checks the local header of `entry`, sets where the entry's data lies, and its time
// when only the local header holds one; returns in `end` where its data ends.
Status CheckLocalHeader(BufferedReader& reader, const DirectoryLocation& location,
                        ArchiveEntry& entry, std::uint64_t* end) {
  LocalHeader local;
  if (std::string why =
          ReadLocalHeader(reader.AsReadAt(), RecordOf(entry), location.offset, &local);
      !why.empty()) {
    return NotAZipArchive(reader.file().path(),
                          "entry " + QuotedEntryName(entry.name) + " is damaged: " + why);
  }
  entry.data_offset = local.data_offset;
  *end = local.data_offset + entry.compressed_size;
  if (!entry.universal_time && local.mtime) {
    entry.universal_time = true;
    entry.mtime = *local.mtime;
  }
  return Status();
}

}  // namespace

Status CheckEntryLayout(const platform::ReadableFile& file, const DirectoryLocation& location,
                        std::vector<ArchiveEntry>& entries) {
  // In file order the local headers are read front to back, and those that lie close together
  // come from one block.
  std::vector<ArchiveEntry*> in_file_order(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) in_file_order[i] = &entries[i];
  std::sort(in_file_order.begin(), in_file_order.end(),
            [](const ArchiveEntry* a, const ArchiveEntry* b) {
              return a->header_offset < b->header_offset;
            });
  BufferedReader reader(file);
  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < in_file_order.size(); ++i) {
    ArchiveEntry& entry = *in_file_order[i];
    if (i > 0 && entry.header_offset < previous_end) {
      return NotAZipArchive(file.path(),
                            "entries " + QuotedEntryName(in_file_order[i - 1]->name) + " and " +
                                QuotedEntryName(entry.name) +
                                " share bytes (overlapping entries, as in a zip bomb)");
    }
    if (Status status = CheckLocalHeader(reader, location, entry, &previous_end); !status.ok()) {
      return status;
    }
  }
  return Status();
}

}  // namespace orvane::tools
