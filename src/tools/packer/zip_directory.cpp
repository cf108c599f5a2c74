#include "tools/packer/zip_directory.h"

#include <algorithm>

namespace orvane::tools {

std::string_view CentralDirectory::name(std::size_t index) const {
  const std::uint8_t* p = bytes.data() + starts[index];
  return {reinterpret_cast<const char*>(p + kCentralRecordSize), Le16(p + 28)};
}

CentralRecord CentralDirectory::record(std::size_t index) const {
  CentralRecord record;
  std::span<const std::uint8_t> rest = std::span(bytes).subspan(starts[index]);
  ParseCentralRecord("", rest, offset + starts[index], &record);  // sound when it was read
  return record;
}

std::span<const std::uint8_t> CentralDirectory::record_bytes(const CentralRecord& record) const {
  return std::span(bytes).subspan(static_cast<std::size_t>(record.record_offset - offset),
                                  record.record_size);
}

Status ReadCentralDirectory(const std::string& path, std::uint64_t file_size, const ReadAt& read,
                            CentralDirectory* directory) {
  if (Status status = FindDirectory(path, file_size, read, directory); !status.ok()) {
    return status;
  }
  directory->bytes.clear();
  directory->bytes.reserve(static_cast<std::size_t>(directory->size));
  directory->starts.clear();
  // Bounded by what the directory's size can hold: the count is the archive's word.
  directory->starts.reserve(static_cast<std::size_t>(
      std::min(directory->entry_count, directory->size / kCentralRecordSize)));
  return ForEachCentralRecord(
      path, read, *directory,
      [directory](const CentralRecord&, std::span<const std::uint8_t> record) {
        directory->starts.push_back(directory->bytes.size());
        directory->bytes.insert(directory->bytes.end(), record.begin(), record.end());
        return Status();
      });
}

}  // namespace orvane::tools
