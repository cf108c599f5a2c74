// An archive's central directory as the packer keeps it while it updates the archive: the
// directory's bytes as they lie in the file, with where each record starts (a few bytes per entry
// beside them), parsed a record at a time when asked for. Read through zip_records.h, so that
// zip.exe refuses exactly what unzip.exe refuses. An update in place writes the records of the
// entries that stay back as they are; a whole rewrite finds in them where each entry's local
// header lies, so that the bytes it copies can be checked first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "tools/common/zip_records.h"

namespace orvane::tools {

struct CentralDirectory : DirectoryLocation {
  std::vector<std::uint8_t> bytes;  // the directory as it lies in the file, from offset on
  std::vector<std::size_t> starts;  // of each record in bytes, in the directory's order

  std::size_t count() const { return starts.size(); }
  // The record at `index` in the directory's order; its name lies in bytes.
  CentralRecord record(std::size_t index) const;
  std::string_view name(std::size_t index) const;
  // The bytes of `record`, one of this directory's.
  std::span<const std::uint8_t> record_bytes(const CentralRecord& record) const;
};

// Reads the central directory of the archive `path` of `file_size` bytes. An archive whose
// directory cannot be read is damaged, and the status says so.
Status ReadCentralDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                            CentralDirectory* directory);

}  // namespace orvane::tools
