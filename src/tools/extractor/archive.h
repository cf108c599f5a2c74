// Reading one archive for unzip.exe's test and extraction: its entries as the central directory
// lists them, and the checks of the whole archive that come before any data is read (where the
// entries lie, and the extraction plan).
#pragma once

#include <string>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/extractor/extraction_plan.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

// Everything read from one archive.
struct Archive {
  platform::ReadableFile file;
  NameArena names;  // the entries' names
  std::vector<ArchiveEntry> entries;
  ExtractionPlan plan;
};

// Opens the archive, reads its entries and checks the whole of it (layout and plan).
Status ReadArchive(const std::string& path, Archive* archive);

}  // namespace orvane::tools
