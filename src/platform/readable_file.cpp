#include "platform/readable_file.h"

namespace orvane::platform {

Status ReadWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  ReadableFile file;
  if (Status status = ReadableFile::Open(path, &file); !status.ok()) return status;
  std::string read(static_cast<std::size_t>(file.size()), '\0');
  if (Status status = file.ReadAt(0, read.data(), read.size()); !status.ok()) return status;
  *contents = std::move(read);
  return Status();
}

}  // namespace orvane::platform
