// Reading an archive file by position through one buffer. Reads that go front to back (headers
// and data of entries in file order, the records of a central directory in its order) cost one
// system call per block; a read anywhere else takes only the bytes asked for, so that reads
// which jump about (headers far apart, records visited in another order) never pull in blocks
// they do not use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"
#include "tools/common/zip_records.h"

namespace orvane::tools {

class BufferedReader {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  // `file` must outlive the reader.
  explicit BufferedReader(const platform::ReadableFile& file) : file_(file) {}

  const platform::ReadableFile& file() const { return file_; }

  // Makes the `size` bytes at `offset` available at `*data`, valid until the next call;
  // reaching the end of the file first is an error.
  Status View(std::uint64_t offset, std::size_t size, const std::uint8_t** data);

  // Copies the `size` bytes at `offset` into `data`. A read of a block or more goes straight to
  // the file.
  Status Read(std::uint64_t offset, void* data, std::size_t size);

  // The reader as zip_records.h takes one.
  ReadAt AsReadAt() {
    return [this](std::uint64_t offset, void* data, std::size_t size) {
      return Read(offset, data, size);
    };
  }

  // Calls `sink(data, size)` on the bytes [offset, offset + size) a piece at a time, and stops
  // at the first failure, its own or the sink's.
  using Sink = std::function<Status(const std::uint8_t* data, std::size_t size)>;
  Status Visit(std::uint64_t offset, std::uint64_t size, const Sink& sink);

 private:
  bool Holds(std::uint64_t offset, std::uint64_t size) const {
    return offset >= start_ && offset - start_ <= buffer_.size() &&
           size <= buffer_.size() - (offset - start_);
  }
  // Fills the buffer from `offset` on with at least `wanted` bytes.
  Status Fill(std::uint64_t offset, std::size_t wanted);

  const platform::ReadableFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;  // the offset in the file of the buffer's first byte
};

}  // namespace orvane::tools
