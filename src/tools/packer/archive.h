// The archive being brought up to date. What each entry says about the file it was made from
// is read from the central directory alone (no entry data is read), on our own: that is all a
// repack with nothing changed, or an update in place, needs. libzip is opened on the same file
// only for a whole rewrite, where it copies the entries left alone as they are, without
// recompressing them.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/packer/archive_source.h"
#include "tools/packer/zip_directory.h"

namespace orvane::tools {

struct ArchivedEntry {
  std::uint32_t index = 0;  // in directory(), whose order is libzip's index too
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

  // Opens the archive at `path` and reads its central directory, or starts a new one there
  // when `exists` is false. A file that is not a zip archive is an error: the packer never
  // overwrites what it cannot read.
  Status Open(const std::string& path, bool exists);

  // The entry named `name` (bytes as stored), if there is one.
  std::optional<ArchivedEntry> Find(const std::string& name) const;
  std::size_t entry_count() const { return directory_.count(); }

  // The existing archive file, or nullptr for a new archive.
  const platform::ReadableFile* file() const { return file_ ? &*file_ : nullptr; }

  // The central directory of the existing archive as zip_directory.h reads it: its records are
  // in libzip's index order.
  const CentralDirectory& directory() const { return directory_; }
  const std::string& path() const { return path_; }

  // Opens the archive in libzip for a whole rewrite, which fails unless libzip lists the
  // entries our own reading lists, in the same order.
  Status OpenInLibzip();

  // Fails unless libzip and our own reading describe the entry at `index` alike (sizes, CRC,
  // method, time): the check of what libzip copies must look at what libzip copies.
  Status CheckDescribedAlike(zip_uint64_t index) const;

  // The libzip handle, once OpenInLibzip succeeded.
  zip_t* handle() const { return archive_; }
  ArchiveSource& source() { return *source_; }

  // Writes the changes made through handle() (libzip's zip_close). On failure the handle stays
  // open, to be discarded, and the status says what went wrong.
  Status Close();

  // Drops the changes made through handle(), writing nothing.
  void Discard();

  // libzip's account of its last failure, naming the archive.
  Status LibzipError() const;

 private:
  std::string path_;
  std::optional<platform::ReadableFile> file_;
  CentralDirectory directory_;
  // Indexes of the directory's records sorted by name: a lookup by the bytes stored, as libzip's
  // own lookup works on names converted to UTF-8 and would miss names in other encodings.
  std::vector<std::uint32_t> by_name_;

  std::unique_ptr<ArchiveSource> source_;
  zip_t* archive_ = nullptr;
};

}  // namespace orvane::tools
