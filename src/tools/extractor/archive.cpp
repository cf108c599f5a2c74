#include "tools/extractor/archive.h"

#include <algorithm>

#include "tools/common/zip_format.h"
#include "tools/extractor/zip_layout.h"

namespace orvane::tools {

Status ReadArchive(const std::string& path, Archive* archive) {
  if (Status status = platform::ReadableFile::Open(path, &archive->file); !status.ok()) {
    return status;
  }
  DirectoryLocation location;
  if (Status status = FindDirectory(archive->file, &location); !status.ok()) return status;
  // Room for every entry at once when the count is plausible (each takes a record of at least
  // kCentralRecordSize bytes), so that the list is not copied as it grows.
  archive->entries.reserve(std::min(location.entry_count, location.size / kCentralRecordSize));
  if (Status status = ForEachEntry(archive->file, location,
                                   [&](ArchiveEntry&& entry) {
                                     entry.name = archive->names.Add(entry.name);
                                     archive->entries.push_back(std::move(entry));
                                     return Status();
                                   });
      !status.ok()) {
    return status;
  }
  if (Status status = CheckEntryLayout(archive->file, location, archive->entries); !status.ok()) {
    return status;
  }
  if (Status status = PlanExtraction(archive->entries, &archive->plan); !status.ok()) {
    return Status::Error(path, "refused: " + status.message());
  }
  return Status();
}

}  // namespace orvane::tools
