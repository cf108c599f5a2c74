#include "tools/extractor/archive.h"

#include <algorithm>

#include "tools/common/zip_format.h"
#include "tools/extractor/zip_layout.h"

namespace orvane::tools {

Status ReadArchive(const std::string& path, bool check, Archive* archive) {
  if (Status status = platform::ReadableFile::Open(path, &archive->file); !status.ok()) {
    return status;
  }
  CentralDirectory directory;
  if (Status status = FindCentralDirectory(archive->file, &directory); !status.ok()) {
    return status;
  }
  // Room for every entry at once when the count is plausible (each takes a record of at least
  // kCentralRecordSize bytes), so that the list is not copied as it grows.
  archive->entries.reserve(std::min(directory.entry_count, directory.size / kCentralRecordSize));
  Status status = ReadCentralDirectory(archive->file, directory, archive->names,
                                       [&](ArchiveEntry&& entry) {
                                         archive->entries.push_back(std::move(entry));
                                         return Status();
                                       });
  if (!status.ok() || !check) return status;
  if (Status status = CheckEntryLayout(archive->file, directory, archive->entries); !status.ok()) {
    return status;
  }
  if (Status status = PlanExtraction(archive->entries, &archive->plan); !status.ok()) {
    return Status::Error(path, "refused: " + status.message());
  }
  return Status();
}

}  // namespace orvane::tools
