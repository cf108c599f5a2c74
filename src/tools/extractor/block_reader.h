// Reading an archive file through a few cached blocks, so that many small reads close together
// (the local headers, read in file order by the layout check) cost one system call per block
// rather than one each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"

namespace orvane::tools {

class BlockReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kBlockCount = 2;

  explicit BlockReader(const platform::ReadableFile& file) : file_(file) {}

  const platform::ReadableFile& file() const { return file_; }

  // Copies `size` bytes at `offset` into `data`; reaching the end of the file first is an
  // error. A read of a block or more goes straight to the file.
  Status Read(std::uint64_t offset, void* data, std::size_t size);

 private:
  struct Block {
    std::vector<char> bytes;
    std::uint64_t offset = 0;
    std::uint64_t last_use = 0;
    bool Holds(std::uint64_t start, std::size_t size) const {
      return start >= offset && start - offset <= bytes.size() &&
             size <= bytes.size() - (start - offset);
    }
  };

  const platform::ReadableFile& file_;
  std::array<Block, kBlockCount> blocks_;
  std::uint64_t uses_ = 0;
};

}  // namespace orvane::tools
