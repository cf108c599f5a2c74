/*
 * Serves byte ranges of a file from one cached block of up to 1 MiB that starts at the last missed
 * offset. Visit walks a range, reloading the block on a miss, and feeds each piece to a sink. Read
 * points into the block when the range fits, else gathers into copy; the pointer lasts only until
 * the block reloads or copy changes.
 */
#include "tools/packer/sequential_reader.h"

#include <algorithm>

namespace orvane::tools {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

Status SequentialReader::Visit(std::uint64_t offset, std::uint64_t size, const Sink& sink) {
  while (size > 0) {
    if (offset < start_ || offset >= start_ + block_.size()) {
      // Failing here stops an endless loop on an empty block.
      if (offset >= file_.size()) return Status::Error(file_.path(), "unexpected end of file");
      block_.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, file_.size() - offset)));
      start_ = offset;
      if (Status status = file_.ReadAt(start_, block_.data(), block_.size()); !status.ok()) {
        // An empty block makes later calls miss and reread.
        block_.clear();
        return status;
      }
    }
    auto at = static_cast<std::size_t>(offset - start_);
    auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, block_.size() - at));
    if (Status status = sink(block_.data() + at, count); !status.ok()) return status;
    offset += count;
    size -= count;
  }
  return Status();
}

Status SequentialReader::Read(std::uint64_t offset, std::size_t size, const std::uint8_t** data,
                              std::vector<std::uint8_t>* copy) {
  if (offset < start_ || offset >= start_ + block_.size()) {
    // A one-byte visit with a no-op sink just reloads the block at offset.
    if (Status status = Visit(offset, 1, [](const std::uint8_t*, std::size_t) { return Status(); });
        !status.ok()) {
      return status;
    }
  }
  // With a full block and offset 100 past start_, sizes up to 1048476 fit.
  if (offset - start_ + size <= block_.size()) {
    *data = block_.data() + (offset - start_);
    return Status();
  }
  copy->clear();
  if (Status status = Visit(offset, size,
                            [&](const std::uint8_t* piece, std::size_t count) {
                              copy->insert(copy->end(), piece, piece + count);
                              return Status();
                            });
      !status.ok()) {
    return status;
  }
  *data = copy->data();
  return Status();
}

}  // namespace orvane::tools
