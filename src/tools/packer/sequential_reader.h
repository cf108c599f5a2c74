// Reads an archive front to back through one block, so that the many small headers and entries
// of an archive cost few system calls: the check of copies reads every entry so, and a whole
// rewrite copies them so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/readable_file.h"
#include "platform/status.h"

namespace orvane::tools {

class SequentialReader {
 public:
  // `file` must outlive the reader.
  explicit SequentialReader(const platform::ReadableFile& file) : file_(file) {}

  using Sink = std::function<Status(const std::uint8_t* data, std::size_t size)>;

  // Calls `sink(data, size)` on the bytes [offset, offset + size) piece by piece, and stops at
  // the first failure, its own or the sink's.
  Status Visit(std::uint64_t offset, std::uint64_t size, const Sink& sink);

  // Makes the bytes [offset, offset + size) available at `*data`: in the block when they lie
  // in it (as nearly all headers do), else copied into `*copy`.
  Status Read(std::uint64_t offset, std::size_t size, const std::uint8_t** data,
              std::vector<std::uint8_t>* copy);

 private:
  const platform::ReadableFile& file_;
  std::vector<std::uint8_t> block_;
  std::uint64_t start_ = 0;
};

}  // namespace orvane::tools
