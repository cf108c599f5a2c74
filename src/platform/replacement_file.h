// A new file that takes the place of another only once it is complete, as the packer writes a
// new archive over the old one. The file is made in the target's folder without a name where the
// system allows it, so a crash or a kill leaves nothing behind; it gets a name only to be renamed
// over the target. Until Commit succeeds the target is untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace orvane::platform {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();  // discards a file that was not committed
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Starts an empty file in the folder of `target`, which need not exist yet. Its permission
  // bits are those of a new file (0666 lessened by the file-creation mask).
  static Status Create(const std::string& target, ReplacementFile* file);

  // Writes all `size` bytes at `offset`.
  Status WriteAt(std::uint64_t offset, const void* data, std::size_t size);

  // Sets the file's permission bits (07777).
  Status SetMode(std::uint32_t mode);

  // Flushes the file to disk, renames it over the target in one step and flushes the folder,
  // so that after a crash the target holds either its old or its new content. On failure the
  // new file is gone and the target unchanged (unless only the last step, flushing the folder,
  // failed: the rename is then done but may not survive a crash).
  Status Commit();

  const std::string& target() const { return target_; }

 private:
  void Discard();

  int handle_ = -1;
  std::string target_;
  std::string name_;  // empty while the file has no name
};

}  // namespace orvane::platform
