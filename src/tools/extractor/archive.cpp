#include "tools/extractor/archive.h"

#include "tools/extractor/zip_layout.h"

namespace orvane::tools {

Status ReadArchive(const std::string& path, bool check, Archive* archive) {
  if (Status status = platform::ReadableFile::Open(path, &archive->file); !status.ok()) {
    return status;
  }
  if (Status status = ZipReader::Open(archive->file, &archive->reader); !status.ok()) {
    return status;
  }
  archive->entries.resize(archive->reader.entry_count());
  for (std::uint64_t index = 0; index < archive->entries.size(); ++index) {
    if (Status status = archive->reader.ReadEntry(index, &archive->entries[index]); !status.ok()) {
      return status;
    }
  }
  if (!check) return Status();
  if (Status status = CheckEntryLayout(archive->file, archive->entries); !status.ok()) {
    return status;
  }
  if (Status status = PlanExtraction(archive->entries, &archive->plan); !status.ok()) {
    return Status::Error(path, "refused: " + status.message());
  }
  return Status();
}

}  // namespace orvane::tools
