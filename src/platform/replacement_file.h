// A new file that takes the place of another only once it is complete, as the packer writes a
// new archive over the old one. The file is made in the target's folder without a name where the
// system allows it, so a crash or a kill leaves nothing behind; it gets a name only to be renamed
// over the target. Until Commit succeeds the target is untouched.
//
// Where the system makes no nameless files, or between naming the file and the rename, a kill
// leaves a complete file named "TARGET.new-XXXXXXXX" (eight of 0-9 and a-z) beside the target:
// RemoveLeftovers takes those away again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/owned_handle.h"
#include "platform/status.h"

namespace orvane::platform {

struct ReplacementOptions {
  // The target did not exist when the work began: Commit gives the file the target's name only
  // if nothing has taken that name meanwhile, and never replaces what is there. A new file made
  // without a name is linked in under the target's name directly, with no temporary name.
  bool create_only = false;
  // The file gets its temporary name at once even where nameless files can be made (so that
  // tests can take the path other file systems take).
  bool named_from_start = false;
};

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
  static Status Create(const std::string& target, ReplacementFile* file,
                       const ReplacementOptions& options = {});

  // Writes all `size` bytes at `offset`.
  Status WriteAt(std::uint64_t offset, const void* data, std::size_t size);

  // Reads exactly `size` bytes at `offset` of what was written.
  Status ReadAt(std::uint64_t offset, void* data, std::size_t size) const;

  // Sets the file's permission bits (07777).
  Status SetMode(std::uint32_t mode);

  // Flushes the file to disk, renames it over the target in one step (or, with create_only,
  // gives it the target's name if that is still free) and flushes the folder, so that after a
  // crash the target holds either its old or its new content. On failure the new file is gone
  // and the target unchanged (unless only the last step, flushing the folder, failed: the rename
  // is then done but may not survive a crash). `*name_taken` (if given) tells a create_only
  // commit that failed because another file has the target's name now.
  Status Commit(bool* name_taken = nullptr);

  const std::string& target() const { return target_; }

  // Removes the files "TARGET.new-XXXXXXXX" that a writer of `target` killed before its commit
  // left beside it: regular files with exactly such names, nothing else. To be called only by a
  // writer that holds the target's lock (FileLock::TryAcquireCurrent), so that no live writer's
  // file is taken. `*removed` counts them.
  static Status RemoveLeftovers(const std::string& target, int* removed);

 private:
  void Discard();

  OwnedHandle handle_;
  bool create_only_ = false;
  std::string target_;
  std::string name_;  // empty while the file has no name
};

// Writes `contents` as the whole of the file `target`, through a ReplacementFile: the target
// holds either its old or its new content, never part of it.
Status ReplaceFileContents(const std::string& target, const std::string& contents);

}  // namespace orvane::platform
