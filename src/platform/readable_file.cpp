/*
 * ReadWholeFile passes the largest possible limit to ReadFileStart. ReadFileStart opens a
 * ReadableFile, sizes a buffer to the smaller of the file's size and the limit, and reads that
 * many bytes from offset 0.
 */
#include "platform/readable_file.h"

#include <algorithm>
#include <limits>

namespace orvane::platform {

Status ReadWholeFile(const std::string& path, std::string* contents) {
  return ReadFileStart(path, std::numeric_limits<std::uint64_t>::max(), contents);
}

Status ReadFileStart(const std::string& path, std::uint64_t most, std::string* contents) {
  // Cleared first, so `contents` is left empty when opening or reading fails.
  contents->clear();
  ReadableFile file;
  if (Status status = ReadableFile::Open(path, &file); !status.ok()) return status;
  // A limit of 10 on a 4-byte file gives a 4-byte buffer, so nothing past the size taken at Open
  // is asked for.
  std::string read(static_cast<std::size_t>(std::min(file.size(), most)), '\0');
  if (Status status = file.ReadAt(0, read.data(), read.size()); !status.ok()) return status;
  *contents = std::move(read);
  return Status();
}

}  // namespace orvane::platform
