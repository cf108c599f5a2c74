#include "tools/extractor/zip_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"
#include "tools/extractor/block_reader.h"

namespace orvane::tools {
namespace {

// The modification time in the local extra fields `extra`, if they hold one.
std::optional<std::int64_t> LocalFieldTime(std::span<const std::uint8_t> extra) {
  TimeFields times;
  ForEachExtraField(extra, [&](std::uint16_t id, std::span<const std::uint8_t> field) {
    times.Take(id, field);
  });
  return times.Decode();
}

// Reads the local header of `entry`, checks it and sets where the entry's data lies; returns
// in `end` where its data ends.
Status ReadLocalHeader(BlockReader& reader, const CentralDirectory& directory,
                       ArchiveEntry& entry, std::uint64_t* end) {
  const platform::ReadableFile& file = reader.file();
  std::string what = "entry " + QuotedEntryName(entry.name);
  std::uint64_t offset = entry.header_offset;
  std::vector<std::uint8_t> local(kLocalHeaderSize + entry.name.size());
  if (offset > directory.offset || local.size() > directory.offset - offset ||
      !reader.Read(offset, local.data(), local.size()).ok() ||
      Le32(local.data()) != kLocalHeaderSignature) {
    return NotAZipArchive(file, what + " has no local header where the directory says");
  }
  std::size_t name_size = Le16(local.data() + 26);
  std::size_t extra_size = Le16(local.data() + 28);
  if (name_size != entry.name.size() ||
      std::memcmp(local.data() + kLocalHeaderSize, entry.name.data(), name_size) != 0) {
    return NotAZipArchive(file, what + " has another name in its local header");
  }
  std::uint64_t data_offset = offset + kLocalHeaderSize + name_size + extra_size;
  if (data_offset > directory.offset || entry.compressed_size > directory.offset - data_offset) {
    return NotAZipArchive(file, what + " runs into the central directory");
  }
  entry.data_offset = data_offset;
  *end = data_offset + entry.compressed_size;
  if (!entry.universal_time && extra_size > 0) {
    std::vector<std::uint8_t> extra(extra_size);
    if (reader.Read(offset + kLocalHeaderSize + name_size, extra.data(), extra.size()).ok()) {
      std::optional<std::int64_t> mtime = LocalFieldTime(extra);
      entry.universal_time = mtime.has_value();
      entry.mtime = mtime.value_or(entry.mtime);
    }
  }
  return Status();
}

}  // namespace

Status CheckEntryLayout(const platform::ReadableFile& file, const CentralDirectory& directory,
                        std::vector<ArchiveEntry>& entries) {
  // In file order the local headers lie close together, so most come from the cached block.
  std::vector<ArchiveEntry*> in_file_order(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) in_file_order[i] = &entries[i];
  std::sort(in_file_order.begin(), in_file_order.end(),
            [](const ArchiveEntry* a, const ArchiveEntry* b) {
              return a->header_offset < b->header_offset;
            });
  BlockReader reader(file);
  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < in_file_order.size(); ++i) {
    ArchiveEntry& entry = *in_file_order[i];
    if (i > 0 && entry.header_offset < previous_end) {
      return NotAZipArchive(file, "entries " + QuotedEntryName(in_file_order[i - 1]->name) + " and " +
                               QuotedEntryName(entry.name) +
                               " share bytes (overlapping entries, as in a zip bomb)");
    }
    if (Status status = ReadLocalHeader(reader, directory, entry, &previous_end); !status.ok()) {
      return status;
    }
  }
  return Status();
}

}  // namespace orvane::tools
