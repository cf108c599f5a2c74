// Reading an archive file through one cached block, so that many small reads close together
// (local headers, small entries) cost one system call per block rather than one each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"

namespace orvane::tools {

class BlockReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  explicit BlockReader(const platform::ReadableFile& file) : file_(file) {}

  const platform::ReadableFile& file() const { return file_; }

  // Copies `size` bytes at `offset` into `data`; reaching the end of the file first is an
  // error. A read of a block or more goes straight to the file.
  Status Read(std::uint64_t offset, void* data, std::size_t size);

 private:
  const platform::ReadableFile& file_;
  std::vector<char> block_;
  std::uint64_t block_offset_ = 0;
};

}  // namespace orvane::tools
