// An archive as libzip reads it: its entries as the central directory describes them, and each
// entry's data, decompressed, with its length and CRC checked.
//
// libzip rather than libarchive: it opens any entry by its index, so each thread can open the
// archive and take its share of the entries, and it hands over raw names, external attributes
// and extra fields, leaving their meaning (and every safety rule) to the extractor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

struct zip;

namespace orvane::tools {

enum class EntryType { kFile, kFolder, kSymlink, kSpecial };

struct ArchiveEntry {
  std::uint64_t index = 0;
  std::string name;  // the stored bytes, unchanged
  EntryType type = EntryType::kFile;
  std::uint32_t mode = 0;       // permission bits as stored (07777), or a default when none are
  std::int64_t mtime = 0;       // seconds since the epoch
  bool universal_time = false;  // from the extended timestamp; otherwise the DOS time (local, 2 s)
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

  // Opens the archive at `path` for reading. A second reader of the same archive may be opened
  // for another thread; one reader must not be used by two threads at once.
  static Status Open(const std::string& path, ZipReader* reader);

  std::uint64_t entry_count() const;
  const std::string& path() const { return path_; }

  // Describes the entry at `index` (0 .. entry_count() - 1).
  Status ReadEntry(std::uint64_t index, ArchiveEntry* entry) const;

  // Streams the data of `entry` to `sink`. Fails, naming the entry, when the data is damaged
  // (its CRC differs) or decompresses to another length than the entry's size.
  Status ReadData(const ArchiveEntry& entry, const DataSink& sink);

 private:
  struct ArchiveCloser {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, ArchiveCloser> archive_;
  std::string path_;
  std::vector<char> buffer_;
};

// The entry's name as it may be shown on one line: bytes below 0x20, 0x7f and '"' and '\\'
// written as escapes, in double quotes.
std::string QuotedEntryName(const std::string& name);

}  // namespace orvane::tools
