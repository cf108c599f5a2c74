/*
 * Serves reads of a file by position from one buffer that holds a contiguous run of it starting at
 * start_. View and Read first ask Holds, and call Fill only when the buffer lacks the range. Fill
 * reads a whole block ahead when the asked offset lies at or within a block past the buffer's end,
 * and only the asked bytes otherwise. Visit walks a range in buffer-sized pieces, refilling as it
 * goes. Every refill moves the buffer's contents, so a pointer from View is valid only until the
 * next call.
 */
#include "tools/common/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace orvane::tools {

// The test subtracts rather than adds, so offset + wanted cannot overflow; an offset past the end,
// or a range reaching beyond the file, fails before any read.
Status BufferedReader::Fill(std::uint64_t offset, std::size_t wanted) {
  if (offset > file_.size() || wanted > file_.size() - offset) {
    return Status::Error(file_.path(), "unexpected end of file");
  }
  // Reading on from the end of the buffer, or a little past it: read ahead a whole block.
  std::uint64_t end = start_ + buffer_.size();
  // With 1 MiB blocks and the buffer at [0, 1 MiB), an offset of 1 MiB + 10 is onward, so a whole
  // block is read from there; an offset of 5 MiB is not, so only `wanted` bytes are read.
  bool onward = offset >= end && offset - end < kBlockSize;
  std::uint64_t length = onward ? std::max<std::uint64_t>(wanted, kBlockSize) : wanted;
  // Clipped at the file's end; the check above keeps this at least `wanted`.
  buffer_.resize(static_cast<std::size_t>(std::min(length, file_.size() - offset)));
  start_ = offset;
  if (Status status = file_.ReadAt(start_, buffer_.data(), buffer_.size()); !status.ok()) {
    // Emptied on failure, so Holds answers no for every range until a later Fill succeeds.
    buffer_.clear();
    return status;
  }
  return Status();
}

Status BufferedReader::View(std::uint64_t offset, std::size_t size, const std::uint8_t** data) {
  if (!Holds(offset, size)) {
    if (Status status = Fill(offset, size); !status.ok()) return status;
  }
  *data = buffer_.data() + (offset - start_);
  return Status();
}

Status BufferedReader::Read(std::uint64_t offset, void* data, std::size_t size) {
  // A large read outside the buffer skips it, so the buffer is not grown to the read's size and
  // the block it holds is kept.
  if (size >= kBlockSize && !Holds(offset, size)) return file_.ReadAt(offset, data, size);
  const std::uint8_t* bytes = nullptr;
  if (Status status = View(offset, size, &bytes); !status.ok()) return status;
  std::memcpy(data, bytes, size);
  return Status();
}

Status BufferedReader::Visit(std::uint64_t offset, std::uint64_t size, const Sink& sink) {
  while (size > 0) {
    // Refills only when the next byte is missing; a refill that continues from the buffer's end
    // reads a whole block ahead.
    if (!Holds(offset, 1)) {
      auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlockSize));
      if (Status status = Fill(offset, wanted); !status.ok()) return status;
    }
    auto at = static_cast<std::size_t>(offset - start_);
    // The piece ends at the buffer's end or at the range's end, whichever comes first.
    auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer_.size() - at));
    if (Status status = sink(buffer_.data() + at, count); !status.ok()) return status;
    offset += count;
    size -= count;
  }
  return Status();
}

}  // namespace orvane::tools
