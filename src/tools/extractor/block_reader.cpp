#include "tools/extractor/block_reader.h"

#include <algorithm>
#include <cstring>

namespace orvane::tools {

Status BlockReader::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (size >= kBlockSize) return file_.ReadAt(offset, data, size);
  bool cached = offset >= block_offset_ && offset - block_offset_ <= block_.size() &&
                size <= block_.size() - (offset - block_offset_);
  if (!cached) {
    if (offset > file_.size() || size > file_.size() - offset) {
      return Status::Error(file_.path(), "unexpected end of file");
    }
    block_.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, file_.size() - offset)));
    block_offset_ = offset;
    if (Status status = file_.ReadAt(offset, block_.data(), block_.size()); !status.ok()) {
      block_.clear();
      return status;
    }
  }
  std::memcpy(data, block_.data() + (offset - block_offset_), size);
  return Status();
}

}  // namespace orvane::tools
