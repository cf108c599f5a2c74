/*
 * Serves reads of an archive through two cached blocks: a miss refills the least recently used
 * block from the requested offset, and reads of a block or more bypass the cache.
 */
#include "tools/extractor/block_reader.h"

#include <algorithm>
#include <cstring>

namespace orvane::tools {

Status BlockReader::Read(std::uint64_t offset, void* data, std::size_t size) {
  if (size >= kBlockSize) return file_.ReadAt(offset, data, size);
  auto block = std::find_if(blocks_.begin(), blocks_.end(),
                            [&](const Block& b) { return b.Holds(offset, size); });
  if (block == blocks_.end()) {
    // Checked before any block is replaced, so a read past the end evicts nothing.
    if (offset > file_.size() || size > file_.size() - offset) {
      return Status::Error(file_.path(), "unexpected end of file");
    }
    block = std::min_element(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
      return a.last_use < b.last_use;
    });
    // Near the end of the file a block holds only what remains, e.g. 10000 bytes.
    block->bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, file_.size() - offset)));
    block->offset = offset;
    if (Status status = file_.ReadAt(offset, block->bytes.data(), block->bytes.size());
        !status.ok()) {
      // Emptied on failure, so its stale bytes are not served later.
      block->bytes.clear();
      return status;
    }
  }
  // Each hit or fill stamps a fresh use count, which the eviction compares.
  block->last_use = ++uses_;
  std::memcpy(data, block->bytes.data() + (offset - block->offset), size);
  return Status();
}

}  // namespace orvane::tools
