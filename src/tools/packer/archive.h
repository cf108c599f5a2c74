// The archive being brought up to date. What each entry says about the file it was made from
// is read from the central directory alone (no entry data is read): that is all a repack with
// nothing changed needs; an update in place or a whole rewrite reads the entries it keeps or
// copies through file().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {

struct ArchivedEntry {
  std::uint32_t index = 0;                                // of its record in directory()
  platform::EntryKind kind = platform::EntryKind::kNone;  // kNone: not recorded the Unix way
  std::uint32_t mode = 0;
  std::optional<std::int64_t> mtime;       // from the fields that hold it (TimeFields)
  std::optional<std::int64_t> checked_at;  // when the packer last saw the contents
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;  // of compression
  std::uint64_t compressed_size = 0;
  bool encrypted = false;  // never reused: the packer writes no encrypted entries
};

class Archive {
 public:
  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the archive at `path` and reads its central directory, or starts a new one there
  // when `exists` is false. A file that is not a zip archive is an error: the packer never
  // overwrites what it cannot read.
  Status Open(const std::string& path, bool exists);

  // Finds the entry named `name` (bytes as stored): `*found` is empty when there is none.
  Status Find(std::string_view name, std::optional<ArchivedEntry>* found) const;
  std::size_t entry_count() const { return directory_.count(); }

  // The existing archive file, or nullptr for a new archive.
  const platform::ReadableFile* file() const { return file_ ? &*file_ : nullptr; }

  // The central directory of the existing archive as zip_directory.h reads it.
  const CentralDirectory& directory() const { return directory_; }
  const std::string& path() const { return path_; }
  // The archive's comment, which a rewrite keeps.
  const std::string& comment() const { return comment_; }

 private:
  std::string path_;
  std::optional<platform::ReadableFile> file_;
  CentralDirectory directory_;
  std::string comment_;
  // The directory's records sorted by a hash of their names, then by index: a lookup by the
  // bytes stored, whatever their encoding, that holds no names.
  struct NameKey {
    std::uint32_t hash;
    std::uint32_t index;
    auto operator<=>(const NameKey&) const = default;
  };
  std::vector<NameKey> by_name_;
};

}  // namespace orvane::tools
