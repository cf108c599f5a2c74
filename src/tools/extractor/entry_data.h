// Reading an entry's data: exactly its bytes, by positional reads of the archive file, so that
// any number of readers share one open file without taking turns. Each worker has a reader of
// its own (buffers and decompressor).
//
// An entry that fits in memory (kWholeEntryLimit) is read in one piece and inflated in one call
// with libdeflate, which is about twice as fast as zlib and needs no stream state; a larger one
// is inflated piece by piece with zlib, so that memory stays bounded whatever the entry's size.
// Either way the data's length and CRC are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/extractor/zip_reader.h"

struct libdeflate_decompressor;

namespace orvane::tools {

// Receives an entry's data piece by piece; a non-OK result stops the reading.
using DataSink = std::function<Status(const char* data, std::size_t size)>;

class EntryDataReader {
 public:
  // Entries whose data and compressed data both take at most this are read whole.
  static constexpr std::uint64_t kWholeEntryLimit = 8 << 20;

  // Reads from `file`, which must outlive the reader.
  explicit EntryDataReader(const platform::ReadableFile& file);
  ~EntryDataReader();
  EntryDataReader(const EntryDataReader&) = delete;
  EntryDataReader& operator=(const EntryDataReader&) = delete;

  // Streams the data of `entry`, whose layout has been checked (CheckEntryLayout), to `sink`.
  // Fails, naming the entry, when the data is damaged (its CRC differs, it is not valid deflate
  // data) or decompresses to another length than the entry's size.
  Status Read(const ArchiveEntry& entry, const DataSink& sink);

 private:
  // A buffer that grows to the largest size asked of it, without clearing what it holds.
  class Buffer {
   public:
    char* Get(std::size_t size);

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
  };

  Status ReadWhole(const ArchiveEntry& entry, const DataSink& sink);
  Status ReadInPieces(const ArchiveEntry& entry, const DataSink& sink);

  const platform::ReadableFile& file_;
  libdeflate_decompressor* decompressor_;
  Buffer input_;
  Buffer output_;
};

}  // namespace orvane::tools
