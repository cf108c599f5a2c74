// The archive being brought up to date, open in libzip for the whole run: what each entry says
// about the file it was made from, read from the central directory alone (no entry data is
// read), and the handle through which entries are then deleted, replaced and added. libzip
// copies the entries left alone as they are, without recompressing them.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/filesystem.h"
#include "platform/status.h"
#include "tools/packer/archive_source.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {

struct ArchivedEntry {
  zip_uint64_t index = 0;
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
  Archive();
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the archive at `path`, or starts a new one there when `exists` is false. A file that
  // is not a zip archive is an error: the packer never overwrites what it cannot read.
  Status Open(const std::string& path, bool exists);

  // The entry named `name` (bytes as stored), if there is one.
  std::optional<ArchivedEntry> Find(const std::string& name) const;
  std::size_t entry_count() const { return entry_count_; }

  zip_t* handle() const { return archive_; }
  ArchiveSource& source() { return *source_; }
  const ArchiveSource& source() const { return *source_; }

  // Reads the existing archive's central directory on our own (zip_directory.h), which fails
  // unless it lists the entries libzip lists, in the same order. Done once; nothing for a new
  // archive.
  Status ReadDirectory();

  // Fails unless libzip and ReadDirectory describe the entry at `index` alike (sizes, CRC,
  // method, time): the check of what libzip copies must look at what libzip copies.
  Status CheckDescribedAlike(zip_uint64_t index) const;

  // The central directory of the existing archive as zip_directory.h reads it: its records are
  // in libzip's index order. Empty until ReadDirectory.
  const CentralDirectory& directory() const { return directory_; }
  // The directory's bytes as they lie in the file, from directory().offset on.
  const std::vector<std::uint8_t>& directory_bytes() const { return directory_bytes_; }
  const std::string& path() const { return path_; }

  // Writes the changes made through handle() (libzip's zip_close). On failure the handle stays
  // open, to be discarded, and the status says what went wrong.
  Status Close();

  // Drops the changes made through handle(), writing nothing.
  void Discard();

  // libzip's account of its last failure, naming the archive.
  Status LibzipError() const;

 private:
  std::string path_;
  std::unique_ptr<ArchiveSource> source_;
  zip_t* archive_ = nullptr;
  std::size_t entry_count_ = 0;
  CentralDirectory directory_;
  std::vector<std::uint8_t> directory_bytes_;  // the records' names point into them
  bool directory_read_ = false;
  // Entry names as the bytes stored (libzip keeps them) with their index, sorted by name: one
  // allocation for all. libzip's own lookup works on names converted to UTF-8 and would miss
  // names in other encodings.
  std::vector<std::pair<std::string_view, zip_uint64_t>> indexes_;
};

}  // namespace orvane::tools
