/*
 * Reads the central directory once, handing each record to a visitor and keeping only each
 * record's offset, then rereads single records on demand through the same buffered reader. Read
 * must run first: Record uses the file, location and reader that it sets.
 */
#include "tools/packer/zip_directory.h"

#include <algorithm>

namespace orvane::tools {

Status CentralDirectory::Read(const platform::ReadableFile& file,
                              const CentralRecordVisitor& visit) {
  file_ = &file;
  reader_.emplace(file);
  ReadAt read = reader_->AsReadAt();
  if (Status status = FindDirectory(file.path(), file.size(), read, &location_); !status.ok()) {
    return status;
  }
  starts_.clear();
  // Bounded by what the directory's size can hold: the count is the archive's word.
  starts_.reserve(static_cast<std::size_t>(
      std::min(location_.entry_count, location_.size / kCentralRecordSize)));
  return ForEachCentralRecord(
      file.path(), read, location_,
      [&](const CentralRecord& record, std::span<const std::uint8_t> bytes) {
        starts_.push_back(record.record_offset);
        return visit(record, bytes);
      });
}

Status CentralDirectory::Record(std::size_t index, StoredRecord* stored) const {
  std::uint64_t start = starts_[index];
  const std::uint8_t* bytes = nullptr;
  if (Status status = reader_->View(start, kCentralRecordSize, &bytes); !status.ok()) {
    return status;
  }
  // The variable fields make the full length known only once the fixed-size part has been viewed,
  // so a second view then covers the whole record.
  std::size_t length = CentralRecordLength(bytes);
  if (Status status = reader_->View(start, length, &bytes); !status.ok()) return status;
  stored->bytes.assign(bytes, bytes + length);
  // A record that now fails to parse, or runs past the directory's end, means the file changed
  // after Read took its offset.
  if (!ParseCentralRecord(file_->path(), stored->bytes, start, &stored->record).ok() ||
      stored->record.record_offset + length > location_.offset + location_.size) {
    return Status::Error(file_->path(),
                         "was changed by another program while zip.exe was reading it");
  }
  return Status();
}

}  // namespace orvane::tools
