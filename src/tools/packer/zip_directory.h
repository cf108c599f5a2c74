// An archive's central directory as the packer keeps it while it updates the archive: where each
// record lies (8 bytes per entry, so that memory stays flat in the number of entries), and each
// record read again from the file when it is asked for, through a buffer that makes reading the
// records in the directory's order cheap (the packer writes its entries in that order, and reads
// them back so). Read through zip_records.h, so that zip.exe refuses exactly what unzip.exe
// refuses. An update in place writes the records of the entries that stay back as they are; a
// whole rewrite finds in them where each entry's local header lies, so that the bytes it copies
// can be checked first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/common/buffered_reader.h"
#include "tools/common/zip_records.h"

namespace orvane::tools {

// A record read back from the archive: its bytes, and the record parsed from them (whose name
// views the bytes, hence no copying).
struct StoredRecord {
  StoredRecord() = default;
  StoredRecord(const StoredRecord&) = delete;
  StoredRecord& operator=(const StoredRecord&) = delete;

  std::vector<std::uint8_t> bytes;
  CentralRecord record;
};

class CentralDirectory {
 public:
  // Reads the central directory of `file`, which must outlive this, and gives each record to
  // `visit` in the directory's order as it goes. An archive whose directory cannot be read is
  // damaged, and the status says so.
  Status Read(const platform::ReadableFile& file, const CentralRecordVisitor& visit);

  const DirectoryLocation& location() const { return location_; }
  std::size_t count() const { return starts_.size(); }

  // Reads the record at `index`, in the directory's order, into `*stored`. One thread at a time.
  // A record that no longer reads as it did was changed by another program: an error.
  Status Record(std::size_t index, StoredRecord* stored) const;

 private:
  const platform::ReadableFile* file_ = nullptr;
  DirectoryLocation location_;
  std::vector<std::uint64_t> starts_;  // in the file, of each record
  mutable std::optional<BufferedReader> reader_;
};

}  // namespace orvane::tools
