// An archive as libzip reads it: its entries as the central directory describes them, and each
// entry's data, decompressed, with its length and CRC checked.
//
// libzip rather than libarchive: it opens any entry by its index, so two threads can share the
// entries out in any order, and it hands over raw names, external attributes and extra fields,
// leaving their meaning (and every safety rule) to the extractor.
//
// libzip reads the archive through the one open ReadableFile, with a cached block per reader:
// every reader of one run sees the same file, and small entries cost no system call each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/common/zip_format.h"

struct zip;

namespace orvane::tools {

enum class EntryType { kFile, kFolder, kSymlink, kSpecial };

struct ArchiveEntry {
  std::uint64_t index = 0;
  std::string name;  // the stored bytes, unchanged
  EntryType type = EntryType::kFile;
  std::uint32_t mode = 0;       // permission bits as stored (07777), or a default when none are
  std::int64_t mtime = 0;       // seconds since the epoch
  bool universal_time = false;  // from the extra fields; otherwise the DOS time (local, 2 s)
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc = 0;
  std::string
      unreadable_reason;  // why the data cannot be read (encryption, method); empty if it can
};

// Receives an entry's data piece by piece; a non-OK result stops the reading.
using DataSink = std::function<Status(const char* data, std::size_t size)>;

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;

  // Reads the archive in `file`, which must stay open while the reader lives. Each reader holds
  // the whole central directory in memory (about half a kilobyte per entry).
  static Status Open(const platform::ReadableFile& file, ZipReader* reader);

  std::uint64_t entry_count() const;
  const platform::ReadableFile& file() const { return *file_; }
  const std::string& path() const { return file_->path(); }

  // Describes the entry at `index` (0 .. entry_count() - 1). Not to be called while another
  // thread reads data.
  Status ReadEntry(std::uint64_t index, ArchiveEntry* entry) const;

  // Streams the data of `entry` to `sink`, through `buffer` (which sets the size of the pieces).
  // Fails, naming the entry, when the data is damaged (its CRC differs) or decompresses to
  // another length than the entry's size. Several threads may read at once, each with its own
  // buffer: their turns in libzip, which is not thread-safe, are taken one at a time, while the
  // sinks run side by side.
  Status ReadData(const ArchiveEntry& entry, std::vector<char>& buffer, const DataSink& sink);

 private:
  struct ArchiveCloser {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, ArchiveCloser> archive_;
  const platform::ReadableFile* file_ = nullptr;
  std::unique_ptr<std::mutex> libzip_turn_ = std::make_unique<std::mutex>();
};

// A buffer for ZipReader::ReadData of a good size.
std::vector<char> MakeDataBuffer();

}  // namespace orvane::tools
