// The archive that the packer brings up to date: what each of its entries says about the file it
// was made from, read from the central directory alone (no entry data is read), and the open
// archive from which unchanged entries are copied as they are.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/filesystem.h"
#include "platform/status.h"

namespace orvane::tools {

struct ArchivedEntry {
  zip_uint64_t index = 0;
  platform::EntryKind kind = platform::EntryKind::kNone;  // kNone: not recorded the Unix way
  std::uint32_t mode = 0;
  std::optional<std::int64_t> mtime;       // from the extended timestamp
  std::optional<std::int64_t> checked_at;  // when the packer last saw the contents
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool stored = false;     // kept uncompressed
  bool encrypted = false;  // never reused: the packer writes no encrypted entries
};

class OldArchive {
 public:
  OldArchive() = default;
  ~OldArchive();
  OldArchive(const OldArchive&) = delete;
  OldArchive& operator=(const OldArchive&) = delete;

  // Opens the archive at `path` for reading. A file that is not a zip archive is an error: the
  // packer never overwrites what it cannot read.
  Status Open(const std::string& path);

  // The entry named `name` (bytes as stored), or nullptr.
  const ArchivedEntry* Find(const std::string& name) const;
  std::size_t entry_count() const { return entry_count_; }
  zip_t* handle() const { return archive_; }

 private:
  zip_t* archive_ = nullptr;
  std::size_t entry_count_ = 0;
  std::unordered_map<std::string, ArchivedEntry> entries_;
};

}  // namespace orvane::tools
